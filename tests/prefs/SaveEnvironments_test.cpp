// The store in the places where saving goes wrong: locked by another program,
// read-only, no permission, a full disk, a file-size limit, and files that are
// not stores at all. What matters is what the player keeps: nothing they had
// is hidden or moved away unless the file really isn't a store, and nothing
// they did in play is lost while the game runs.
//
// Each case runs in a child process so that it can become an unprivileged
// user, get a private small disk or a size limit without touching the test
// runner. As root a tmpfs fills up for real; otherwise a file-size limit
// stands in for the full disk.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "StoreLocks.h"
#include "TestDirs.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Notices.h"
#include "platform/media/Media.h"
#include "platform/media/UIModule.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SaveWatch.h"

namespace fs = std::filesystem;
using namespace cv;
using std::chrono::milliseconds;
using storelocks::LockHolder;
using storelocks::LockingProcess;

namespace {

constexpr uid_t kNobody = 65534;

// What a child reports: "name: value" lines.
using Report = std::map<std::string, std::string>;

Report runChild(const std::function<void(Report&)>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {{"error", "pipe"}};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Report r;
        body(r);
        std::string out;
        for (auto& [k, v] : r) out += k + "\x1f" + v + "\x1e";
        ssize_t off = 0;
        while (off < static_cast<ssize_t>(out.size())) {
            const ssize_t n = write(fds[1], out.data() + off, out.size() - off);
            if (n <= 0) break;
            off += n;
        }
        _exit(0);
    }
    close(fds[1]);
    std::string in;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) in.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Report r;
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t sep = in.find('\x1f', pos), end = in.find('\x1e', pos);
        if (sep == std::string::npos || end == std::string::npos) break;
        r[in.substr(pos, sep - pos)] = in.substr(sep + 1, end - sep - 1);
        pos = end + 1;
    }
    r["status"] = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status));
    return r;
}

bool isRoot() { return geteuid() == 0; }

// Root passes every permission check, so permission cases run as nobody.
void becomeNobody() {
    if (!isRoot()) return;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(90);
}

// A private mount table with a small tmpfs over dir; false when not allowed.
bool smallDisk(const fs::path& dir, const char* size) {
    if (!isRoot()) return false;
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string opts = std::string("size=") + size;
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

// Writes a filler file until the disk says no.
void fillDisk(const fs::path& dir) {
    std::ofstream out(dir / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size())) out.flush();
}

void limitFileSize(rlim_t bytes) {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
}
void liftFileSizeLimit() {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_FSIZE, &r);
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int asideCount(const fs::path& dir) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".corrupt-") != std::string::npos && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos && name.find("-journal") == std::string::npos)
            ++n;
    }
    return n;
}

void seedStore(const fs::path& file, int coins) {
    std::string err;
    auto s = PrefsStore::Open(file.string(), &err);
    ASSERT_TRUE(s) << err;
    s->SetInt("GameScore", coins);
    s->SetInt("BoughtVehicle3", 1);
    s->SetString("ControlMode", "Accel");
}

int storedCoins(const fs::path& file) {
    std::string err;
    auto s = PrefsStore::Open(file.string(), &err);
    EXPECT_TRUE(s) << err;
    return s ? s->GetInt("GameScore", -1) : -1;
}

class SaveEnvironments : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-save-env");
        fs::permissions(dir, fs::perms::all);  // nobody reaches it too
        file = dir / "prefs.db";
    }
    void TearDown() override {
        Prefs::Install(nullptr);
        std::error_code ec;
        fs::permissions(dir, fs::perms::all, ec);
        fs::remove_all(dir, ec);
    }
    void giveToNobody() {
        if (!isRoot()) return;
        for (auto& e : fs::directory_iterator(dir)) (void)chown(e.path().c_str(), kNobody, kNobody);
        (void)chown(dir.c_str(), kNobody, kNobody);
    }
    fs::path dir, file;
};

}  // namespace

// At start: the store can't be opened for a reason that is not the file's
// fault. The game must stop with the reason (the executable exits 3) and the
// file must stay exactly where and as it was.
TEST_F(SaveEnvironments, AStoreThatCantBeOpenedAtStartIsLeftAlone) {
    struct Case {
        const char* name;
        const char* reason;                                 // in the error
        std::function<void(const fs::path& dir)> prepare;   // in the test runner, after seeding
        std::function<void(const fs::path& dir)> inChild;   // just before the open
    };
    const fs::path d = dir;
    const Case cases[] = {
        {"read-only file", "read-only", [](const fs::path& dir) { fs::permissions(dir / "prefs.db", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
         [](const fs::path&) { becomeNobody(); }},
        {"read-only directory", "", [](const fs::path& dir) {
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
         },
         [](const fs::path&) { becomeNobody(); }},
        {"permission denied", "permission denied", [](const fs::path& dir) { fs::permissions(dir / "prefs.db", fs::perms::none); },
         [](const fs::path&) { becomeNobody(); }},
        {"locked by another connection", "in use by another program", nullptr,
         [](const fs::path& dir) { new LockHolder(dir / "prefs.db", true); }},  // held until the child ends
        {"file-size limit", "size limit", nullptr, [](const fs::path&) { limitFileSize(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::all);
        seedStore(file, 1234);
        giveToNobody();
        const std::string before = bytesOf(file);
        if (c.prepare) c.prepare(dir);
        const Report r = runChild([&](Report& out) {
            if (c.inChild) c.inChild(d);
            std::string err;
            auto s = PrefsStore::Open((d / "prefs.db").string(), &err);
            out["opened"] = s ? "yes" : "no";
            out["error"] = err;
        });
        fs::permissions(dir, fs::perms::all);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(r.at("status"), "exit 0");
        EXPECT_EQ(r.at("opened"), "no");
        EXPECT_NE(r.at("error").find("cannot open the preferences store"), std::string::npos) << r.at("error");
        EXPECT_NE(r.at("error").find(c.reason), std::string::npos) << r.at("error");
        EXPECT_EQ(bytesOf(file), before) << "the player's file is untouched";
        EXPECT_EQ(asideCount(dir), 0) << "nothing is moved aside";
        EXPECT_EQ(storedCoins(file), 1234) << "the coins are there once the cause is gone";
    }
}

TEST_F(SaveEnvironments, AStoreLockedByAnotherProcessAtStartIsLeftAlone) {
    seedStore(file, 1234);
    const std::string before = bytesOf(file);
    {
        LockingProcess other(file, true);
        ASSERT_GT(other.pid, 0);
        std::string err;
        EXPECT_FALSE(PrefsStore::Open(file.string(), &err));
        EXPECT_NE(err.find("in use by another program"), std::string::npos) << err;
    }
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_EQ(asideCount(dir), 0);
    EXPECT_EQ(storedCoins(file), 1234);
}

TEST_F(SaveEnvironments, AFullDiskAtStartHidesNothingOnceSpaceIsFreed) {
    const fs::path d = dir;
    const Report r = runChild([&](Report& out) {
        if (!smallDisk(d, "256k")) {
            out["skipped"] = "no private tmpfs (needs root)";
            return;
        }
        seedStore(d / "prefs.db", 1234);  // closed: the log and index files are gone
        fillDisk(d);
        std::string err;
        out["opened"] = PrefsStore::Open((d / "prefs.db").string(), &err) ? "yes" : "no";
        out["error"] = err;
        out["asides"] = std::to_string(asideCount(d));
        // A first run on a full disk leaves no empty store behind.
        fs::rename(d / "prefs.db", d / "kept.db");
        out["fresh opened"] = PrefsStore::Open((d / "prefs.db").string(), &err) ? "yes" : "no";
        out["fresh left a file"] = fs::exists(d / "prefs.db") ? "yes" : "no";
        fs::rename(d / "kept.db", d / "prefs.db");
        fs::remove(d / "filler");
        std::string err2;
        auto s = PrefsStore::Open((d / "prefs.db").string(), &err2);
        out["coins after freeing"] = s ? std::to_string(s->GetInt("GameScore", -1)) : err2;
    });
    if (r.count("skipped")) GTEST_SKIP() << r.at("skipped");
    EXPECT_EQ(r.at("status"), "exit 0");
    EXPECT_EQ(r.at("opened"), "no");
    EXPECT_NE(r.at("error").find("disk is full"), std::string::npos) << r.at("error");
    EXPECT_EQ(r.at("asides"), "0");
    EXPECT_EQ(r.at("fresh opened"), "no");
    EXPECT_EQ(r.at("fresh left a file"), "no");
    EXPECT_EQ(r.at("coins after freeing"), "1234");
}

// During play: the store opened fine, then writing stops working. The game
// must read what the player did, not freeze, say it is unsaved, and save it
// all once the cause is gone.
TEST_F(SaveEnvironments, WritesThatFailDuringPlayAreKeptAndLandLater) {
    struct Case {
        const char* name;
        const char* reason;
        // Breaks writing in the child; returns the way to mend it, or nullptr
        // when this machine can't set the case up.
        std::function<std::function<void()>(const fs::path& dir, PrefsStore& s)> breakIt;
    };
    const Case cases[] = {
        {"locked by another connection", "in use by another program",
         [](const fs::path& dir, PrefsStore&) -> std::function<void()> {
             auto* h = new LockHolder(dir / "prefs.db", false);
             return [h] { delete h; };
         }},
        {"file-size limit", "size limit",
         [](const fs::path&, PrefsStore&) -> std::function<void()> {
             limitFileSize(1);
             return [] { liftFileSizeLimit(); };
         }},
        {"full disk", "disk is full",
         [](const fs::path& dir, PrefsStore&) -> std::function<void()> {
             fillDisk(dir);
             return [dir] { fs::remove(dir / "filler"); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path d = dir;
        const bool disk = std::string(c.name) == "full disk";
        const Report r = runChild([&](Report& out) {
            if (disk && !smallDisk(d, "1m")) {
                out["skipped"] = "no private tmpfs (needs root)";
                return;
            }
            std::string err;
            auto s = PrefsStore::Open((d / "prefs.db").string(), &err);
            if (!s) {
                out["error"] = err;
                return;
            }
            s->SetInt("GameScore", 100);
            s->SetInt("CurrentVehicle", 2);
            s->Flush(milliseconds(2000));
            auto mend = c.breakIt(d, *s);
            // A big value first: it can't fit in the space the log already has.
            s->SetString("Blob", std::string(300 * 1024, 'b'));
            s->SetInt("GameScore", 2500);
            s->SetInt("BoughtVehicle4", 1);
            s->DeleteKey("CurrentVehicle");
            s->SetString("ControlMode", "Accel");
            auto view = [](const PrefsStore& p) {
                return std::to_string(p.GetInt("GameScore")) + " " + std::to_string(p.GetInt("BoughtVehicle4")) + " " +
                       p.GetString("ControlMode") + " " + (p.HasKey("CurrentVehicle") ? "vehicle" : "-") + " " +
                       std::to_string(p.GetString("Blob").size());
            };
            out["reads"] = view(*s);
            out["unsaved"] = s->unsaved() ? "yes" : "no";
            out["flush while broken"] = s->Flush(milliseconds(300)) ? "saved" : "not saved";
            out["why"] = s->writeError();
            mend();
            out["flush once mended"] = s->Flush(milliseconds(5000)) ? "saved" : "not saved";
            out["unsaved after"] = s->unsaved() ? "yes" : "no";
            out["why after"] = s->writeError();
            s.reset();
            auto again = PrefsStore::Open((d / "prefs.db").string(), &err);
            out["kept"] = again ? view(*again) : err;
        });
        if (r.count("skipped")) {
            std::printf("[ skipped  ] %s: %s\n", c.name, r.at("skipped").c_str());
            continue;
        }
        ASSERT_EQ(r.at("status"), "exit 0") << "a size limit is a write error, not a crash";
        ASSERT_FALSE(r.count("error")) << r.at("error");
        EXPECT_EQ(r.at("reads"), "2500 1 Accel - 307200") << "the game reads what the player did";
        EXPECT_EQ(r.at("unsaved"), "yes");
        EXPECT_EQ(r.at("flush while broken"), "not saved");
        EXPECT_NE(r.at("why").find(c.reason), std::string::npos) << r.at("why");
        EXPECT_EQ(r.at("flush once mended"), "saved");
        EXPECT_EQ(r.at("unsaved after"), "no");
        EXPECT_EQ(r.at("why after"), "");
        EXPECT_EQ(r.at("kept"), "2500 1 Accel - 307200") << "everything lands, in order";
    }
}

// Only a file that is not a store is moved aside, each under its own name.
TEST_F(SaveEnvironments, FilesThatAreNotStoresAreMovedAsideUnderNamesThatNeverCollide) {
    auto sqliteFile = [&](const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    auto damagedPages = [&] {
        {
            std::string err;
            auto s = PrefsStore::Open(file.string(), &err);
            for (int i = 0; i < 400; ++i) s->SetString("Key" + std::to_string(i), std::string(40, 'v'));
        }
        // Every page header but the first: the tree no longer makes sense.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        for (uintmax_t at = 4096; at + 64 <= fs::file_size(file); at += 4096) {
            f.seekp(static_cast<std::streamoff>(at));
            f << std::string(64, '\x5a');
        }
    };
    const struct { const char* name; std::function<void()> make; } cases[] = {
        {"not a database", [&] { std::ofstream(file, std::ios::binary) << std::string(4096, 'Z'); }},
        {"cut short", [&] {
             seedStore(file, 5);
             fs::resize_file(file, 1000);
         }},
        {"damaged pages", damagedPages},
        {"another program's tables", [&] { sqliteFile("CREATE TABLE scores (name TEXT, points INTEGER); INSERT INTO scores VALUES ('a', 1);"); }},
        {"a prefs table of another shape", [&] { sqliteFile("CREATE TABLE prefs (name TEXT, setting TEXT);"); }},
    };
    std::vector<std::string> originals;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        c.make();
        originals.push_back(bytesOf(file));
        LogCapture log;
        std::string err;
        auto s = PrefsStore::Open(file.string(), &err);
        ASSERT_TRUE(s) << err;
        EXPECT_EQ(s->size(), 0u);
        EXPECT_TRUE(log.contains("moved it to")) << "the player's file is never silently destroyed";
        s->SetInt("GameScore", 10);
        s.reset();
        EXPECT_EQ(storedCoins(file), 10) << "the fresh store works";
    }
    // All in the same second or so: every one kept, none overwritten.
    std::vector<std::string> kept;
    for (auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".corrupt-") != std::string::npos && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos && name.find("-journal") == std::string::npos)
            kept.push_back(bytesOf(e.path()));
    }
    ASSERT_EQ(kept.size(), originals.size());
    for (auto& o : originals) EXPECT_NE(std::find(kept.begin(), kept.end(), o), kept.end()) << "a copy is missing";
}

// The player is told once on screen; headless the notice is recorded and
// logged, and the log says when saving works again.
TEST_F(SaveEnvironments, ThePlayerIsToldOnceOnScreenThatProgressCantBeSaved) {
    std::string err;
    ASSERT_TRUE(testdirs::InstallPrefs(dir, &err)) << err;
    Prefs::SetInt("GameScore", 10);
    Engine engine;
    ASSERT_TRUE(InstallMedia(engine, MediaConfig{}));
    engine.AddModule(std::make_unique<SaveWatch>());
    LogCapture log;
    engine.RunFrames(3, 1 / 60.0f);
    EXPECT_TRUE(Notices::Shown().empty());
    {
        LockHolder other(file, false);
        for (int i = 0; i < 120; ++i) {
            Prefs::SetInt("GameScore", 11 + i);
            engine.Tick(1 / 60.0f);
        }
        EXPECT_EQ(Prefs::GetInt("GameScore"), 130);
        ASSERT_EQ(Notices::Shown().size(), 1u);
        EXPECT_EQ(Notices::Shown()[0].text,
                  "Progress cannot be saved: the file is in use by another program. Keep playing; the game keeps trying.");
        EXPECT_EQ(log.count("Notice: Progress cannot be saved"), 1);
        EXPECT_EQ(log.count("Preferences: cannot save to"), 1);
        bool drawn = false;
        for (auto& it : engine.GetModule<UIModule>()->drawList()) drawn = drawn || it.text == Notices::Shown()[0].text;
        EXPECT_TRUE(drawn) << "drawn above the scene";
    }
    ASSERT_TRUE(Prefs::Current()->Flush(milliseconds(3000)));
    engine.RunFrames(2, 1 / 60.0f);
    EXPECT_TRUE(log.contains("Preferences: saved again"));
    engine.RunFor(10, 1 / 30.0f);
    EXPECT_EQ(Notices::Current(), nullptr) << "it goes after a few seconds";
    for (auto& it : engine.GetModule<UIModule>()->drawList()) EXPECT_NE(it.text, Notices::Shown()[0].text);
    Prefs::Install(nullptr);
    EXPECT_EQ(storedCoins(file), 130);
}
