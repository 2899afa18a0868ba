// The Android bridge against a scripted Java side: one bridge component, the
// activity and helper class acquired once and reused, what each call passes
// and what it falls back to, and diagnostics only behind their switch.
#include <gtest/gtest.h>

#include "platform/android/ScriptedJava.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Display.h"
#include "promo/JarLoader.h"

using namespace cv;
using cv::android::JavaArg;
using cv::android::JavaRef;
using cv::android::ScriptedJava;
using promo::JarLoader;

namespace {

class JarLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        JarLoader::ResetForNewRun();
        JarLoader::LoggingEnabled = false;
        Display::SetDpi(Display::kBaseDpi);
        auto scripted = std::make_unique<ScriptedJava>();
        scripted->AddClass(JarLoader::kHelperClass);
        java = scripted.get();
        cv::android::JavaInterop::Install(std::move(scripted));
    }
    void TearDown() override {
        JarLoader::LoggingEnabled = false;
        cv::android::JavaInterop::Install(nullptr);
        JarLoader::ResetForNewRun();
        Display::SetDpi(Display::kBaseDpi);
    }
    int Bridges() const {
        int n = 0;
        engine.forEachObject([&](GameObject* o) {
            if (o->alive() && o->GetComponent<JarLoader>()) ++n;
        });
        return n;
    }
    JavaRef Helper() const { return java->classRef(JarLoader::kHelperClass); }

    Engine engine;
    ScriptedJava* java = nullptr;
};

TEST_F(JarLoaderTest, OneBridgeComponentAndTheActivityAndClassAcquiredOnce) {
    JarLoader::GetInstance();
    EXPECT_TRUE(JarLoader::ScriptReady);
    EXPECT_EQ(Bridges(), 1);
    EXPECT_EQ(engine.FindObjectOfType<JarLoader>()->gameObject()->name, "JarLoaderObj");
    EXPECT_EQ(JarLoader::ActivityContext, java->activity());
    EXPECT_EQ(JarLoader::JavaClass, Helper());
    JarLoader::GetPackageList("com.drunwick.");
    JarLoader::GetDensity();
    JarLoader::DisplayToastMessage("hi");
    EXPECT_EQ(java->attachCalls(), 1) << "held references are reused";
    EXPECT_EQ(java->findClassCalls(), 1);
    EXPECT_EQ(Bridges(), 1);

    // One that level data brings along as well removes itself.
    JarLoader::LoggingEnabled = true;
    LogCapture log;
    engine.CreateObject("Another")->AddComponent<JarLoader>();
    engine.Tick(0.02f);
    EXPECT_EQ(Bridges(), 1);
    EXPECT_EQ(engine.FindObjectOfType<JarLoader>()->gameObject()->name, "JarLoaderObj");
    EXPECT_TRUE(log.contains("Destroyed duplicate JarLoader!"));
}

TEST_F(JarLoaderTest, TheFirstComponentFromLevelDataIsTheBridgeAndNoneIsMadeBeside) {
    engine.BeginBuild();
    engine.CreateObject("From level")->AddComponent<JarLoader>();
    engine.EndBuild();
    EXPECT_TRUE(JarLoader::ScriptReady);
    JarLoader::GetInstance();
    EXPECT_EQ(Bridges(), 1);
    EXPECT_EQ(engine.FindObjectOfType<JarLoader>()->gameObject()->name, "From level");
}

TEST_F(JarLoaderTest, AFailedAttachLeavesBothUnsetAndIsTriedAgain) {
    java->attachResult = -1;
    JarLoader::LoggingEnabled = true;
    LogCapture log;
    EXPECT_EQ(JarLoader::GetPackageList("com.drunwick."), "");
    EXPECT_FALSE(JarLoader::ActivityContext);
    EXPECT_FALSE(JarLoader::JavaClass);
    EXPECT_TRUE(log.contains("Failed to attach current thread to Java (Dalvik) VM"));
    EXPECT_TRUE(log.contains("The Java class or ActivityContext wasn't ready when getting package list!"));
    EXPECT_TRUE(log.contains("Output was null or empty!"));
    EXPECT_TRUE(java->calls().empty()) << "nothing is called without the helper";
    java->attachResult = 0;
    java->AnswerText("GetPackageList", "", "com.drunwick.a,");
    EXPECT_EQ(JarLoader::GetPackageList("com.drunwick."), "com.drunwick.a,");
    EXPECT_EQ(java->attachCalls(), 2);
}

TEST_F(JarLoaderTest, PackageListsAskTheHelperWithTheActivityAndThePrefix) {
    java->AnswerText("GetPackageList", "com.drunwick.", "com.drunwick.a,com.drunwick.b,");
    java->AnswerText("GetPackageList", "com.kelvora.", std::nullopt);  // null
    EXPECT_EQ(JarLoader::GetPackageList("com.drunwick."), "com.drunwick.a,com.drunwick.b,");
    EXPECT_EQ(JarLoader::GetPackageList("com.kelvora."), "");
    ASSERT_EQ(java->calls().size(), 2u);
    const auto& call = java->calls()[0];
    EXPECT_EQ(call.method, "GetPackageList");
    EXPECT_EQ(call.args, (std::vector<JavaArg>{java->activity(), std::string("com.drunwick.")}));
}

TEST_F(JarLoaderTest, WithoutTheHelperClassOrActivityThePackageListIsEmpty) {
    java->AnswerText("GetPackageList", "", "com.drunwick.a,");
    java->hasActivity = false;
    EXPECT_EQ(JarLoader::GetPackageList("com.drunwick."), "");
    JarLoader::ResetForNewRun();
    java->hasActivity = true;
    auto bare = std::make_unique<ScriptedJava>();  // an app without the helper class
    bare->AnswerText("GetPackageList", "", "com.drunwick.a,");
    cv::android::JavaInterop::Install(std::move(bare));
    EXPECT_EQ(JarLoader::GetPackageList("com.drunwick."), "");
    EXPECT_TRUE(JarLoader::ActivityContext);
    EXPECT_FALSE(JarLoader::JavaClass);
}

TEST_F(JarLoaderTest, DensityComesFromTheHelperElseTheScreenRoundedHalvesToEven) {
    java->AnswerInt("GetDensity", 440);
    EXPECT_EQ(JarLoader::GetDensity(), 440);
    EXPECT_EQ(java->calls().back().args, (std::vector<JavaArg>{java->activity()}));
    java->AnswerInt("GetDensity", std::nullopt);  // it throws
    Display::SetDpi(141.7f);
    EXPECT_EQ(JarLoader::GetDensity(), 142);
    cv::android::JavaInterop::Install(nullptr);
    JarLoader::ResetForNewRun();
    struct Case {
        float dpi;
        int32_t rounded;
    };
    for (Case c : {Case{120.5f, 120}, Case{121.5f, 122}, Case{96.4f, 96}, Case{96.6f, 97}, Case{Display::kBaseDpi, 96}}) {
        Display::SetDpi(c.dpi);
        EXPECT_EQ(JarLoader::GetDensity(), c.rounded) << c.dpi;
    }
}

TEST_F(JarLoaderTest, ToastsPassTheTextAndTheirSecondsAndNeedOnlyTheClass) {
    JarLoader::LoggingEnabled = true;
    LogCapture log;
    JarLoader::DisplayToastMessage("Garage saved");
    JarLoader::CancelToastMessage();
    ASSERT_EQ(java->calls().size(), 2u);
    EXPECT_EQ(java->calls()[0].method, "DisplayToast");
    EXPECT_EQ(java->calls()[0].args, (std::vector<JavaArg>{java->activity(), std::string("Garage saved"), int32_t{5}}));
    EXPECT_EQ(java->calls()[1].method, "ForceEndToast");
    EXPECT_TRUE(java->calls()[1].args.empty());
    EXPECT_TRUE(log.contains("Toast has been popped!"));
    EXPECT_TRUE(log.contains("Toast has been cancelled!"));

    cv::android::JavaInterop::Install(nullptr);
    JarLoader::ResetForNewRun();
    JarLoader::DisplayToastMessage("nobody hears");
    JarLoader::CancelToastMessage();
    EXPECT_TRUE(log.contains("The Java class wasn't ready when displaying a toast!"));
    EXPECT_TRUE(log.contains("The Java class wasn't ready when cancelling a toast!"));
}

TEST_F(JarLoaderTest, DiagnosticsStayOutOfTheLogUnlessSwitchedOnAndAnswersShowAsPlainText) {
    java->AnswerText("GetPackageList", "", "com.drunwick.a,\n[error] forged line," + std::string(5000, 'x'));
    {
        LogCapture log;
        JarLoader::GetPackageList("com.drunwick.");
        JarLoader::GetDensity();
        JarLoader::DisplayToastMessage("x");
        EXPECT_TRUE(log.entries().empty());
    }
    JarLoader::LoggingEnabled = true;
    LogCapture log;
    JarLoader::GetPackageList("com.drunwick.");
    const LogEntry* output = nullptr;
    for (const LogEntry& e : log.entries())
        if (e.message.rfind("Output: ", 0) == 0) output = &e;
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->message.find('\n'), std::string::npos);
    EXPECT_NE(output->message.find("\\x0a[error] forged line"), std::string::npos);
    EXPECT_LT(output->message.size(), 700u);
    EXPECT_NE(output->message.find("(5036 bytes)"), std::string::npos);
}

}  // namespace
