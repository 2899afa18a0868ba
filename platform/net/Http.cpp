/*
 * Runs HTTP downloads on one background thread. HttpGet checks the address, makes a Transfer
 * shared by the caller's HttpDownload and the worker, and queues it; the worker's loop gives it to
 * curl, whose callbacks fill the body and the counters. When curl is done, the worker writes
 * status and error and sets `finished` last, and the owner's next collect() moves the results
 * over. Cancelling goes the other way: the owner sets `cancelled` and wakes the worker, which
 * drops the transfer on its next pass or aborts it from a callback.
 */
#include "platform/net/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace cv::net {

// Held by shared_ptr on both sides, so it lives until the slower one lets go. url and limits are
// set before the transfer is queued and only read afterwards.
struct Transfer {
    std::string url;
    HttpLimits limits;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::atomic<size_t> received{0};
    // Body size as curl announces it, 0 while unknown; used for progress only.
    std::atomic<long long> expected{0};
    // Written by the background thread before `finished` is set, read by the
    // owner only after it reads `finished` true.
    std::string body;
    long status = 0;
    std::string error;
    // Background thread only.
    char errbuf[CURL_ERROR_SIZE] = {};
    bool overflow = false;
};

namespace {

// The downloads of one process share one background thread and one curl
// multi handle. The thread starts with the first download and is joined at
// exit; a download outliving it simply never finishes.
std::mutex g_wakeMutex;
CURLM* g_wakeMulti = nullptr;  // set while the thread can be woken

// The lock stays held during the wakeup, so the handle cannot be cleaned up in between: ~Worker
// clears the pointer under the same lock before curl_multi_cleanup. With no pointer set this does
// nothing.
void wakeWorker() {
    std::lock_guard<std::mutex> lock(g_wakeMutex);
    if (g_wakeMulti) curl_multi_wakeup(g_wakeMulti);
}

// Never below 1 ms, because curl takes a timeout of 0 as "use the default" or "no limit".
// millis(2.5f) is 2500, millis(0) is 1.
long millis(float seconds) { return std::max(1L, static_cast<long>(seconds * 1000.0f)); }

// Called by curl on the worker thread with each piece of the body. Returning fewer bytes than were
// offered makes curl end the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->cancelled.load(std::memory_order_relaxed)) return 0;
    // Tested before appending, so the body never outgrows the cap: with maxBytes 100 and 90 held,
    // 10 more bytes fit, 11 end the transfer. The flag lets finish() tell this from other write
    // errors.
    if (t->body.size() + n > t->limits.maxBytes) {
        t->overflow = true;
        return 0;  // ends the transfer with a write error
    }
    t->body.append(data, n);
    t->received.store(t->body.size(), std::memory_order_relaxed);
    return n;
}

// curl also calls this while no data arrives, so a cancel takes effect during a slow connect or a
// stall. A non-zero return aborts the transfer.
int onProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    t->expected.store(static_cast<long long>(total), std::memory_order_relaxed);
    return t->cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// m_ guards incoming_ and stop_. multi_ and active_ belong to the background thread while it runs;
// the constructor touches multi_ before the thread starts and the destructor touches both after
// the join.
class Worker {
public:
    static Worker& Get() {
        static Worker w;
        return w;
    }
    // Tells whether Get() has ever built the worker, without building it.
    static bool& created() {
        static bool c = false;
        return c;
    }

    void Submit(std::shared_ptr<Transfer> t) {
        // Counted before queueing; otherwise the worker could finish the transfer and subtract
        // first, wrapping the unsigned count.
        inFlight_.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(m_);
            incoming_.push_back(std::move(t));
        }
        wakeWorker();
    }
    size_t inFlight() const { return inFlight_.load(); }

    ~Worker() {
        {
            // Order matters: set the flag, wake the thread out of its poll, join it, withdraw the
            // wake pointer, and only then take the curl handles apart. Easy handles have to leave
            // the multi handle before that is cleaned up.
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wakeWorker();
        if (thread_.joinable()) thread_.join();
        {
            std::lock_guard<std::mutex> lock(g_wakeMutex);
            g_wakeMulti = nullptr;
        }
        for (auto& [easy, t] : active_) {
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
        }
        active_.clear();
        curl_multi_cleanup(multi_);
    }

private:
    Worker() {
        created() = true;
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        {
            std::lock_guard<std::mutex> lock(g_wakeMutex);
            g_wakeMulti = multi_;
        }
        // Started last, since run() uses multi_ at once.
        thread_ = std::thread([this] { run(); });
    }

    // One pass takes the new transfers, drops the cancelled ones, lets curl work, hands over what
    // is done and then sleeps. stop_ is looked at once per pass.
    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> fresh;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (stop_) return;
                // Swapping keeps the lock short, so Submit() never waits for curl.
                fresh.swap(incoming_);
            }
            for (auto& t : fresh) start(t);
            for (auto it = active_.begin(); it != active_.end();) {
                if (it->second->cancelled.load()) {
                    // The handle goes before the map entry: curl holds raw pointers into the
                    // Transfer, which the erase may free.
                    drop(it->first);
                    it = active_.erase(it);
                } else {
                    ++it;
                }
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                // Copied out now because the message does not survive removing its handle from the
                // multi handle, which drop() does.
                CURL* easy = msg->easy_handle;
                const CURLcode code = msg->data.result;
                auto it = active_.find(easy);
                if (it == active_.end()) continue;
                // This reference keeps the Transfer, and the error buffer inside it, alive until
                // drop() has cleaned up the handle.
                std::shared_ptr<Transfer> t = std::move(it->second);
                active_.erase(it);
                finish(*t, easy, code);
                drop(easy);
            }
            // Sleeps until a socket is ready, a wakeup arrives or 250 ms pass. A wakeup sent
            // before the poll begins is not lost; it makes the poll return at once.
            curl_multi_poll(multi_, nullptr, 0, 250, nullptr);
        }
    }

    void drop(CURL* easy) {
        curl_multi_remove_handle(multi_, easy);
        curl_easy_cleanup(easy);
        inFlight_.fetch_sub(1);
    }

    // Every early return has to undo Submit()'s count, and a failure must also set `finished`, or
    // the owner would wait forever. A cancelled transfer needs no `finished`: its download is
    // already done or gone.
    void start(const std::shared_ptr<Transfer>& t) {
        if (t->cancelled.load()) {
            inFlight_.fetch_sub(1);
            return;
        }
        CURL* e = curl_easy_init();
        if (!e) {
            t->error = "the download could not be started";
            t->finished.store(true, std::memory_order_release);
            inFlight_.fetch_sub(1);
            return;
        }
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        // Only the web: a feed or a redirect may not lead to files, FTP or anything else.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, t->limits.maxRedirects)));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, millis(t->limits.connectTimeout));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, millis(t->limits.totalTimeout));
        // Refuses a response whose announced size is over the cap; onBody catches one that
        // announces none.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->limits.maxBytes));
        // Keeps curl from using signals for its timeouts, which does not suit a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "Corvadine");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        // A raw pointer; the shared_ptr stored in active_ keeps it valid as long as the handle
        // lives.
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
        if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
            curl_easy_cleanup(e);
            t->error = "the download could not be started";
            t->finished.store(true, std::memory_order_release);
            inFlight_.fetch_sub(1);
            return;
        }
        active_[e] = t;
    }

    static void finish(Transfer& t, CURL* easy, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        t.status = status;
        const std::string detail = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(code));
        if (code == CURLE_OK) {
            // curl counts a 404 as a success, so the status is judged here. The body is kept in
            // this case, while a failed transfer loses its partial body below.
            if (status < 200 || status > 299) t.error = "HTTP status " + std::to_string(status);
        } else {
            // Tested first, because an overflow reaches curl only as a general write error.
            if (t.overflow || code == CURLE_FILESIZE_EXCEEDED)
                t.error = "the response is larger than " + std::to_string(t.limits.maxBytes) + " bytes";
            else if (code == CURLE_OPERATION_TIMEDOUT)
                t.error = "timed out (" + detail + ")";
            else if (code == CURLE_UNSUPPORTED_PROTOCOL)
                t.error = "redirected to an address that is neither http nor https (" + detail + ")";
            else if (code == CURLE_TOO_MANY_REDIRECTS)
                t.error = "more than " + std::to_string(t.limits.maxRedirects) + " redirects";
            else
                t.error = detail;
            t.body.clear();
            t.body.shrink_to_fit();
        }
        if (t.error.empty() && code != CURLE_OK) t.error = "the download failed";
        // The release store publishes body, status and error to the acquire load in collect().
        // Nothing in the Transfer may be written after it.
        t.finished.store(true, std::memory_order_release);
    }

    std::mutex m_;
    std::vector<std::shared_ptr<Transfer>> incoming_;
    bool stop_ = false;
    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
    std::atomic<size_t> inFlight_{0};
    std::thread thread_;
};

}  // namespace

// ------------------------------------------------------------ HttpDownload

HttpDownload::HttpDownload(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)), url_(transfer_->url) {}

HttpDownload::~HttpDownload() {
    // Only leaves a mark and does not wait; the worker has its own reference to the Transfer.
    if (transfer_ && !transfer_->finished.load()) {
        transfer_->cancelled.store(true);
        wakeWorker();
    }
}

// Moves the result over once; done_ keeps later calls from reading the emptied Transfer. The
// mutable fields have no lock, so one thread should do the asking.
bool HttpDownload::collect() const {
    if (done_) return true;
    if (!transfer_->finished.load(std::memory_order_acquire)) return false;
    body_ = std::move(transfer_->body);
    status_ = transfer_->status;
    error_ = std::move(transfer_->error);
    done_ = true;
    return true;
}

bool HttpDownload::isDone() const { return collect(); }

float HttpDownload::progress() const {
    if (collect()) return 1.0f;
    const long long total = transfer_->expected.load(std::memory_order_relaxed);
    if (total <= 0) return 0.0f;
    // 512 of 2048 bytes give 0.25. The cap of 0.99 leaves 1 to mean done, even when all bytes are
    // in but the worker has not finished.
    return std::min(0.99f, static_cast<float>(transfer_->received.load(std::memory_order_relaxed)) /
                               static_cast<float>(total));
}

void HttpDownload::Cancel() {
    // A result that is already there wins over the cancel. Otherwise done_ is set below, so
    // anything the worker still delivers is ignored.
    if (collect()) return;
    transfer_->cancelled.store(true);
    wakeWorker();
    error_ = "cancelled";
    done_ = true;
}

// ------------------------------------------------------------- functions

bool IsFetchableUrl(const std::string& url, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (url.empty()) return refuse("no address");
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return refuse("the address holds blanks or control characters: " + url);
    // curl would read "http:///x" as the host "x"; an address names its host.
    if (const size_t sep = url.find("://"); sep != std::string::npos && url.compare(sep + 3, 1, "/") == 0)
        return refuse("the address has no host: " + url);
    CURLU* u = curl_url();
    if (!u) return refuse("the address could not be read: " + url);
    bool ok = false;
    std::string reason;
    // The flag lets curl parse schemes it does not support, so these reach the scheme test below
    // and get its clearer reason. Text without a scheme fails here.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        reason = "not an absolute address: " + url;
    } else {
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        const bool hostOk = curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
        std::string s = scheme ? scheme : "";
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        if (s != "http" && s != "https") reason = "only http and https addresses are fetched: " + url;
        else if (!hostOk) reason = "the address has no host: " + url;
        else ok = true;
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok ? true : refuse(reason);
}

std::shared_ptr<HttpDownload> HttpGet(const std::string& url, const HttpLimits& limits) {
    auto t = std::make_shared<Transfer>();
    t->url = url;
    t->limits = limits;
    std::string why;
    // A refused address never reaches the worker, nor does it start the thread.
    if (!IsFetchableUrl(url, &why)) {
        t->error = why;
        t->finished.store(true, std::memory_order_release);
        return std::make_shared<HttpDownload>(t);
    }
    // Made before Submit(), which takes `t` over.
    auto download = std::make_shared<HttpDownload>(t);
    Worker::Get().Submit(std::move(t));
    return download;
}

// Asking created() first avoids starting the thread just to report 0.
size_t HttpTransfersInFlight() { return Worker::created() ? Worker::Get().inFlight() : 0; }

}  // namespace cv::net
