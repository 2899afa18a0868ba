// The desktop's Java side: the installed-apps file of the data directory as
// the package lists, the window's density, toasts, and the calls it has no
// method for; and what a machine without Java answers.
#include <gtest/gtest.h>

#include <fstream>

#include "TestDirs.h"
#include "platform/android/DesktopJava.h"
#include "platform/android/JavaInterop.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Display.h"
#include "platform/media/Media.h"
#include "platform/media/Toast.h"

using namespace cv;
using namespace cv::android;

namespace {

// The one class name DesktopJava is built with here, and so the one lookup that succeeds in these
// cases.
constexpr const char* kHelper = "org.example.game.Helper";

class DesktopJavaTest : public ::testing::Test {
protected:
    // DesktopJava gets nothing but the class name, so the data directory can reach it only through
    // the engine made here. The folder starts empty: until a case calls Write there is no list
    // file. The class and activity references are fetched once because nearly every call needs
    // them.
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-desktopjava");
        engine = std::make_unique<Engine>();
        engine->dataDir = dir.string();
        InstallMedia(*engine, {});
        java = std::make_unique<DesktopJava>(kHelper);
        cls = java->FindClass(kHelper);
        activity = java->CurrentActivity();
    }
    void TearDown() override {
        // The engine goes before the folder it was pointed at is deleted; java and its references
        // outlive both until the fixture itself is destroyed.
        engine.reset();
        std::filesystem::remove_all(dir);
    }
    // Replaces the whole file, and the temporary stream closes at the end of the statement, so the
    // next List sees complete text. Binary mode keeps the \r\n endings as written.
    void Write(const std::string& text) { std::ofstream(dir / DesktopJava::kInstalledAppsFile, std::ios::binary) << text; }
    // Two kinds of "nothing" stay apart here: nullopt means no method matched the call, an empty
    // text means the method ran and found no package.
    std::optional<std::string> List(const std::string& prefix) {
        return java->CallStaticText(cls, "GetPackageList", {activity, prefix});
    }

    std::filesystem::path dir;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<DesktopJava> java;
    JavaRef cls, activity;
};

TEST_F(DesktopJavaTest, OnlyTheHelperClassIsFoundAndTheThreadAlwaysAttaches) {
    EXPECT_TRUE(cls);
    EXPECT_TRUE(activity);
    EXPECT_GE(java->AttachCurrentThread(), 0);
    EXPECT_EQ(java->FindClass(kHelper), cls) << "the same class every time";
    EXPECT_FALSE(java->FindClass("org.example.game.Other"));
    EXPECT_FALSE(java->FindClass(""));
    LogCapture log;
    // Arguments are right in both calls, so only the class can cause the refusal: first an empty
    // reference from a failed lookup, then a fresh reference that is not the helper's.
    EXPECT_EQ(java->CallStaticText(java->FindClass("x"), "GetPackageList", {activity, std::string("com.")}), std::nullopt);
    EXPECT_EQ(java->CallStaticInt(JavaRef::New(), "GetDensity", {activity}), std::nullopt) << "another class's reference";
}

TEST_F(DesktopJavaTest, PackageListsComeFromTheDataDirectorysFile) {
    EXPECT_EQ(List("com.drunwick."), std::string()) << "no file: nothing is installed";
    // One input for all the line handling: a comment, blanks around a name, CR LF and LF ends, an
    // empty line, and a last name with no line end.
    Write("# installed on this machine\n"
          "com.drunwick.alpha\n"
          "   com.kelvora.beta  \r\n"
          "\n"
          "com.drunwick.gamma\r\n"
          "org.other.delta\n"
          "com.drunwick.last");
    // A comma follows every name, the last one too, and names keep the file's order.
    EXPECT_EQ(List("com.drunwick."), "com.drunwick.alpha,com.drunwick.gamma,com.drunwick.last,");
    EXPECT_EQ(List("com.kelvora."), "com.kelvora.beta,");
    EXPECT_EQ(List("net.none."), "");
    EXPECT_EQ(List(""), "com.drunwick.alpha,com.kelvora.beta,com.drunwick.gamma,org.other.delta,com.drunwick.last,");
    Write("com.drunwick.changed\n");
    EXPECT_EQ(List("com.drunwick."), "com.drunwick.changed,") << "read afresh on every call";
}

TEST_F(DesktopJavaTest, LinesThatAreNoPackageNameAreLeftOutAndNamedOnce) {
    // Four bad lines sit between two good ones, so a bad line must not end the reading. They fail
    // for a comma (the answer's separator), a blank, a control byte and slashes; the last line
    // shows that an underscore and a digit are allowed.
    Write("com.drunwick.good\n"
          "com.drunwick.a,com.drunwick.b\n"  // would split into two names
          "com.drunwick.with blank\n"
          "com.drunwick.esc\x1b[2J\n"
          "../../etc/passwd\n"
          "com.drunwick.ok_2\n");
    LogCapture log;
    EXPECT_EQ(List("com.drunwick."), "com.drunwick.good,com.drunwick.ok_2,");
    EXPECT_TRUE(log.contains(":2: not a package name"));
    EXPECT_TRUE(log.contains(":3: not a package name"));
    EXPECT_TRUE(log.contains(":4: not a package name"));
    EXPECT_TRUE(log.contains(":5: not a package name"));
    EXPECT_EQ(log.count("not a package name"), 4);
    // The file is unchanged and read again, so the four messages above must not double to eight.
    List("com.drunwick.");
    EXPECT_EQ(log.count("not a package name"), 4) << "not again on the next read";
}

TEST_F(DesktopJavaTest, AFileThatIsNotPlainOrTooLongIsReadSafely) {
    // A directory under the file's name answers like a missing file, but with a message in the
    // log. It has to be removed before Write can create a file there.
    std::filesystem::create_directories(dir / DesktopJava::kInstalledAppsFile);
    LogCapture log;
    EXPECT_EQ(List("com."), "");
    EXPECT_TRUE(log.contains("is not a plain file"));
    std::filesystem::remove_all(dir / DesktopJava::kInstalledAppsFile);

    // Past the read limit: whole lines within it count, the rest does not.
    std::string big;
    // Ends as the number of names written, so the last one carries names - 1.
    int names = 0;
    while (big.size() < DesktopJava::kMaxFileBytes + 1000) big += "com.drunwick.n" + std::to_string(names++) + "\n";
    Write(big);
    const std::string answer = *List("com.drunwick.");
    EXPECT_TRUE(log.contains("the rest is not read"));
    // Each line end becomes one comma ("com.drunwick.n0\n" and "com.drunwick.n0," are both 16
    // bytes), so an answer built from whole lines cannot be longer than the bytes read.
    EXPECT_LE(answer.size(), DesktopJava::kMaxFileBytes);
    EXPECT_EQ(answer.back(), ',');
    // The file overshoots the limit by at least 1000 bytes and a line has a few dozen at most, so
    // the last name lies wholly in the unread part.
    EXPECT_EQ(answer.find("com.drunwick.n" + std::to_string(names - 1) + ","), std::string::npos);
    EXPECT_NE(answer.find("com.drunwick.n0,"), std::string::npos);
}

TEST_F(DesktopJavaTest, DensityIsTheWindowsScreenRounded) {
    EXPECT_EQ(java->CallStaticInt(cls, "GetDensity", {activity}), 96) << "headless: the base density";
    // 161.6 tells rounding from cutting off, which would give 161.
    Display::SetDpi(161.6f);
    EXPECT_EQ(java->CallStaticInt(cls, "GetDensity", {activity}), 162);
    // A density below zero is not stored and does not keep the earlier 161.6 either: the base
    // value comes back.
    Display::SetDpi(-3);
    EXPECT_EQ(Display::dpi(), Display::kBaseDpi);
}

TEST_F(DesktopJavaTest, ToastsAreShownForTheirSecondsAndCancelled) {
    EXPECT_TRUE(java->CallStaticVoid(cls, "DisplayToast", {activity, std::string("Saved"), int32_t{5}}));
    ASSERT_NE(Toasts::Current(), nullptr);
    EXPECT_EQ(Toasts::Current()->text, "Saved");
    EXPECT_EQ(Toasts::Current()->seconds, 5);
    // This method takes no arguments, not even the activity; passing one makes it a different
    // call, which a later case expects to be refused.
    EXPECT_TRUE(java->CallStaticVoid(cls, "ForceEndToast", {}));
    EXPECT_EQ(Toasts::Current(), nullptr);
    EXPECT_EQ(Toasts::Shown().size(), 1u) << "the record keeps it";
}

TEST_F(DesktopJavaTest, CallsWithoutAMatchingMethodAnswerNothing) {
    LogCapture log;
    struct Case {
        const char* method;
        std::vector<JavaArg> args;
    };
    // Right name with no arguments, swapped order, a number where text belongs, and an unknown
    // name: a call matches by name, count, order and type together.
    const std::vector<Case> texts = {
        {"GetPackageList", {}},
        {"GetPackageList", {std::string("com."), activity}},
        {"GetPackageList", {activity, int32_t{3}}},
        {"Unknown", {activity, std::string("com.")}},
    };
    for (const Case& c : texts) EXPECT_EQ(java->CallStaticText(cls, c.method, c.args), std::nullopt) << c.method;
    EXPECT_EQ(java->CallStaticInt(cls, "GetDensity", {}), std::nullopt);
    // Name and arguments fit, but the method returns text and an int is asked for, so the return
    // type is part of the match too.
    EXPECT_EQ(java->CallStaticInt(cls, "GetPackageList", {activity, std::string("com.")}), std::nullopt);
    EXPECT_FALSE(java->CallStaticVoid(cls, "DisplayToast", {activity, std::string("x")}));
    EXPECT_FALSE(java->CallStaticVoid(cls, "ForceEndToast", {activity}));
    EXPECT_TRUE(Toasts::Shown().empty());
    // One message per refused call: four texts, two ints and two voids.
    EXPECT_EQ(log.count("no static method"), 8);
}

TEST(JavaInterop, WithNoneInstalledNothingAttachesAndInstallingTakesOver) {
    // The installed object is shared by the whole process. Even with none installed, Get() can be
    // called, and it answers with a negative attach result and empty references.
    JavaInterop::Install(nullptr);
    EXPECT_LT(JavaInterop::Get().AttachCurrentThread(), 0);
    EXPECT_FALSE(JavaInterop::Get().FindClass(kHelper));
    EXPECT_FALSE(JavaInterop::Get().CurrentActivity());
    JavaInterop::Install(std::make_unique<DesktopJava>(kHelper));
    EXPECT_GE(JavaInterop::Get().AttachCurrentThread(), 0);
    EXPECT_TRUE(JavaInterop::Get().FindClass(kHelper));
    // Taking it out again also leaves the process without Java for whatever test runs next.
    JavaInterop::Install(nullptr);
    EXPECT_FALSE(JavaInterop::Get().FindClass(kHelper));
}

}  // namespace
