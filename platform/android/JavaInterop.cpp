/*
 * Holds the one interop of the process in a function-local static that starts as a NoJava, so Get
 * has an object to return even before the first Install.
 */
#include "platform/android/JavaInterop.h"

#include <atomic>

namespace cv::android {

namespace {
std::unique_ptr<JavaInterop>& installed() {
    static std::unique_ptr<JavaInterop> interop = std::make_unique<NoJava>();
    return interop;
}
}  // namespace

JavaRef JavaRef::New() {
    static std::atomic<uint64_t> next{1};
    return JavaRef{next++};
}

JavaInterop& JavaInterop::Get() { return *installed(); }

void JavaInterop::Install(std::unique_ptr<JavaInterop> interop) {
    // The interop held until now is destroyed here, so a reference kept from Get dangles.
    installed() = interop ? std::move(interop) : std::make_unique<NoJava>();
}

}  // namespace cv::android
