// The local promotion server as the player's script starts it, and the
// sample folder it serves, kept equal to its generator's output.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/json/JsonReader.h"
#include "platform/media/ImageCodec.h"
#include "platform/net/Http.h"
#include "tools/promo-server/PromoServer.h"
#include "tools/promo-server/SampleFeed.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// this process's environment.
extern char** environ;

using namespace std::chrono;

namespace {

// A file that cannot be opened reads as an empty string, which then fails in the parser or decoder
// of the caller.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns after at most about 6 s even if the download is unfinished, so callers have to check
// ok() or status().
std::shared_ptr<cv::net::HttpDownload> Fetch(const std::string& url) {
    auto d = cv::net::HttpGet(url, {2, 5, size_t{1} << 20, 5});
    const auto until = steady_clock::now() + seconds(6);
    while (!d->isDone() && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(2));
    return d;
}

// The executable on a pipe: its first line, then SIGTERM.
struct ServerProcess {
    // Above 0 while there is a child to wait for; -1 before the start and once the child has been
    // reaped.
    pid_t pid = -1;
    FILE* out = nullptr;
    bool Start(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's standard output becomes the write end of the pipe, and it closes the read
        // end, which it has no use for.
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        args.insert(args.begin(), PROMO_SERVER_EXE);
        std::vector<char*> argv;
        // These pointers reach into the strings of args, so args must not change between here and
        // the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, PROMO_SERVER_EXE, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent has to close its copy of the write end: otherwise the read end never sees end
        // of file, and FirstLine would hang when the child exits without printing.
        close(fds[1]);
        out = fdopen(fds[0], "r");
        return rc == 0 && out;
    }
    // Blocks until a line or the end of the output arrives. An empty result means the child closed
    // its output without a line.
    std::string FirstLine() {
        char buf[256] = {};
        if (!std::fgets(buf, sizeof buf, out)) return "";
        std::string s = buf;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // Asks the child to end, waits for it and returns its exit code. Death by the signal itself
    // gives -1, so a 0 shows that the program handled SIGTERM and exited normally.
    int Stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~ServerProcess() {
        // Ends a child that a failed assertion left running.
        if (pid > 0) Stop();
        if (out) std::fclose(out);
    }
};

}  // namespace

TEST(PromoServer, TheSampleFolderIsItsGeneratorsOutput) {
    const auto root = promoserver::SampleRoot();
    const struct { const char* file; nlohmann::json feed; } feeds[] = {
        {promoserver::kMainFeedPath, promoserver::MainFeed()},
        {promoserver::kBackscreenFeedPath, promoserver::BackscreenFeed()},
    };
    for (auto& f : feeds) {
        std::string why;
        auto doc = cv::ReadJson(ReadAll(root / f.file), {}, &why);
        ASSERT_TRUE(doc) << f.file << ": " << why;
        // Compares parsed values, so spacing in the file does not matter.
        EXPECT_TRUE(*doc == f.feed) << f.file << " is stale: run corvadine-promo-samplegen";
    }
    int jpegs = 0;
    for (const auto& g : promoserver::SampleGames()) {
        std::string why;
        const std::string bytes = ReadAll(root / "banners" / g.banner);
        auto tex = cv::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {}, &why);
        ASSERT_TRUE(tex) << g.banner << ": " << why;
        EXPECT_EQ(tex->width, promoserver::kBannerWidth);
        const auto want = promoserver::BannerPixels(g);
        if (!promoserver::IsJpegBanner(g)) {
            // This format loses nothing, so every pixel byte must match.
            EXPECT_TRUE(tex->pixels == want) << g.banner << " is stale: run corvadine-promo-samplegen";
            continue;
        }
        // Lossy: the same picture within what the encoder loses.
        ++jpegs;
        ASSERT_EQ(tex->pixels.size(), want.size());
        double diff = 0;
        for (size_t i = 0; i < want.size(); ++i) diff += std::abs(int(tex->pixels[i]) - int(want[i]));
        // The mean difference per byte, out of 255, must stay below 3.
        EXPECT_LT(diff / static_cast<double>(want.size()), 3.0) << g.banner << " is stale: run corvadine-promo-samplegen";
        EXPECT_EQ(cv::SniffImageFormat(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), cv::ImageFormat::Jpeg);
    }
    EXPECT_GE(jpegs, 1) << "the sample folder serves both formats";
}

TEST(PromoServer, TheExecutableSaysWhereItListensFirstAndServesTheSampleFolder) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--port", "0", "--misbehave", "/ad/gone.json=status:404"}));
    const std::string line = server.FirstLine();
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // Cuts off the words before the address. With port 4000, the origin ends in :4000 and the next
    // line reads 4000.
    const std::string origin = line.substr(std::string("listening on ").size());
    EXPECT_GT(std::stoi(line.substr(prefix.size())), 0);

    auto feed = Fetch(origin + "/ad/1.json");
    ASSERT_TRUE(feed->ok()) << feed->error();
    std::string why;
    auto doc = cv::ReadJson(feed->bytes(), {}, &why);
    ASSERT_TRUE(doc) << why;
    const std::string imgurl = (*doc)["slots"][0]["imgurl"];
    // The port is chosen at start, so the image address has to carry the origin of this very run.
    EXPECT_EQ(imgurl.rfind(origin + "/banners/", 0), 0u) << "the feed points at its own server: " << imgurl;

    auto banner = Fetch(imgurl);
    ASSERT_TRUE(banner->ok()) << banner->error();
    auto tex = cv::DecodeImage(reinterpret_cast<const uint8_t*>(banner->bytes().data()), banner->bytes().size(), {}, &why);
    EXPECT_TRUE(tex) << why;
    EXPECT_TRUE(Fetch(origin + "/ad/backscreen.json")->ok());
    // One path gives 404 because of the rule on the command line, the next because nothing is
    // there to serve.
    EXPECT_EQ(Fetch(origin + "/ad/gone.json")->status(), 404);
    EXPECT_EQ(Fetch(origin + "/ad/none.json")->status(), 404);

    const auto stopping = steady_clock::now();
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_LT(duration<double>(steady_clock::now() - stopping).count(), 2.0);
}

TEST(PromoServer, TheExecutableRefusesBadOptions) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--port", "x"}, {"--misbehave", "/a=explode"},
                                          {"--misbehave", "nopath"}, {"--root", "/nonexistent-folder-for-sure"}, {"--what"}}) {
        ServerProcess server;
        ASSERT_TRUE(server.Start(args));
        // Also waits for the child: the read returns once its output is closed.
        EXPECT_EQ(server.FirstLine(), "") << args[0];
        int status = 0;
        // Reaps directly instead of calling Stop, whose SIGTERM could end the child before it sets
        // its own exit code.
        waitpid(server.pid, &status, 0);
        // Keeps the destructor from signalling a process id that has already been reaped.
        server.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << args[0];
    }
}
