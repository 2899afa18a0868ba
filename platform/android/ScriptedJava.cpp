/*
 * Answers Java calls from tables that a test fills beforehand. A static call is logged first, then
 * its class reference is checked against the added classes, and only then is the answer looked up
 * by method name. The tables are not split by class, so an answer holds for whichever known class
 * is passed. Nothing here locks, so use from several threads needs outside ordering.
 */
#include "platform/android/ScriptedJava.h"

namespace cv::android {

ScriptedJava::ScriptedJava() : activity_(JavaRef::New()) {}

void ScriptedJava::AddClass(const std::string& name) {
    // Adding a name again keeps its first reference, so one already handed out by FindClass stays
    // known.
    if (!classes_.count(name)) classes_[name] = JavaRef::New();
}

void ScriptedJava::AnswerText(const std::string& method, const std::string& whenText, std::optional<std::string> answer) {
    texts_[method][whenText] = std::move(answer);
}

void ScriptedJava::AnswerInt(const std::string& method, std::optional<int32_t> answer) { ints_[method] = answer; }

void ScriptedJava::FailVoid(const std::string& method) { failingVoids_.insert(method); }

JavaRef ScriptedJava::classRef(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? JavaRef{} : it->second;
}

bool ScriptedJava::knownClass(JavaRef cls) const {
    if (!cls) return false;
    for (const auto& [name, ref] : classes_)
        if (ref == cls) return true;
    return false;
}

int ScriptedJava::AttachCurrentThread() {
    ++attachCalls_;
    return attachResult;
}

JavaRef ScriptedJava::CurrentActivity() { return hasActivity ? activity_ : JavaRef{}; }

JavaRef ScriptedJava::FindClass(const std::string& name) {
    ++findClassCalls_;
    return classRef(name);
}

std::optional<std::string> ScriptedJava::CallStaticText(JavaRef cls, const std::string& method,
                                                        const std::vector<JavaArg>& args) {
    // Logged before the checks, so calls() also holds calls that go on to fail.
    calls_.push_back({method, args});
    if (!knownClass(cls)) return std::nullopt;
    auto m = texts_.find(method);
    if (m == texts_.end()) return std::nullopt;
    std::string key;
    // The first string alone picks the answer: (activity, "a", "b") is looked up under "a".
    for (const JavaArg& a : args)
        if (const auto* s = std::get_if<std::string>(&a)) {
            key = *s;
            break;
        }
    auto it = m->second.find(key);
    if (it == m->second.end()) it = m->second.find("");
    // A scripted null and a missing entry look the same to the caller.
    return it == m->second.end() ? std::nullopt : it->second;
}

std::optional<int32_t> ScriptedJava::CallStaticInt(JavaRef cls, const std::string& method,
                                                   const std::vector<JavaArg>& args) {
    calls_.push_back({method, args});
    if (!knownClass(cls)) return std::nullopt;
    auto it = ints_.find(method);
    return it == ints_.end() ? std::nullopt : it->second;
}

bool ScriptedJava::CallStaticVoid(JavaRef cls, const std::string& method, const std::vector<JavaArg>& args) {
    calls_.push_back({method, args});
    // Unlike the text and integer calls, this one succeeds without being scripted.
    return knownClass(cls) && !failingVoids_.count(method);
}

}  // namespace cv::android
