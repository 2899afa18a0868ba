/*
 * Answers static Java calls for one helper class with desktop means. FindClass hands out a
 * reference for that class name alone, and the typed call methods match method name, argument
 * count and argument types by hand. A call that matches nothing is logged and gives no value, or
 * false. The list of installed apps comes from a text file that is read afresh on each call.
 */
#include "platform/android/DesktopJava.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include "platform/android/PackageName.h"
#include "platform/core/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Display.h"
#include "platform/media/Toast.h"

namespace cv::android {

namespace {

// Each bad line is named once per run, not on every read of the file.
void warnOnce(const std::string& what) {
    // Keyed by the whole message, so the same fault on another line is still reported.
    static std::set<std::string> said;
    if (said.insert(what).second) Log::Warning(what);
}

// Null when the argument is missing or of another type, so the conditions below work as a check of
// the Java signature.
template <class T>
const T* arg(const std::vector<JavaArg>& args, size_t i) {
    return i < args.size() ? std::get_if<T>(&args[i]) : nullptr;
}

}  // namespace

DesktopJava::DesktopJava(std::string helperClass)
    : helperClass_(std::move(helperClass)), activity_(JavaRef::New()), class_(JavaRef::New()) {}

JavaRef DesktopJava::FindClass(const std::string& name) { return name == helperClass_ ? class_ : JavaRef{}; }

void DesktopJava::noSuchMethod(const std::string& method) const {
    Log::Warning("Java: no static method " + method + " with these arguments in " + helperClass_);
}

std::string DesktopJava::PackageList(const std::filesystem::path& file, const std::string& prefix) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return {};  // nothing installed
    // Not a device or a pipe: those could block or never end.
    if (!std::filesystem::is_regular_file(file, ec)) {
        warnOnce(file.string() + " is not a plain file; nothing counts as installed");
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    // One byte more than allowed, to tell a file of exactly the limit from a longer one.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets both the fail and the end flag, which is normal. Failing
    // without reaching the end is an error, and so is a file that did not open.
    if (in.bad() || (!in && !in.eof())) {
        warnOnce(file.string() + " could not be read; nothing counts as installed");
        return {};
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        // Cuts at the last line break within the limit, since half a name could pass for another
        // package. Without any break nothing is kept.
        const size_t lastLine = text.rfind('\n', kMaxFileBytes - 1);
        text.resize(lastLine == std::string::npos ? 0 : lastLine);
        warnOnce(file.string() + " is longer than " + std::to_string(kMaxFileBytes) + " bytes; the rest is not read");
    }
    std::string out;
    size_t lineNo = 0;
    // Runs up to and including the end, so a last line without a line break counts; pos then
    // passes the size and the loop stops.
    for (size_t pos = 0; pos <= text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        ++lineNo;
        const std::string_view line = TrimBlanks(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (!IsPackageName(line)) {
            warnOnce(file.string() + ":" + std::to_string(lineNo) + ": not a package name (letters, digits, _ and . only); left out");
            continue;
        }
        // An empty prefix lets every name through.
        if (line.substr(0, prefix.size()) != prefix) continue;
        out.append(line);
        // Each name is followed by a comma, the last one too: "com.a,com.b,".
        out.push_back(',');
    }
    return out;
}

std::optional<std::string> DesktopJava::CallStaticText(JavaRef cls, const std::string& method,
                                                       const std::vector<JavaArg>& args) {
    if (!mine(cls)) return std::nullopt;
    if (method == "GetPackageList" && args.size() == 2 && arg<JavaRef>(args, 0) && arg<std::string>(args, 1)) {
        const std::string dir = Engine::Exists() ? Application::persistentDataPath() : std::string();
        // An empty text is a valid answer, nothing installed; nullopt is kept for calls that
        // cannot be answered.
        if (dir.empty()) return std::string();
        return PackageList(std::filesystem::path(dir) / kInstalledAppsFile, *arg<std::string>(args, 1));
    }
    noSuchMethod(method);
    return std::nullopt;
}

std::optional<int32_t> DesktopJava::CallStaticInt(JavaRef cls, const std::string& method,
                                                  const std::vector<JavaArg>& args) {
    if (!mine(cls)) return std::nullopt;
    if (method == "GetDensity" && args.size() == 1 && arg<JavaRef>(args, 0))
        return static_cast<int32_t>(std::lround(static_cast<double>(Display::dpi())));
    noSuchMethod(method);
    return std::nullopt;
}

bool DesktopJava::CallStaticVoid(JavaRef cls, const std::string& method, const std::vector<JavaArg>& args) {
    if (!mine(cls)) return false;
    // The first argument must be a reference for the call to match, but its value is not used.
    if (method == "DisplayToast" && args.size() == 3 && arg<JavaRef>(args, 0) && arg<std::string>(args, 1) &&
        arg<int32_t>(args, 2)) {
        Toasts::Show(*arg<std::string>(args, 1), *arg<int32_t>(args, 2));
        return true;
    }
    if (method == "ForceEndToast" && args.empty()) {
        Toasts::Cancel();
        return true;
    }
    noSuchMethod(method);
    return false;
}

}  // namespace cv::android
