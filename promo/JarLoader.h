#pragma once
// The game's bridge to its Android side: static calls into the app's helper
// class (PackageLister) through the engine's Java interop, for the installed
// package list, the screen density and toasts. The state is class-wide and
// lasts for the run; once the activity and the helper class are found they
// are reused. Calls block until the Java side answers, and what it answers
// is outside text.
#include <cstdint>
#include <string>

#include "platform/android/JavaInterop.h"
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace promo {

class JarLoader : public cv::Component {
public:
    static bool LoggingEnabled;  // the bridge's diagnostics reach the log only when on; nothing turns it on
    static bool ScriptReady;     // a bridge component exists (or was made)
    static cv::android::JavaRef ActivityContext;
    static cv::android::JavaRef JavaClass;
    // The helper class of the app's Android part.
    static constexpr const char* kHelperClass = "com.drunwick.corvadine.PackageLister";
    // What "DisplayToast" is given: the seconds the toast stays up.
    static constexpr int32_t kToastSeconds = 5;

    // A second bridge component removes its object.
    void Awake() override;

    // Makes the bridge component if there is none, then acquires the
    // activity and the helper class unless both are held.
    static void GetInstance();
    // The helper's answer for the prefix: package names each followed by
    // ","; empty when the helper is not reachable or answered null.
    static std::string GetPackageList(const std::string& searchString);
    // The helper's density, or the engine's screen density in dots per inch
    // (rounded, halves to even) when it cannot be asked.
    static int32_t GetDensity();
    static void DisplayToastMessage(const std::string& inString);
    static void CancelToastMessage();
    static void DebugLog(const std::string& Message);

    // Forgets everything acquired and made, as at the start of a run (tests;
    // the game has one run per process).
    static void ResetForNewRun();

private:
    // Scripts reach the static calls through the live component.
    void showToast(std::string text) { DisplayToastMessage(text); }
    void cancelToast() { CancelToastMessage(); }
    friend struct JarLoaderRegistration;

    static bool creating_;
    static cv::Ref<JarLoader> made_;
};

}  // namespace promo
