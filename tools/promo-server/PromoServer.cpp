/*
 * Runs an HTTP server on the loopback address that serves the files of one folder and answers
 * badly on paths it was told to. Each request enters serve, which counts it and copies any rule
 * for its path under mutex_, then answers outside the lock, from a file or by misbehaving. Slow
 * answers poll stopping_, which Stop sets before it joins the serving thread. Rules and counts
 * belong to the object, not to the httplib server, so they outlast a Stop and a new Start.
 */
#include "tools/promo-server/PromoServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace promoserver {

namespace {

// A stalled answer gives up on its own after this long, so a forgotten
// client never holds a worker for good.
constexpr int kLongestStallMs = 60'000;

// The whole text has to be used up: "50" gives 50, while "50ms" stops at the m and is refused. On
// failure out keeps its old value.
bool parseSize(const std::string& s, size_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (*end != '\0') return false;
    out = static_cast<size_t>(v);
    return true;
}

// The match is case-sensitive, so ".PNG" gets the general type at the end.
std::string contentType(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

// Request paths come from anyone: only plain segments below the root are served.
bool plainPath(const std::string& path) {
    // Backslashes are refused below along with dot segments, because Windows takes them as folder
    // separators.
    if (path.empty() || path[0] != '/') return false;
    std::stringstream ss(path.substr(1));
    for (std::string seg; std::getline(ss, seg, '/');)
        if (seg.empty() || seg == "." || seg == ".." || seg.find('\\') != std::string::npos ||
            seg.find('\0') != std::string::npos)
            return false;
    // getline yields no empty segment after a final slash: "/a/" gives only "a", and "/" gives
    // nothing. Both are turned down here instead.
    return path.back() != '/';
}

// Binary mode keeps picture bytes unchanged on platforms that translate line ends. An empty file
// counts as read and gives an empty body.
bool readFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would never end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

std::optional<Misbehaviour> ParseMisbehaviour(const std::string& behaviour, std::string* error) {
    // Only the first colon splits, so "redirect:a:b" keeps "a:b" as its argument. Without a colon
    // the whole text is the kind.
    const size_t colon = behaviour.find(':');
    const std::string kind = behaviour.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : behaviour.substr(colon + 1);
    Misbehaviour m;
    auto bad = [&](const std::string& why) -> std::optional<Misbehaviour> {
        if (error) *error = why + ": " + behaviour;
        return std::nullopt;
    };
    size_t n = 0;
    if (kind == "status") {
        if (!parseSize(arg, n) || n < 100 || n > 599) return bad("status needs a code from 100 to 599");
        m.kind = Misbehaviour::Kind::Status;
        m.status = static_cast<int>(n);
    } else if (kind == "trickle") {
        m.kind = Misbehaviour::Kind::Trickle;
        if (!arg.empty()) {
            // Both "trickle" and "trickle:" skip this check and keep the default of 200 ms.
            if (!parseSize(arg, n) || n == 0 || n > 10'000) return bad("trickle takes milliseconds from 1 to 10000");
            m.intervalMs = static_cast<int>(n);
        }
    } else if (kind == "never-end" && arg.empty()) {
        // "never-end:5" fails the condition above and ends up as an unknown behaviour; endless and
        // silent treat an argument the same way.
        m.kind = Misbehaviour::Kind::NeverEnd;
    } else if (kind == "redirect") {
        if (arg.empty()) return bad("redirect needs an address");
        m.kind = Misbehaviour::Kind::Redirect;
        m.location = arg;
    } else if (kind == "huge") {
        if (!parseSize(arg, n) || n == 0) return bad("huge needs a size in bytes");
        m.kind = Misbehaviour::Kind::Huge;
        m.bytes = n;
    } else if (kind == "endless" && arg.empty()) {
        m.kind = Misbehaviour::Kind::Endless;
    } else if (kind == "silent" && arg.empty()) {
        m.kind = Misbehaviour::Kind::Silent;
    } else if (kind == "alias") {
        // The argument comes without a leading slash, which is added here and again in serve.
        // "alias:/x" becomes "//x" and is refused for its empty segment.
        if (!plainPath("/" + arg)) return bad("alias needs a file of the root");
        m.kind = Misbehaviour::Kind::Alias;
        m.location = arg;
    } else {
        return bad("unknown behaviour");
    }
    return m;
}

PromoServer::PromoServer(fs::path root) : root_(std::move(root)) {}

// Destroying a std::thread that is still joinable ends the program, so the thread has to be joined
// first.
PromoServer::~PromoServer() { Stop(); }

std::string PromoServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool PromoServer::pause(int ms) const {
    // Sleeps in slices of at most 10 ms, so a long wait notices Stop soon after it is called.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
    return !stopping_.load();
}

bool PromoServer::Start(int port, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        server_.reset();
        return false;
    };
    if (server_) return fail("already serving");
    std::error_code ec;
    if (!fs::is_directory(root_, ec)) return fail("no folder to serve: " + root_.string());
    // Stop leaves this true; without the reset, slow answers would break off at once after a
    // restart.
    stopping_ = false;
    server_ = std::make_unique<httplib::Server>();
    // Misbehaving answers hold their worker; leave room for a few at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // One request a connection: a stop never waits on an idle client.
    server_->set_keep_alive_max_count(1);
    server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    if (port == 0) {
        // Binding happens before the serving thread exists, so a failure can be reported to the
        // caller and port_ is settled before an answer uses origin().
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return fail("no free port on 127.0.0.1");
    } else {
        if (port < 0 || port > 65535 || !server_->bind_to_port("127.0.0.1", port))
            return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop that came before the loop runs would be missed by it.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The flag goes up first so that stalled answers return and free their workers. The server is
// destroyed only after the join, because the thread runs inside it. A second call finds no server
// and does nothing.
void PromoServer::Stop() {
    if (!server_) return;
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

// The path must equal the request's path exactly, without the query. A new rule replaces the old
// one, and answers already under way keep the copy they started with.
void PromoServer::Misbehave(const std::string& path, const Misbehaviour& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_[path] = m;
}

void PromoServer::Behave(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.erase(path);
}

size_t PromoServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

// Hands back a copy, so it can be read after the lock is gone. An unseen path and a request
// without parameters both give an empty map.
std::map<std::string, std::string> PromoServer::lastQuery(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = queries_.find(path);
    return it == queries_.end() ? std::map<std::string, std::string>{} : it->second;
}

void PromoServer::serveFile(const std::string& path, httplib::Response& res) const {
    std::string body;
    const fs::path file = root_ / path.substr(1);
    std::error_code ec;
    // The order matters: plainPath comes first, so a refused path never reaches the disk.
    if (!plainPath(path) || !fs::is_regular_file(file, ec) || !readFile(file, body)) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    if (file.extension() == ".json") replaceAll(body, "{{origin}}", origin());
    res.status = 200;
    res.set_content(body, contentType(file));
}

void PromoServer::serve(const httplib::Request& req, httplib::Response& res) {
    std::optional<Misbehaviour> rule;
    {
        // Held only for the bookkeeping and the copy of the rule. A silent answer can last a
        // minute and would otherwise block other requests and calls to Misbehave.
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_[req.path];
        auto& query = queries_[req.path];
        // Cleared so that parameters of an earlier request don't linger. A key sent twice keeps
        // one value.
        query.clear();
        for (const auto& [k, v] : req.params) query[k] = v;
        if (auto it = rules_.find(req.path); it != rules_.end()) rule = it->second;
    }
    if (!rule) return serveFile(req.path, res);

    using Kind = Misbehaviour::Kind;
    switch (rule->kind) {
        case Kind::Status:
            res.status = rule->status;
            res.set_content("status " + std::to_string(rule->status) + "\n", "text/plain");
            return;
        case Kind::Redirect:
            // Set by hand: the address may be one a well-behaved server would never send.
            res.status = 302;
            res.set_header("Location", rule->location);
            return;
        case Kind::Silent:
            pause(kLongestStallMs);
            res.status = 504;
            return;
        case Kind::Alias:
            return serveFile("/" + rule->location, res);
        case Kind::Trickle: {
            // The normal answer is made in a scratch response to get at its body. If there is no
            // such file, 4096 spaces are dripped instead, which takes about 819 seconds at 200 ms
            // a byte.
            httplib::Response file;
            serveFile(req.path, file);
            // The provider runs after serve has returned, so the body is shared with the lambda
            // rather than left on the stack.
            auto body = std::make_shared<std::string>(file.status == 200 ? file.body : std::string(4096, ' '));
            const int interval = rule->intervalMs;
            res.set_content_provider(body->size(), "application/json",
                                     [this, body, interval](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (!pause(interval)) return false;
                                         return sink.write(body->data() + offset, 1);
                                     });
            return;
        }
        case Kind::NeverEnd: {
            res.set_content_provider(4096, "application/json", [this](size_t offset, size_t, httplib::DataSink& sink) {
                // Sends 11 of the 4096 promised bytes. The next call arrives with offset 11 and
                // goes on to the waiting loop.
                if (offset == 0) return sink.write("{\"slots\": [", 11);
                // The rest never comes; wait until the client or the server gives up.
                for (int waited = 0; waited < kLongestStallMs; waited += 50)
                    if (!pause(50) || !sink.is_writable()) return false;
                return false;
            });
            return;
        }
        case Kind::Huge: {
            const size_t total = rule->bytes;
            res.set_content_provider(total, "application/json", [this](size_t offset, size_t length, httplib::DataSink& sink) {
                if (stopping_.load()) return false;
                static const std::string block(64 * 1024, ' ');
                (void)offset;
                // One shared block serves any size, so memory does not grow with the total. A body
                // of 100,000 bytes goes out as 65,536 and then 34,464.
                return sink.write(block.data(), std::min(length, block.size()));
            });
            return;
        }
        case Kind::Endless: {
            // Sent in chunks because no length can be announced. The sink is never told it is
            // done, so this ends only on Stop or a failed write.
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                if (stopping_.load()) return false;
                static const std::string block(64 * 1024, '[');
                return sink.write(block.data(), block.size());
            });
            return;
        }
    }
}

// An empty variable counts as unset, and a set one is taken without checking the folder. The link
// to the executable exists on Linux; where it can't be read, the working directory decides.
fs::path SampleRoot() {
    if (const char* d = std::getenv("CORVADINE_PROMO_ROOT"); d && *d) return d;
    if (const char* s = std::getenv("CORVADINE_SOURCE_DIR"); s && *s) return fs::path(s) / "data" / "promo";
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        for (fs::path p = exe.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
            if (fs::exists(p / "data" / "promo" / "ad", ec)) return p / "data" / "promo";
    return fs::current_path() / "data" / "promo";
}

}  // namespace promoserver
