// The preferences store on a real SQLite file: what survives, what reads as
// the default, and what happens to a file that isn't a store.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "StoreLocks.h"
#include "platform/core/Log.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;
using namespace cv;

// Each test gets its own fresh directory and a store file at one fixed path in it, so opening the
// store twice within a test shows what the first one really left on disk. The stores are opened
// directly; only code that goes through the static Prefs calls needs the global store reset in
// TearDown.
class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-prefs");
    }
    void TearDown() override {
        // Replace the global store before the directory goes, so no installed store still refers
        // to a file that is being deleted.
        Prefs::Install(nullptr);
        fs::remove_all(dir);
    }
    std::string file() const { return (dir / "prefs.db").string(); }
    // Returns null after recording a failure, because a fatal assertion can't be used in a
    // function that returns a value. A test that must stop there needs its own ASSERT_TRUE.
    std::unique_ptr<PrefsStore> open() {
        std::string err;
        auto s = PrefsStore::Open(file(), &err);
        EXPECT_TRUE(s) << err;
        return s;
    }
    fs::path dir;
};

TEST_F(PrefsTest, WritesSurviveACrashedProcess) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string err;
        auto s = PrefsStore::Open(file(), &err);
        // The child leaves through _exit on every path, so it never runs TearDown, which would
        // delete the directory the parent is about to read. The code 3 fails the parent's status
        // check.
        if (!s) _exit(3);
        s->SetInt("GameScore", 1234);
        s->SetFloat("Sensitivity", 0.75f);
        s->SetString("ControlMode", "Accel");
        s->SetInt("GameScore", 1300);
        s.release();  // never closed, never saved: as if the game crashed here
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto s = open();
    EXPECT_EQ(s->GetInt("GameScore"), 1300);
    EXPECT_FLOAT_EQ(s->GetFloat("Sensitivity"), 0.75f);
    EXPECT_EQ(s->GetString("ControlMode"), "Accel");
}

TEST_F(PrefsTest, AKillMidWriteLosesNothingThatWasWritten) {
    // Every write the game made before the kill is in the file, whenever the
    // kill lands (during a commit, during the writer's sync), and the file is
    // whole: nothing is moved aside.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            std::string err;
            auto s = PrefsStore::Open(file(), &err);
            if (!s) _exit(3);
            for (int i = 1;; ++i) {
                s->SetInt("GameScore", i);
                // Fifty keys are reused with lengths from 0 to 299, so rows keep growing and
                // shrinking: i = 299 writes 299 characters to Trail49, and i = 300 writes an empty
                // string to Trail0.
                s->SetString("Trail" + std::to_string(i % 50), std::string(static_cast<size_t>(i % 300), 'x'));
                // The number is sent only after both setters have returned, so whatever the parent
                // reads is a write the store had already accepted.
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
            }
        }
        // With the parent's copy of the write end closed, read returns 0 if the child dies early.
        // Left open, the loop below would wait forever.
        close(fds[1]);
        int last = 0, v = 0;
        // The kill comes after at least 150, 247, 344, 441 and 538 writes, so it lands at a
        // different point each round.
        const int stopAfter = 150 + 97 * round;
        while (last < stopAfter && read(fds[0], &v, sizeof v) == sizeof v) last = v;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer died by the kill, not on its own";
        LogCapture log;
        auto s = open();
        ASSERT_TRUE(s);
        EXPECT_FALSE(log.contains("moved it to"));
        // At least, not equal: the child keeps writing between the parent's last read and the
        // kill.
        EXPECT_GE(s->GetInt("GameScore"), last);
    }
}

TEST_F(PrefsTest, AbsentKeysAndOtherTypesReadAsDefaults) {
    auto s = open();
    s->SetInt("AnInt", 5);
    s->SetFloat("AFloat", 2.5f);
    s->SetString("AString", "x");
    struct Case { const char* key; int i; float f; const char* str; bool has; };
    const Case cases[] = {
        {"Missing", 0, 0.0f, "", false},
        {"AnInt", 5, 0.0f, "", true},     // an int read as float or string is the default
        {"AFloat", 0, 2.5f, "", true},
        {"AString", 0, 0.0f, "x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(s->GetInt(c.key), c.i);
        EXPECT_EQ(s->GetFloat(c.key), c.f);
        EXPECT_EQ(s->GetString(c.key), c.str);
        EXPECT_EQ(s->HasKey(c.key), c.has);
    }
    EXPECT_EQ(s->GetInt("Missing", 7), 7);
    // The stored 2.5 is not converted to 2; a type mismatch returns the caller's default, just as
    // a missing key does.
    EXPECT_EQ(s->GetInt("AFloat", 7), 7);
    // Writing another type replaces the value and its type.
    s->SetString("AnInt", "now text");
    EXPECT_EQ(s->GetInt("AnInt", -1), -1);
    EXPECT_EQ(s->GetString("AnInt"), "now text");
}

TEST_F(PrefsTest, DeleteAllEmptiesTheFileToo) {
    {
        auto s = open();
        s->SetInt("BoughtVehicle0", 1);
        s->SetString("npa", "1");
        s->DeleteAll();
        EXPECT_FALSE(s->HasKey("BoughtVehicle0"));
        // A write made after the erase must outlive it, so the reopened store has to hold this key
        // and neither of the earlier two.
        s->SetInt("After", 1);
    }
    auto s = open();
    EXPECT_FALSE(s->HasKey("BoughtVehicle0"));
    EXPECT_FALSE(s->HasKey("npa"));
    EXPECT_EQ(s->GetInt("After"), 1);
}

TEST_F(PrefsTest, RewritingTheSameValueCostsNoDiskWrite) {
    auto s = open();
    s->SetInt("CurrentVehicle", 3);
    // Counted after the first write, so the hundred repeats must add 0 and the change to 4 exactly
    // 1.
    const auto writes = s->diskWrites();
    for (int i = 0; i < 100; ++i) s->SetInt("CurrentVehicle", 3);
    EXPECT_EQ(s->diskWrites(), writes);
    s->SetInt("CurrentVehicle", 4);
    EXPECT_EQ(s->diskWrites(), writes + 1);
}

TEST_F(PrefsTest, ASyncedWriteIsInTheStoreFileItself) {
    // What a power loss leaves: the main file as last synced, no log beside it.
    auto s = open();
    s->SetInt("GameScore", 4321);
    s->SetString("ControlMode", "Accel");
    ASSERT_TRUE(s->Flush(std::chrono::milliseconds(5000)));
    EXPECT_TRUE(s->durable());
    const fs::path copy = dir / "copy";
    fs::create_directories(copy);
    // The store is still open here. Closing it first could fold the log into the main file and
    // hide a Flush that had not done so.
    fs::copy_file(file(), copy / "prefs.db");
    std::string err;
    auto c = PrefsStore::Open((copy / "prefs.db").string(), &err);
    ASSERT_TRUE(c) << err;
    EXPECT_EQ(c->GetInt("GameScore"), 4321);
    EXPECT_EQ(c->GetString("ControlMode"), "Accel");
}

TEST_F(PrefsTest, KeptWritesLandInTheOrderTheyWereMade) {
    {
        auto s = open();
        s->SetInt("GameScore", 5);
        s->SetInt("BoughtVehicle2", 1);
        // Puts both values in the file before the lock is taken, so the later DeleteAll has saved
        // rows to erase and not just waiting ones.
        ASSERT_TRUE(s->Flush(std::chrono::milliseconds(5000)));
        {
            storelocks::LockHolder other(file(), false);
            s->SetInt("GameScore", 6);
            s->DeleteAll();  // erase, behind a write that is still waiting
            s->SetInt("GameScore", 7);
            s->SetString("npa", "1");
            s->DeleteKey("npa");
            EXPECT_FALSE(s->Flush(std::chrono::milliseconds(250)));
            s->SetInt("CurrentVehicle", 3);  // while the writer holds a failed batch
            EXPECT_TRUE(s->unsaved());
        }
        ASSERT_TRUE(s->Flush(std::chrono::milliseconds(5000)));
    }
    auto s = open();
    // Replayed in order, the erase removes 5, 6 and BoughtVehicle2, then 7 is written, npa comes
    // and goes, and CurrentVehicle is added: two keys. An erase replayed last would also lose the
    // 7.
    EXPECT_EQ(s->size(), 2u);
    EXPECT_EQ(s->GetInt("GameScore"), 7);
    EXPECT_EQ(s->GetInt("CurrentVehicle"), 3);
    EXPECT_FALSE(s->HasKey("BoughtVehicle2"));
    EXPECT_FALSE(s->HasKey("npa"));
}

TEST_F(PrefsTest, AnUnusableDataDirectoryIsAClearError) {
    const fs::path blocker = dir / "not-a-dir";
    // The temporary stream closes at the end of the statement, leaving a regular file where a
    // parent directory is needed. This fails for root too, which permission bits would not stop.
    std::ofstream(blocker) << "file";
    std::string err;
    LogCapture log;
    EXPECT_FALSE(Prefs::OpenInDataDir((blocker / "corvadine").string(), &err));
    EXPECT_NE(err.find("data directory"), std::string::npos) << err;
}

TEST(PrefsColor, StoredFormIsByteExact) {
    EXPECT_EQ(Prefs::EncodeColor(Color(1, 0.5f, 0.25f, 0.2f)), "AAAAgD8AAAA/AACAPs3MTD4=");
    EXPECT_EQ(Prefs::EncodeColor(Color(0.8f, 0.8f, 0.8f, 0.2f)), "AM3MTD/NzEw/zcxMP83MTD4=");
    // One tag byte and four 4-byte floats make 17 bytes, which Base64 pads to 24 characters.
    EXPECT_EQ(Prefs::EncodeColor(Color(1, 1, 1, 1)).size(), 24u);
    const Color c = Prefs::DecodeColor("AAAAgD8AAAA/AACAPs3MTD4=");
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 0.25f);
    EXPECT_EQ(c.a, 0.2f);
    // Values outside 0..1 round-trip unchanged.
    const Color wide = Prefs::DecodeColor(Prefs::EncodeColor(Color(1.1f, -0.5f, 3, 0)));
    EXPECT_EQ(wide.r, 1.1f);
    EXPECT_EQ(wide.g, -0.5f);
}

TEST(PrefsColor, MalformedStoredFormsReadAsClear) {
    const struct { const char* text; const char* why; } bad[] = {
        {"AAAAgD8AAAA/AACAPg==", "13 bytes: three floats"},
        {"AQAAgD8AAAA/AACAPs3MTD4=", "tag byte not 0"},
        {"", "absent"},
        {"not base64 at all!", "not Base64"},
        {"AAAAgD8AAAA/AACAPs3MTD", "cut short"},
    };
    // A damaged value gives the same colour as an absent key, so callers have no separate error to
    // handle.
    for (auto& b : bad) EXPECT_EQ(Prefs::DecodeColor(b.text), Color::Clear()) << b.why;
    // Five floats pass both tests; the first four are the colour.
    const Color five = Prefs::DecodeColor("AM3MzD3NzEw+mpmZPs3MzD4AAAA/");
    EXPECT_FLOAT_EQ(five.r, 0.1f);
    EXPECT_FLOAT_EQ(five.a, 0.4f);
}

TEST(PrefsColor, SetAndGetThroughTheStore) {
    Prefs::Install(nullptr);  // an in-memory store
    Prefs::SetColor("VehicleWheelsColor12", Color(0.2f, 0.4f, 0.6f, 1));
    // A colour is kept as an ordinary string entry, so GetString returns its encoded form.
    EXPECT_EQ(Prefs::GetString("VehicleWheelsColor12").size(), 24u);
    EXPECT_EQ(Prefs::GetColor("VehicleWheelsColor12"), Color(0.2f, 0.4f, 0.6f, 1));
    EXPECT_EQ(Prefs::GetColor("VehicleWheelsColor13"), Color::Clear());
    // These tests have no fixture to clean up, so the colour is dropped here before another test
    // can see it.
    Prefs::Install(nullptr);
}
