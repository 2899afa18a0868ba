// A folder of the data directory: plain names only, never through a link,
// whole-file writes, and nothing ever made outside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestDirs.h"
#include "platform/core/Background.h"
#include "platform/files/DataFolder.h"

namespace fs = std::filesystem;
using namespace cv::files;
using namespace std::chrono_literals;

namespace {

// Checks the plain-name rule, the folder's file calls and the background job runner. The fixture
// opens a folder "cache" inside a data directory and puts a file beside that directory. The folder
// cases call through that one handle, then look at the disk themselves with ReadAll and Tree, so a
// wrong answer from the class cannot vouch for itself. The last case touches no files: it steers
// jobs with atomics and polls for progress up to a deadline.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every entry below root, as paths relative to it.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.insert(fs::relative(it->path(), root).generic_string());
    return out;
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-files");
        data = dir / "data";
        std::string why;
        folder = DataFolder::Open(data.string(), "cache", &why);
        ASSERT_TRUE(folder) << why;
        std::ofstream(dir / "outside.txt") << "not yours";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, data;
    std::shared_ptr<DataFolder> folder;
};

}  // namespace

TEST(PlainFileNames, OnlyNamesThatStayInsideTheirFolder) {
    for (const char* ok : {"racer_17.png", "a", "A-b_c.d+e~f", "x.tar.gz", "img-0123abcd_0", "racer_-5.png"})
        EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    // The explicit length keeps the NUL: built from the bare literal, the string would end there
    // and become "a", which is an accepted name.
    const std::string nul("a\0b", 3);
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"), std::string("a\\b"),
          std::string(".hidden"), std::string("-rf"), std::string("a..b"), std::string("name."), std::string("%2e%2e"),
          std::string("a%2fb"), std::string("a b"), std::string("tab\there"), std::string("line\n"), nul,
          std::string("caf\xc3\xa9"), std::string("x?y"), std::string("x:y"), std::string("*"), std::string(201, 'a')})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    // 200 characters pass and the 201 in the list above fail, which pins the length limit from
    // both sides.
    EXPECT_TRUE(IsPlainFileName(std::string(200, 'a')));
}

TEST_F(DataFolderTest, WritesAreWholeAndReadsGiveBackTheBytes) {
    EXPECT_EQ(folder->path(), data.string() + "/cache");
    EXPECT_TRUE(fs::is_directory(data / "cache"));
    // Seventeen bytes with a NUL as the fifth: a write or read that treated them as a C string
    // would stop after four.
    const std::string bytes("\x89PNG\0\x01\x02 all of it", 17);
    std::string why, got;
    ASSERT_TRUE(folder->Write("racer_1.png", bytes, &why)) << why;
    EXPECT_TRUE(folder->IsFile("racer_1.png"));
    ASSERT_TRUE(folder->Read("racer_1.png", 1 << 20, got, &why)) << why;
    EXPECT_EQ(got, bytes);
    // Replaced whole, and no temporary name left behind.
    ASSERT_TRUE(folder->Write("racer_1.png", "short", &why)) << why;
    EXPECT_EQ(ReadAll(data / "cache" / "racer_1.png"), "short");
    EXPECT_EQ(Tree(data), (std::set<std::string>{"cache", "cache/racer_1.png"}));
    EXPECT_FALSE(folder->Read("racer_1.png", 4, got, &why));
    EXPECT_NE(why.find("larger than 4 bytes"), std::string::npos) << why;
    EXPECT_FALSE(folder->Read("missing_1.png", 100, got, &why));

    // Times: set, listed, and the kinds of what is there.
    const auto when = Clock::time_point(std::chrono::seconds(1'600'000'000));
    // A whole number of seconds, so the exact comparison below does not depend on how finely the
    // file system stores times.
    ASSERT_TRUE(folder->SetModified("racer_1.png", when, &why)) << why;
    fs::create_directory(data / "cache" / "sub");
    std::vector<Entry> entries;
    ASSERT_TRUE(folder->List(entries, &why)) << why;
    ASSERT_EQ(entries.size(), 2u);
    for (const Entry& e : entries) {
        if (e.name == "racer_1.png") {
            EXPECT_EQ(e.kind, EntryKind::File);
            EXPECT_EQ(e.modified, when);
            EXPECT_EQ(e.size, 5u);
        } else {
            EXPECT_EQ(e.name, "sub");
            EXPECT_EQ(e.kind, EntryKind::Folder);
        }
    }
    ASSERT_TRUE(folder->Remove("racer_1.png", &why)) << why;
    EXPECT_TRUE(folder->Remove("racer_1.png", &why)) << "gone already counts as removed";
    EXPECT_FALSE(folder->Remove("sub", &why)) << "a folder is not deleted";
    EXPECT_TRUE(fs::is_directory(data / "cache" / "sub"));
}

TEST_F(DataFolderTest, NamesThatAreNotPlainAreRefusedByEveryCallAndTouchNothing) {
    // Taken from dir, not data: "../../x" resolved from cache would land beside data, where a
    // snapshot of data alone would miss it.
    const auto before = Tree(dir);
    for (const std::string& bad : {std::string("../outside.txt"), std::string("../../x"), std::string("/tmp/x"),
                                   std::string(".hidden"), std::string("sub/x"), std::string("a\0b", 3), std::string()}) {
        SCOPED_TRACE(bad);
        std::string why, got;
        EXPECT_FALSE(folder->Write(bad, "x", &why));
        EXPECT_NE(why.find("not a plain file name"), std::string::npos) << why;
        EXPECT_FALSE(folder->Read(bad, 100, got, &why));
        EXPECT_FALSE(folder->IsFile(bad));
        EXPECT_FALSE(folder->SetModified(bad, Now(), &why));
        EXPECT_FALSE(folder->Remove(bad, &why));
    }
    EXPECT_EQ(Tree(dir), before);
    EXPECT_EQ(ReadAll(dir / "outside.txt"), "not yours");
    std::string why;
    EXPECT_FALSE(DataFolder::Open(data.string(), "../escape", &why));
    EXPECT_FALSE(DataFolder::Open("", "cache", &why));
}

TEST_F(DataFolderTest, LinksArePassedByAndLeftAlone) {
    // The target exists and is readable, so a call that followed the link would succeed; the
    // refusals below come from the link itself.
    const fs::path target = dir / "outside.txt";
    const fs::path link = data / "cache" / "racer_1.png";
    fs::create_symlink(target, link);
    struct stat before{};
    ::stat(target.c_str(), &before);
    std::string why, got;
    EXPECT_FALSE(folder->IsFile("racer_1.png"));
    EXPECT_FALSE(folder->Read("racer_1.png", 100, got, &why));
    EXPECT_NE(why.find("is a link"), std::string::npos) << why;
    EXPECT_FALSE(folder->Write("racer_1.png", "through the link?", &why));
    EXPECT_NE(why.find("left alone"), std::string::npos) << why;
    // 1000 seconds after the epoch is far from the target's recent time, so a change made through
    // the link would show even though only whole seconds are compared below.
    EXPECT_FALSE(folder->SetModified("racer_1.png", Clock::time_point(std::chrono::seconds(1000)), &why));
    EXPECT_FALSE(folder->Remove("racer_1.png", &why));
    std::vector<Entry> entries;
    ASSERT_TRUE(folder->List(entries, &why));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, EntryKind::Link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(target), "not yours");
    struct stat after{};
    ::stat(target.c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // A pipe of a cache name is not waited on.
    ASSERT_EQ(::mkfifo((data / "cache" / "pipe_1.png").c_str(), 0600), 0);
    // Nothing holds the write end, so an ordinary blocking open for reading would hang the case
    // instead of failing it.
    EXPECT_FALSE(folder->Read("pipe_1.png", 100, got, &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;

    // The folder itself may not be a link: another one in its place is refused.
    fs::create_directory(dir / "elsewhere");
    // The link leads to a real directory, so a check that followed it would be satisfied; that
    // directory must also still be empty at the end.
    fs::create_directory_symlink(dir / "elsewhere", data / "linked");
    EXPECT_FALSE(DataFolder::Open(data.string(), "linked", &why));
    EXPECT_NE(why.find("not a folder"), std::string::npos) << why;
    std::ofstream(data / "plainfile") << "x";
    EXPECT_FALSE(DataFolder::Open(data.string(), "plainfile", &why));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(DataFolderTest, WhatACrashLeavesOfAWriteIsKnownByItsName) {
    EXPECT_EQ(PartialWriteOf(".racer_1.png.part-0a1b2c3d"), "racer_1.png");
    // The near misses in turn: a plain name, seven digits, capital hex digits, no leading dot, an
    // empty base name, and a base name with a slash.
    for (const char* other : {"racer_1.png", ".racer_1.png.part-0a1b2c3", ".racer_1.png.part-0A1B2C3D", "racer_1.png.part-0a1b2c3d",
                              "..part-0a1b2c3d", ".a/b.part-0a1b2c3d"})
        EXPECT_FALSE(PartialWriteOf(other)) << other;
    // Remove refuses other names with a leading dot, such as ".hidden"; this form is the
    // exception, so a leftover can be cleared through the same call.
    std::ofstream(data / "cache" / ".racer_1.png.part-0a1b2c3d") << "half";
    std::string why;
    EXPECT_TRUE(folder->Remove(".racer_1.png.part-0a1b2c3d", &why)) << why;
    EXPECT_TRUE(fs::is_empty(data / "cache"));
}

TEST(BackgroundJobs, ResultsArriveOnceDoneAndWorkNobodyWaitsForIsSkipped) {
    auto job = cv::RunInBackground([] {
        std::this_thread::sleep_for(5ms);
        return std::string("done");
    });
    // One deadline serves every wait in this case, so a stuck job ends in a failed check, not an
    // endless loop.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!job->isDone() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(job->isDone());
    ASSERT_NE(job->result(), nullptr);
    EXPECT_EQ(*job->result(), "done");

    // With every thread held up by slow jobs, a released one never runs.
    std::atomic<bool> ran{false}, release{false};
    // Counts the slow jobs that are really running. The next job is queued only after all of them
    // hold a thread; otherwise it could find an idle one and run before it is released.
    std::atomic<size_t> started{0};
    std::vector<std::shared_ptr<cv::BackgroundJob<int>>> slow;
    for (size_t i = 0; i < cv::kBackgroundThreads; ++i)
        slow.push_back(cv::RunInBackground([&] {
            ++started;
            while (!release) std::this_thread::sleep_for(1ms);
            return 1;
        }));
    while (started < cv::kBackgroundThreads && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    // Resetting the returned pointer drops the caller's only handle while the job is still queued
    // behind the slow ones.
    cv::RunInBackground([&] {
        ran = true;
        return 2;
    }).reset();
    // Must come before the wait for the pending count, since the slow jobs spin until they see it.
    release = true;
    while (cv::BackgroundJobsPending() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(cv::BackgroundJobsPending(), 0u);
    // Looked at after the pending count has reached zero, so a job that is merely late is not
    // mistaken for a skipped one.
    EXPECT_FALSE(ran);
    for (auto& j : slow) EXPECT_EQ(*j->result(), 1);

    // The return type is spelled out because a lambda that only throws would deduce void. The
    // exception is expected to surface as a null result.
    auto throws = cv::RunInBackground([]() -> int { throw std::runtime_error("no"); });
    while (!throws->isDone() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(throws->result(), nullptr);
}
