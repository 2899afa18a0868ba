#pragma once
// HTTP downloads: the game's only network code. A GET runs on a background
// thread; a timed task waits for it with `co_await Await(download)` and reads
// the result once it is done. Whatever comes back is outside input: the body
// is capped, only http and https are spoken (redirects included), and every
// failure comes back as text, never as an exception.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/Task.h"

namespace cv::net {

// How long a transfer may take and how much it may bring. The defaults suit
// a small document such as a promotion feed.
struct HttpLimits {
    float connectTimeout = 5;             // seconds until the connection stands
    float totalTimeout = 20;              // seconds for the whole transfer, redirects included
    size_t maxBytes = size_t{2} << 20;    // body cap
    int maxRedirects = 5;
};
inline constexpr HttpLimits kDocumentLimits{};
inline constexpr HttpLimits kImageLimits{5, 20, size_t{4} << 20, 5};

struct Transfer;  // the state the background thread shares with a download

// One GET. The result is handed over on the thread that asks isDone() (the
// main thread: the frame loop asks it for the waiting task), so game code
// never sees a half-written result. Releasing the last reference to a
// download still in flight cancels it; nothing is delivered afterwards.
class HttpDownload final : public AsyncOperation {
public:
    explicit HttpDownload(std::shared_ptr<Transfer> transfer);
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;
    ~HttpDownload() override;

    bool isDone() const override;
    float progress() const override;

    const std::string& url() const { return url_; }
    // Valid once done: the body as received (bytes, not necessarily text),
    // the HTTP status of the last response (0 when none came), and a
    // non-empty error on any failure, a status outside 200-299 included.
    const std::string& bytes() const { return body_; }
    long status() const { return status_; }
    const std::string& error() const { return error_; }
    bool ok() const { return isDone() && error_.empty(); }

    // Stops the transfer; the download is done at once with an error.
    void Cancel();

private:
    bool collect() const;
    std::shared_ptr<Transfer> transfer_;
    std::string url_;
    mutable bool done_ = false;
    mutable std::string body_;
    mutable long status_ = 0;
    mutable std::string error_;
};

// Starts a GET of an http or https address with a host. Any other address
// gives a download that is already done with its error.
std::shared_ptr<HttpDownload> HttpGet(const std::string& url, const HttpLimits& limits = kDocumentLimits);

// True for an http or https address with a host; otherwise false with the
// reason in *why.
bool IsFetchableUrl(const std::string& url, std::string* why = nullptr);

// Transfers the background thread still holds (finished ones it has handed
// over and cancelled ones it has let go are not counted).
size_t HttpTransfersInFlight();

}  // namespace cv::net
