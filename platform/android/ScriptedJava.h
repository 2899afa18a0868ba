#pragma once
// A Java side that answers what a test tells it to, including empty, null
// and malformed answers, and remembers every call it was given.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/android/JavaInterop.h"

namespace cv::android {

class ScriptedJava : public JavaInterop {
public:
    struct Call {
        std::string method;
        std::vector<JavaArg> args;
    };

    int attachResult = 0;     // negative: the thread does not attach
    bool hasActivity = true;  // false: no current activity

    ScriptedJava();

    // The classes FindClass finds.
    void AddClass(const std::string& qualifiedName);
    // What a text method answers when its first text argument is `whenText`
    // (an answer for "" stands for any other); nullopt answers null. A text
    // method without an answer answers null.
    void AnswerText(const std::string& method, const std::string& whenText, std::optional<std::string> answer);
    // What an integer method answers; nullopt: it throws. Unanswered ones throw.
    void AnswerInt(const std::string& method, std::optional<int32_t> answer);
    // Void methods succeed unless named here.
    void FailVoid(const std::string& method);

    JavaRef activity() const { return activity_; }
    JavaRef classRef(const std::string& qualifiedName) const;
    const std::vector<Call>& calls() const { return calls_; }
    int attachCalls() const { return attachCalls_; }
    int findClassCalls() const { return findClassCalls_; }

    int AttachCurrentThread() override;
    JavaRef CurrentActivity() override;
    JavaRef FindClass(const std::string& qualifiedName) override;
    std::optional<std::string> CallStaticText(JavaRef cls, const std::string& method,
                                              const std::vector<JavaArg>& args) override;
    std::optional<int32_t> CallStaticInt(JavaRef cls, const std::string& method,
                                         const std::vector<JavaArg>& args) override;
    bool CallStaticVoid(JavaRef cls, const std::string& method, const std::vector<JavaArg>& args) override;

private:
    bool knownClass(JavaRef cls) const;

    JavaRef activity_;
    std::map<std::string, JavaRef> classes_;
    std::map<std::string, std::map<std::string, std::optional<std::string>>> texts_;
    std::map<std::string, std::optional<int32_t>> ints_;
    std::set<std::string> failingVoids_;
    std::vector<Call> calls_;
    int attachCalls_ = 0;
    int findClassCalls_ = 0;
};

}  // namespace cv::android
