#pragma once
// The engine's Java interop as the game calls it: attach the calling thread to
// the Java virtual machine, get the app's current activity, find a class by
// its fully qualified name, and call a static method of it with strings,
// objects and boxed integers. Every call blocks the calling thread until the
// Java side has answered.
//
// What comes back is the Java side's word, not ours: callers treat answered
// text as outside input.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cv::android {

// A reference to an object or a class on the Java side; id 0 is none (null).
// Ids are unique in the process, so a reference kept from an interop that has
// since been replaced is simply unknown to the new one.
struct JavaRef {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const JavaRef&) const = default;
    static JavaRef New();  // a fresh id
};

// One argument of a static call: a string, an object (null allowed) or a
// boxed 32-bit integer.
using JavaArg = std::variant<std::string, JavaRef, int32_t>;

class JavaInterop {
public:
    virtual ~JavaInterop() = default;
    // Attaches the calling thread to the virtual machine: 0 or more on
    // success, negative on failure.
    virtual int AttachCurrentThread() = 0;
    // The app's current activity; none when there is none.
    virtual JavaRef CurrentActivity() = 0;
    // A class by fully qualified name ("org.example.Helper"); none when it
    // is not there.
    virtual JavaRef FindClass(const std::string& qualifiedName) = 0;
    // Static calls. Nothing when the class or method is not there, the
    // arguments do not fit it, it threw, or (text) it answered null.
    virtual std::optional<std::string> CallStaticText(JavaRef cls, const std::string& method,
                                                      const std::vector<JavaArg>& args) = 0;
    virtual std::optional<int32_t> CallStaticInt(JavaRef cls, const std::string& method,
                                                 const std::vector<JavaArg>& args) = 0;
    // False when the call could not be made.
    virtual bool CallStaticVoid(JavaRef cls, const std::string& method, const std::vector<JavaArg>& args) = 0;

    // The interop in use. With none installed, a machine without Java: no
    // thread attaches and nothing is found.
    static JavaInterop& Get();
    // Takes over from the one before (nullptr: back to none).
    static void Install(std::unique_ptr<JavaInterop> interop);
};

// What a machine without Java answers.
class NoJava : public JavaInterop {
public:
    int AttachCurrentThread() override { return -1; }
    JavaRef CurrentActivity() override { return {}; }
    JavaRef FindClass(const std::string&) override { return {}; }
    std::optional<std::string> CallStaticText(JavaRef, const std::string&, const std::vector<JavaArg>&) override {
        return std::nullopt;
    }
    std::optional<int32_t> CallStaticInt(JavaRef, const std::string&, const std::vector<JavaArg>&) override {
        return std::nullopt;
    }
    bool CallStaticVoid(JavaRef, const std::string&, const std::vector<JavaArg>&) override { return false; }
};

}  // namespace cv::android
