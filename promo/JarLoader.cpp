/*
 * Passes calls to static methods of a Java helper class and turns the answers into plain strings
 * and numbers. Every such call runs GetInstance first, which makes the component if needed and
 * looks up the activity and the class, so callers prepare nothing. If the helper cannot be
 * reached, a call falls back to an empty list, the engine's own screen density, or no action.
 */
#include "promo/JarLoader.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/media/Display.h"

using cv::android::JavaArg;
using cv::android::JavaInterop;
using cv::android::JavaRef;

namespace promo {

bool JarLoader::LoggingEnabled = false;
bool JarLoader::ScriptReady = false;
JavaRef JarLoader::ActivityContext;
JavaRef JarLoader::JavaClass;
bool JarLoader::creating_ = false;
cv::Ref<JarLoader> JarLoader::made_;

namespace {

// The Java side's answer as a log line may show it: control characters as
// escapes, so it cannot fake lines of its own, and a long one cut.
std::string shown(const std::string& answer) {
    constexpr size_t kShown = 512;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < answer.size() && out.size() < kShown; ++i) {
        // Unsigned, because bytes above 0x7f could otherwise be negative and count as control
        // characters. A line feed comes out as \x0a. Length is checked before each byte, so a last
        // escape can carry the text up to three characters past the limit.
        const unsigned char c = static_cast<unsigned char>(answer[i]);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (out.size() >= kShown && answer.size() > kShown)
        out += "... (" + std::to_string(answer.size()) + " bytes)";
    return out;
}

int32_t roundedDpi(float dpi) {
    // In the default rounding mode halves go to the even neighbour.
    const double d = std::nearbyint(static_cast<double>(dpi));
    // Written as a negated range test so that NaN, which fails every comparison, gives 0 too.
    // Casting a value outside the range would be undefined.
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) return 0;
    return static_cast<int32_t>(d);
}

}  // namespace

void JarLoader::Awake() {
    // The component that GetInstance makes must not remove itself. creating_ covers an Awake that
    // runs inside AddComponent, before made_ is assigned; made_ covers one that runs later, when
    // ScriptReady is already true.
    if (ScriptReady && !creating_ && made_.get() != this) {
        cv::Destroy(gameObject());
        DebugLog("Destroyed duplicate JarLoader!");
        return;
    }
    ScriptReady = true;
}

void JarLoader::DebugLog(const std::string& Message) {
    if (LoggingEnabled) cv::Log::Info(Message);
}

void JarLoader::GetInstance() {
    DebugLog("Running GetInstance..");
    // Without an engine no component is made, but the Java lookup below still goes ahead, since
    // the static calls do not need one.
    if (!ScriptReady && cv::Engine::Exists()) {
        creating_ = true;
        made_ = cv::Engine::Get().CreateObject("JarLoaderObj")->AddComponent<JarLoader>();
        creating_ = false;
        ScriptReady = true;
        DebugLog("JarLoader was created");
    }
    // If either handle is missing both are looked up again, so a failed attempt is repeated at the
    // next call.
    if (ActivityContext && JavaClass) return;
    JavaInterop& java = JavaInterop::Get();
    // A native thread has to be attached to the Java VM before it may call into it.
    if (java.AttachCurrentThread() < 0) {
        DebugLog("Failed to attach current thread to Java (Dalvik) VM");
        return;
    }
    ActivityContext = java.CurrentActivity();
    JavaClass = java.FindClass(kHelperClass);
}

std::string JarLoader::GetPackageList(const std::string& searchString) {
    GetInstance();
    DebugLog("Getting package list..");
    std::string result;
    if (JavaClass && ActivityContext) {
        DebugLog("About to get package list, here we go!");
        const std::vector<JavaArg> args{ActivityContext, searchString};
        // A call without an answer becomes an empty string, which callers cannot tell from a
        // missing helper.
        result = JavaInterop::Get().CallStaticText(JavaClass, "GetPackageList", args).value_or(std::string());
    } else {
        DebugLog("The Java class or ActivityContext wasn't ready when getting package list!");
    }
    DebugLog("Getting package list..");
    // Tested here as well as in DebugLog, so the output text is not built while logging is off.
    if (LoggingEnabled) DebugLog(result.empty() ? std::string("Output was null or empty!") : "Output: " + shown(result));
    return result;
}

int32_t JarLoader::GetDensity() {
    GetInstance();
    DebugLog("Getting display density..");
    if (JavaClass && ActivityContext) {
        const std::vector<JavaArg> args{ActivityContext};
        // A call that throws is answered like a helper that is not there.
        if (auto density = JavaInterop::Get().CallStaticInt(JavaClass, "GetDensity", args)) return *density;
    }
    DebugLog("Failed to get display density!");
    return roundedDpi(cv::Display::dpi());
}

void JarLoader::DisplayToastMessage(const std::string& inString) {
    GetInstance();
    if (JavaClass) {
        const std::vector<JavaArg> args{ActivityContext, inString, kToastSeconds};
        JavaInterop::Get().CallStaticVoid(JavaClass, "DisplayToast", args);
        DebugLog("Toast has been popped!");
    } else {
        DebugLog("The Java class wasn't ready when displaying a toast!");
    }
}

void JarLoader::CancelToastMessage() {
    GetInstance();
    // The cancel call passes no activity, so the class alone is enough.
    if (JavaClass) {
        JavaInterop::Get().CallStaticVoid(JavaClass, "ForceEndToast", {});
        DebugLog("Toast has been cancelled!");
    } else {
        DebugLog("The Java class wasn't ready when cancelling a toast!");
    }
}

void JarLoader::ResetForNewRun() {
    // Makes the next GetInstance create a component again. The old one is only forgotten, not
    // destroyed, and LoggingEnabled keeps its value.
    ScriptReady = false;
    ActivityContext = {};
    JavaClass = {};
    made_ = nullptr;
    creating_ = false;
}

// The bound names are the static calls' own.
struct JarLoaderRegistration {
    static auto operations() {
        return [](auto& b) {
            // Both bound methods are private; this struct can name them because JarLoader declares
            // it a friend.
            b.op("DisplayToastMessage", &JarLoader::showToast);
            b.op("CancelToastMessage", &JarLoader::cancelToast);
        };
    }
};

REGISTER_COMPONENT(JarLoader, JarLoaderRegistration::operations());

}  // namespace promo
