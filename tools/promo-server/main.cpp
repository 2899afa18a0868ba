// Serves promotion feeds and banners on 127.0.0.1 until it is told to stop
// (SIGINT or SIGTERM). The first line it prints is where it listens.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tools/promo-server/PromoServer.h"

namespace {
// Reads the command line into a port, a folder and a list of misbehaviour rules, gives them to one
// PromoServer, prints its address and then sleeps until a stop signal comes. The options are read
// before the server is built, so a bad one ends the program with code 2 and nothing started; a
// failed start ends it with 1. The rules go in before Start.
const char* kUsage =
    "usage: corvadine-promo-server [--port N] [--root DIR] [--misbehave PATH=BEHAVIOUR]...\n"
    "  --port N        port on 127.0.0.1 (default 0: any free port)\n"
    "  --root DIR      folder to serve (default: the sample folder data/promo)\n"
    "  --misbehave     answer PATH badly: status:CODE, trickle[:MS], never-end,\n"
    "                  redirect:URL, huge:BYTES, endless, silent, alias:FILE\n"
    "The text {{origin}} in served .json files becomes the server's own address.\n";
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string root;
    struct Rule { std::string path; promoserver::Misbehaviour m; };
    std::vector<Rule> rules;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch below and ends up with the
        // unknown ones, hence "unknown or incomplete".
        const bool hasValue = i + 1 < argc;
        if (a == "--port" && hasValue) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // strtol leaves end at the first character it could not use: 80x is refused for its x,
            // 65536 for its range, before the cast to int.
            if (*end != '\0' || v < 0 || v > 65535) {
                std::fprintf(stderr, "corvadine-promo-server: --port needs a number from 0 to 65535\n");
                return 2;
            }
            port = static_cast<int>(v);
        } else if (a == "--root" && hasValue) {
            root = argv[++i];
        } else if (a == "--misbehave" && hasValue) {
            const std::string rule = argv[++i];
            const size_t eq = rule.find('=');
            std::string why = "needs PATH=BEHAVIOUR";
            std::optional<promoserver::Misbehaviour> m;
            // The split is at the first '=': /ad/1.json=status:503 gives the path /ad/1.json and
            // the behaviour status:503. Without a leading slash m stays empty and the default
            // reason is printed.
            if (eq != std::string::npos && eq > 0 && rule[0] == '/') m = promoserver::ParseMisbehaviour(rule.substr(eq + 1), &why);
            if (!m) {
                std::fprintf(stderr, "corvadine-promo-server: --misbehave %s\n", why.c_str());
                return 2;
            }
            rules.push_back({rule.substr(0, eq), *m});
        } else if (a == "--help" || a == "-h") {
            std::printf("%s", kUsage);
            return 0;
        } else {
            std::fprintf(stderr, "corvadine-promo-server: unknown or incomplete option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    // Every thread the server starts inherits the blocked signals; this one
    // waits for them and stops the server in an orderly way.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed would otherwise end the whole process.
    signal(SIGPIPE, SIG_IGN);

    promoserver::PromoServer server(root.empty() ? promoserver::SampleRoot() : std::filesystem::path(root));
    for (auto& r : rules) server.Misbehave(r.path, r.m);
    std::string error;
    if (!server.Start(port, &error)) {
        std::fprintf(stderr, "corvadine-promo-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s\n", server.origin().c_str());
    // Into a pipe stdout is buffered, and sigwait would hold the line back from a program waiting
    // to read the address.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
    return 0;
}
