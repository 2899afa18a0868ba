#pragma once
// The Java side as a desktop player has it, standing in for the app's
// Android helper class:
// - "GetPackageList"(activity, prefix): the names in the data directory's
//   installed-apps.txt that begin with the prefix, each followed by ",";
// - "GetDensity"(activity): the density of the window's screen, rounded;
// - "DisplayToast"(activity, text, seconds): a toast at the bottom of the
//   window for that many seconds (headless: recorded);
// - "ForceEndToast"(): the toast goes at once.
// Only the class named at construction is found; a thread always attaches
// and the activity is the game's window.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/android/JavaInterop.h"

namespace cv::android {

class DesktopJava : public JavaInterop {
public:
    // The file of installed package names in the data directory: one name a
    // line, blanks around it ignored, empty lines and lines starting with
    // "#" skipped. Missing: nothing is installed.
    static constexpr const char* kInstalledAppsFile = "installed-apps.txt";
    // Only this much of the file is read; a longer one is cut at its last
    // whole line within it.
    static constexpr size_t kMaxFileBytes = 1 << 20;

    explicit DesktopJava(std::string helperClass);

    // The answer "GetPackageList" gives for this file: the names that begin
    // with prefix (all when it is empty), each followed by ",". Lines that
    // are not package names (letters, digits, "_" and "." only) are left
    // out with a warning.
    static std::string PackageList(const std::filesystem::path& file, const std::string& prefix);

    int AttachCurrentThread() override { return 0; }
    JavaRef CurrentActivity() override { return activity_; }
    JavaRef FindClass(const std::string& qualifiedName) override;
    std::optional<std::string> CallStaticText(JavaRef cls, const std::string& method,
                                              const std::vector<JavaArg>& args) override;
    std::optional<int32_t> CallStaticInt(JavaRef cls, const std::string& method,
                                         const std::vector<JavaArg>& args) override;
    bool CallStaticVoid(JavaRef cls, const std::string& method, const std::vector<JavaArg>& args) override;

private:
    bool mine(JavaRef cls) const { return cls && cls == class_; }
    void noSuchMethod(const std::string& method) const;

    std::string helperClass_;
    JavaRef activity_;
    JavaRef class_;
};

}  // namespace cv::android
