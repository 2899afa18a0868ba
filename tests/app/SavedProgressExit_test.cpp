// What the executable says and how it ends when the preferences store is in
// the way: a store it can't open ends the run before it starts (3), a run
// whose progress could not be written ends with 5 after telling the player.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "StoreLocks.h"
#include "TestDirs.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;

namespace {
class StoreInTheWay : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-exit");
        data = dir / "data";
        fs::create_directories(data);
        std::string err;
        auto store = cv::PrefsStore::Open((data / "prefs.db").string(), &err);
        ASSERT_TRUE(store) << err;
        store->SetInt("GameScore", 77);
    }
    void TearDown() override { fs::remove_all(dir); }
    int run(const std::string& args) {
        const std::string cmd = std::string(CORVADINE_EXE) + " --headless --data-dir " + data.string() + " " + args + " > " +
                                (dir / "out.txt").string() + " 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const {
        std::ifstream in(dir / "out.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string bytes() const {
        std::ifstream in(data / "prefs.db", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int storedCoins() const {
        std::string err;
        auto s = cv::PrefsStore::Open((data / "prefs.db").string(), &err);
        return s ? s->GetInt("GameScore", -1) : -1;
    }
    fs::path dir, data;
};
}  // namespace

TEST_F(StoreInTheWay, AStoreLockedAtStartEndsTheRunWithThreeAndLeavesTheFile) {
    const std::string before = bytes();
    {
        storelocks::LockingProcess other(data / "prefs.db", true);
        ASSERT_GT(other.pid, 0);
        EXPECT_EQ(run("--scene 1 --frames 5"), 3);
    }
    EXPECT_NE(output().find("cannot open the preferences store"), std::string::npos) << output();
    EXPECT_NE(output().find("in use by another program"), std::string::npos) << output();
    EXPECT_EQ(bytes(), before);
    for (auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
    EXPECT_EQ(storedCoins(), 77);
}

TEST_F(StoreInTheWay, ARunThatCouldNotSaveEndsWithFiveAfterTellingThePlayer) {
    {
        // Readable but never writable for the whole run: the menu's first-run
        // settings can't be stored.
        storelocks::LockingProcess other(data / "prefs.db", false);
        ASSERT_GT(other.pid, 0);
        EXPECT_EQ(run("--scene 1 --frames 30"), 5);
    }
    const std::string out = output();
    EXPECT_NE(out.find("Notice: Progress cannot be saved: the file is in use by another program."), std::string::npos) << out;
    EXPECT_NE(out.find("progress from this run could not be saved"), std::string::npos) << out;
    EXPECT_EQ(storedCoins(), 77) << "what was saved before is all there";
    // With the lock gone the same run saves and ends normally.
    EXPECT_EQ(run("--scene 1 --frames 30"), 0) << output();
    EXPECT_EQ(storedCoins(), 77);
}
