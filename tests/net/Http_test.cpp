// Downloads against a real server on 127.0.0.1: what a good answer brings,
// how every bad one ends (within its time-out, with an error), which
// addresses are never fetched, and that a download whose owner is gone is
// dropped instead of delivered.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "TestDirs.h"
#include "platform/core/Engine.h"
#include "platform/net/Http.h"
#include "tools/promo-server/PromoServer.h"

using namespace cv;
using namespace std::chrono;
using promoserver::Misbehaviour;
using promoserver::ParseMisbehaviour;

namespace {

// Short limits keep the hostile cases quick.
constexpr net::HttpLimits kQuick{1.0f, 1.0f, 64 * 1024, 5};

// Polls until the download is done and returns false once the time is up, so a hung transfer fails
// a test instead of blocking the run. The steady clock keeps the deadline unaffected by changes to
// the system time.
bool WaitDone(const net::HttpDownload& d, double seconds = 10) {
    const auto until = steady_clock::now() + duration<double>(seconds);
    while (!d.isDone()) {
        if (steady_clock::now() > until) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// Waits for the transfer count of the whole process to reach zero. A download can read as done,
// after a cancel for example, while this count still has to be waited for, so tests check the two
// separately.
bool WaitNoTransfers(double seconds = 5) {
    const auto until = steady_clock::now() + duration<double>(seconds);
    while (net::HttpTransfersInFlight() != 0) {
        if (steady_clock::now() > until) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// Turns a spelling into a rule. A bad spelling fails the calling test with the parser's reason,
// and the default value lets the code run on without reading an empty optional.
Misbehaviour Rule(const std::string& behaviour) {
    std::string why;
    auto m = ParseMisbehaviour(behaviour, &why);
    EXPECT_TRUE(m) << why;
    return m.value_or(Misbehaviour{});
}

// Gives each test its own folder and its own running server, so rules and request counts never
// carry over from one test to the next.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = testdirs::Fresh("corvadine-http");
        std::ofstream(root / "feed.json") << R"({"slots": []})";
        owned = std::make_unique<promoserver::PromoServer>(root);
        std::string why;
        // Port 0 lets the system choose a free port, so addresses must be built with at(), which
        // asks the server for its origin.
        ASSERT_TRUE(owned->Start(0, &why)) << why;
    }
    void TearDown() override {
        // The server goes first, so that it is no longer running when its folder is deleted.
        owned.reset();
        std::filesystem::remove_all(root);
    }
    std::string at(const std::string& path) const { return owned->origin() + path; }

    std::filesystem::path root;
    std::unique_ptr<promoserver::PromoServer> owned;
    promoserver::PromoServer& server() { return *owned; }
};

}  // namespace

TEST_F(HttpTest, AGoodAnswerBringsItsBytesAndStatusAndNoError) {
    auto d = net::HttpGet(at("/feed.json"), kQuick);
    ASSERT_TRUE(WaitDone(*d));
    EXPECT_TRUE(d->ok()) << d->error();
    EXPECT_EQ(d->status(), 200);
    EXPECT_EQ(d->bytes(), R"({"slots": []})");
    EXPECT_FLOAT_EQ(d->progress(), 1.0f);
    EXPECT_TRUE(WaitNoTransfers());
}

// Runs every bad behaviour against the same short limits and expects each to end with its own
// error. The table pairs a path with the last status seen and a piece of the error text.
TEST_F(HttpTest, HostileServersEndWithinTheirTimeOutWithAnError) {
    server().Misbehave("/missing.json", Rule("status:404"));
    server().Misbehave("/broken.json", Rule("status:500"));
    server().Misbehave("/slow.json", Rule("trickle:100"));
    server().Misbehave("/unfinished.json", Rule("never-end"));
    server().Misbehave("/mute.json", Rule("silent"));
    server().Misbehave("/to-file", Rule("redirect:file:///etc/passwd"));
    server().Misbehave("/to-ftp", Rule("redirect:ftp://127.0.0.1/feed.json"));
    server().Misbehave("/to-other", Rule("redirect:gopher://127.0.0.1/feed"));
    // Redirects to itself, so only the redirect limit can end it.
    server().Misbehave("/loop", Rule("redirect:/loop"));
    server().Misbehave("/announced-huge", Rule("huge:300000"));
    server().Misbehave("/endless", Rule("endless"));
    const struct {
        const char* path;
        long status;       // of the last answer; -1: any
        const char* says;  // part of the error
    } cases[] = {
        {"/missing.json", 404, "HTTP status 404"},
        {"/broken.json", 500, "HTTP status 500"},
        {"/slow.json", -1, "timed out"},
        {"/unfinished.json", -1, "timed out"},
        {"/mute.json", -1, "timed out"},
        {"/to-file", 302, "neither http nor https"},
        {"/to-ftp", 302, "neither http nor https"},
        {"/to-other", 302, "neither http nor https"},
        {"/loop", 302, "more than 5 redirects"},
        {"/announced-huge", -1, "larger than 65536 bytes"},
        {"/endless", -1, "larger than 65536 bytes"},
    };
    // Side by side, so the slow ones share their second; each starts once the
    // one before it has reached the server (its queue of waiting connections is short).
    const auto started = steady_clock::now();
    // Keeps the shared pointers alive for the whole test; the index matches the one in cases.
    std::vector<std::shared_ptr<net::HttpDownload>> downloads;
    for (auto& c : cases) {
        downloads.push_back(net::HttpGet(at(c.path), kQuick));
        // Waits for about half a second at the least before giving up on a request that never
        // shows. The status checks further down would then report the failure.
        for (int i = 0; i < 500 && server().requests(c.path) == 0; ++i) std::this_thread::sleep_for(milliseconds(1));
    }
    for (size_t i = 0; i < downloads.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        ASSERT_TRUE(WaitDone(*downloads[i], 5));
        EXPECT_FALSE(downloads[i]->ok());
        // Only a part of the message is compared, and the full text is printed when it is not
        // found.
        EXPECT_NE(downloads[i]->error().find(cases[i].says), std::string::npos) << downloads[i]->error();
        if (cases[i].status >= 0) {
            EXPECT_EQ(downloads[i]->status(), cases[i].status);
        }
    }
    // The three cases that time out would take 3 s one after another, so staying under 2.5 s also
    // shows that the downloads ran side by side.
    EXPECT_LT(duration<double>(steady_clock::now() - started).count(), 1.0 + 1.5) << "each ends within its time-out";
    EXPECT_EQ(server().requests("/loop"), 6u) << "the first answer and five redirects";
    EXPECT_TRUE(WaitNoTransfers());
}

TEST_F(HttpTest, RedirectsAreFollowedUpToTheLimit) {
    // Makes the chain hop1 to hop2 and so on up to hop6 to hop7; the next line ends it at the
    // feed. Starting from hop N therefore takes 8 - N redirects: 5 from hop3, 6 from hop2.
    for (int i = 1; i <= 6; ++i) server().Misbehave("/hop" + std::to_string(i), Rule("redirect:/hop" + std::to_string(i + 1)));
    server().Misbehave("/hop7", Rule("redirect:/feed.json"));
    auto five = net::HttpGet(at("/hop3"), kQuick);   // hop3..hop7, then the feed: five redirects
    auto six = net::HttpGet(at("/hop2"), kQuick);    // one more
    ASSERT_TRUE(WaitDone(*five));
    ASSERT_TRUE(WaitDone(*six));
    EXPECT_TRUE(five->ok()) << five->error();
    EXPECT_EQ(five->bytes(), R"({"slots": []})");
    EXPECT_FALSE(six->ok());
    EXPECT_NE(six->error().find("more than 5 redirects"), std::string::npos) << six->error();
}

TEST_F(HttpTest, ABodyAtTheCapArrivesAndOneByteMoreDoesNot) {
    // 65536 is exactly the 64 * 1024 bytes that kQuick allows, so the limit itself still counts as
    // allowed.
    server().Misbehave("/exact", Rule("huge:65536"));
    server().Misbehave("/over", Rule("huge:65537"));
    auto exact = net::HttpGet(at("/exact"), kQuick);
    auto over = net::HttpGet(at("/over"), kQuick);
    ASSERT_TRUE(WaitDone(*exact));
    ASSERT_TRUE(WaitDone(*over));
    EXPECT_TRUE(exact->ok()) << exact->error();
    EXPECT_EQ(exact->bytes().size(), 65536u);
    EXPECT_FALSE(over->ok());
    // A body over the limit is dropped whole; the part that did fit is not handed out.
    EXPECT_TRUE(over->bytes().empty());
}

TEST_F(HttpTest, OnlyWebAddressesWithAHostAreFetched) {
    // Covers other schemes, addresses without a scheme, addresses without a host, and a space or
    // line break inside the path.
    for (const char* url : {"", "file:///etc/passwd", "ftp://127.0.0.1/feed.json", "gopher://127.0.0.1/", "javascript:alert(1)",
                            "/ad/1.json", "127.0.0.1/ad/1.json", "http://", "https:///ad/1.json", "http://127.0.0.1/a b",
                            "http://127.0.0.1/a\nb"}) {
        SCOPED_TRACE(url);
        std::string why;
        EXPECT_FALSE(net::IsFetchableUrl(url, &why));
        EXPECT_FALSE(why.empty());
        auto d = net::HttpGet(url);
        // No waiting here on purpose: a refused address must give a download that is already done
        // when HttpGet returns.
        EXPECT_TRUE(d->isDone()) << "refused at once, nothing sent";
        EXPECT_FALSE(d->ok());
        // The refusal carries the same text that IsFetchableUrl gives, so both have to go through
        // the same rule.
        EXPECT_EQ(d->error(), why);
        EXPECT_EQ(d->status(), 0);
    }
    EXPECT_EQ(server().requests("/ad/1.json"), 0u);
    // The scheme is matched without regard to case, and a port and a query are allowed.
    EXPECT_TRUE(net::IsFetchableUrl("HTTPS://example.com:8443/x?y=1"));
    EXPECT_TRUE(net::IsFetchableUrl(at("/feed.json")));
}

TEST_F(HttpTest, NobodyListeningIsAnErrorAtOnce) {
    // A second server is started and stopped only to get a port on which something listened a
    // moment ago and nothing does now.
    promoserver::PromoServer gone(root);
    std::string why;
    ASSERT_TRUE(gone.Start(0, &why)) << why;
    const std::string url = gone.origin() + "/feed.json";
    gone.Stop();
    auto d = net::HttpGet(url, kQuick);
    ASSERT_TRUE(WaitDone(*d, 3));
    EXPECT_FALSE(d->ok());
    EXPECT_FALSE(d->error().empty());
    // Status 0 means that no answer ever arrived, which tells a failed connection from a bad HTTP
    // status.
    EXPECT_EQ(d->status(), 0);
}

namespace {
// Starts a download from a coroutine and notes what it saw after the wait. Set url and limits
// before starting the task, because Fetch reads them when it makes the request.
struct Fetcher : Component {
    std::string url;
    net::HttpLimits limits = kQuick;
    bool resumed = false;
    std::string error;
    std::thread::id resumedOn;
    Task Fetch() {
        // The pointer lives in the coroutine's frame, so destroying the suspended task also gives
        // up this hold on the download.
        auto d = net::HttpGet(url, limits);
        co_await Await(d);
        // Reached only if the wait finishes, so the flag stays false for a task that was dropped
        // while waiting.
        resumed = true;
        resumedOn = std::this_thread::get_id();
        error = d->error();
    }
};
}  // namespace

TEST_F(HttpTest, ATimedTaskAwaitsTheDownloadAndResumesOnTheMainThread) {
    Engine engine;
    auto* f = engine.CreateObject("Fetcher")->AddComponent<Fetcher>();
    f->url = at("/feed.json");
    f->StartTask(f->Fetch());
    const auto until = steady_clock::now() + seconds(5);
    // The task can only go on while the engine ticks, so the test drives the frames itself and
    // gives up after 5 s.
    while (!f->resumed && steady_clock::now() < until) {
        engine.Tick(1.0f / 60);
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_TRUE(f->resumed);
    EXPECT_EQ(f->error, "");
    // This thread calls Tick, so it is the one the task must resume on, whichever thread did the
    // transfer.
    EXPECT_EQ(f->resumedOn, std::this_thread::get_id());
}

TEST_F(HttpTest, ADownloadWhoseOwnerIsGoneIsCancelledAndNeverDelivered) {
    server().Misbehave("/unfinished.json", Rule("never-end"));
    Engine engine;
    GameObject* obj = engine.CreateObject("Fetcher");
    auto* f = obj->AddComponent<Fetcher>();
    f->url = at("/unfinished.json");
    f->limits = net::kDocumentLimits;  // it would hang on for 20 s
    // Watches the component without using f, which must not be touched once its object is
    // destroyed.
    Ref<Fetcher> ref(f);
    f->StartTask(f->Fetch());
    // Let the request reach the server, then take the owner away.
    const auto until = steady_clock::now() + seconds(3);
    while (server().requests("/unfinished.json") == 0 && steady_clock::now() < until) {
        engine.Tick(1.0f / 60);
        std::this_thread::sleep_for(milliseconds(1));
    }
    // Without a request at the server there would be nothing in flight to cancel, and the checks
    // below would pass for the wrong reason.
    ASSERT_EQ(server().requests("/unfinished.json"), 1u);
    EXPECT_EQ(net::HttpTransfersInFlight(), 1u);
    engine.Destroy(obj);
    // Ticks give the engine the chance to carry out the destruction before the reference is
    // checked.
    engine.Tick(1.0f / 60);
    engine.Tick(1.0f / 60);
    EXPECT_FALSE(ref);
    const auto cancelledBy = steady_clock::now();
    EXPECT_TRUE(WaitNoTransfers(0.5)) << "let go well before its own time-out";
    EXPECT_LT(duration<double>(steady_clock::now() - cancelledBy).count(), 0.5);
    // Runs on for a few frames, so that a late delivery into the destroyed component would have a
    // chance to show itself.
    engine.RunFrames(5, 1.0f / 60);
}

TEST_F(HttpTest, CancelEndsTheDownloadAtOnce) {
    server().Misbehave("/mute.json", Rule("silent"));
    auto d = net::HttpGet(at("/mute.json"), net::kDocumentLimits);
    d->Cancel();
    // Checked without waiting: Cancel marks the download done before it returns, while the
    // transfer gets up to a second to wind down.
    EXPECT_TRUE(d->isDone());
    EXPECT_EQ(d->error(), "cancelled");
    EXPECT_TRUE(WaitNoTransfers(1));
}

TEST(PromoServerRules, MisbehavioursAreReadFromTheirSpelling) {
    EXPECT_EQ(Rule("status:404").status, 404);
    // Without a number the interval falls back to 200 ms.
    EXPECT_EQ(Rule("trickle").intervalMs, 200);
    EXPECT_EQ(Rule("trickle:50").intervalMs, 50);
    EXPECT_EQ(Rule("huge:1000").bytes, 1000u);
    // Only the first colon separates name from value, so a value may contain colons itself.
    EXPECT_EQ(Rule("redirect:file:///x").location, "file:///x");
    EXPECT_EQ(Rule("never-end").kind, Misbehaviour::Kind::NeverEnd);
    EXPECT_EQ(Rule("alias:banners/a.png").location, "banners/a.png");
    for (const char* bad : {"status", "status:99", "status:abc", "trickle:0", "huge:", "redirect:", "never-end:5", "explode",
                            "alias:", "alias:../prefs.db", "alias:banners/"}) {
        std::string why;
        EXPECT_FALSE(ParseMisbehaviour(bad, &why)) << bad;
        // The reason must quote the rejected spelling, so that a typing mistake on the command
        // line can be found.
        EXPECT_NE(why.find(bad), std::string::npos) << why;
    }
}
