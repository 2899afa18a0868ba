#pragma once
// A small promotion server for playing and testing: serves the files of one
// folder on 127.0.0.1, and can be told to misbehave on chosen paths the way a
// real server on a bad day does (errors, slow or endless bodies, redirects to
// places the game must not follow).
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace promoserver {

struct Misbehaviour {
    enum class Kind {
        Status,    // answers with `status` and a short text
        Trickle,   // sends the body one byte every `intervalMs`
        NeverEnd,  // promises a longer body than it sends, then goes quiet
        Redirect,  // 302 to `location`
        Huge,      // a body of `bytes` bytes with its length announced
        Endless,   // a body without a length that never stops
        Silent,    // accepts the request and never answers
        Alias,     // answers with the file `location` of the root, whatever the path
    };
    Kind kind = Kind::Status;
    int status = 500;
    std::string location;
    size_t bytes = 0;
    int intervalMs = 200;
};

// "status:404", "trickle", "trickle:50", "never-end", "redirect:URL",
// "huge:BYTES", "endless", "silent", "alias:FILE" (a file of the root, such as
// banners/racer.png, served under a path no file could have).
std::optional<Misbehaviour> ParseMisbehaviour(const std::string& behaviour, std::string* error);

class PromoServer {
public:
    explicit PromoServer(std::filesystem::path root);
    ~PromoServer();
    PromoServer(const PromoServer&) = delete;
    PromoServer& operator=(const PromoServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own.
    bool Start(int port, std::string* error);
    // Stops serving; responses still running end at once.
    void Stop();
    int port() const { return port_; }
    // "http://127.0.0.1:PORT"; the text {{origin}} in served .json files
    // becomes this, so a feed can point at its own server's banners.
    std::string origin() const;

    void Misbehave(const std::string& path, const Misbehaviour& m);
    void Behave(const std::string& path);
    // Requests seen for a path, however they were answered.
    size_t requests(const std::string& path) const;
    // The query parameters of the latest request for a path.
    std::map<std::string, std::string> lastQuery(const std::string& path) const;

private:
    bool pause(int ms) const;  // false once stopping
    void serve(const httplib::Request& req, httplib::Response& res);
    void serveFile(const std::string& path, httplib::Response& res) const;

    std::filesystem::path root_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Misbehaviour> rules_;
    std::map<std::string, size_t> requests_;
    std::map<std::string, std::map<std::string, std::string>> queries_;
};

// The committed sample folder (a main feed at /ad/1.json, a back-screen feed
// and the banners): $CORVADINE_PROMO_ROOT, else data/promo of the source tree
// the executable was built in, else of the working directory.
std::filesystem::path SampleRoot();

}  // namespace promoserver
