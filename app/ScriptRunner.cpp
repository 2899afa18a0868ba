#include "app/ScriptRunner.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/media/Input.h"
#include "platform/prefs/Prefs.h"

namespace app {

using nlohmann::json;

namespace {
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool splitTarget(const std::string& t, std::string& cls, std::string& member) {
    const auto dot = t.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == t.size()) return false;
    cls = t.substr(0, dot);
    member = t.substr(dot + 1);
    return true;
}

json prefValue(const std::string& key) {
    const cv::PrefsStore* s = cv::Prefs::Current();
    if (!s) return nullptr;
    const auto* v = s->Find(key);
    if (!v) return nullptr;
    if (auto* i = std::get_if<int>(v)) return *i;
    if (auto* f = std::get_if<float>(v)) return *f;
    return std::get<std::string>(*v);
}

std::string show(const json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); }

const std::vector<std::string> kOps = {"==", "!=", "<", "<=", ">", ">="};
bool isOp(const std::string& s) { return std::find(kOps.begin(), kOps.end(), s) != kOps.end(); }
}  // namespace

json ParseValue(const std::string& textIn) {
    const std::string text = trim(textIn);
    if (text.empty()) return nullptr;
    if (text == "true") return true;
    if (text == "false") return false;
    if (text.front() == '"' || text.front() == '[' || text.front() == '{' || text.front() == '-' ||
        std::isdigit(static_cast<unsigned char>(text.front()))) {
        json j = json::parse(text, nullptr, false);
        if (!j.is_discarded()) return j;
    }
    return text;
}

bool CompareValues(const json& found, const std::string& op, const json& expected, bool* validOp) {
    if (validOp) *validOp = isOp(op);
    auto num = [](const json& j, double& out) {
        if (j.is_number()) { out = j.get<double>(); return true; }
        if (j.is_boolean()) { out = j.get<bool>() ? 1 : 0; return true; }
        return false;
    };
    double a, b;
    if (num(found, a) && num(expected, b)) {
        const bool floats = found.is_number_float() || expected.is_number_float();
        const bool eq = floats ? std::fabs(a - b) <= 1e-4 * std::max(1.0, std::max(std::fabs(a), std::fabs(b))) : a == b;
        if (op == "==") return eq;
        if (op == "!=") return !eq;
        if (op == "<") return a < b && !eq;
        if (op == "<=") return a < b || eq;
        if (op == ">") return a > b && !eq;
        if (op == ">=") return a > b || eq;
        return false;
    }
    const std::string fa = show(found), fb = show(expected);
    if (found.is_null() || expected.is_null()) {
        const bool eq = found.is_null() && expected.is_null();
        if (op == "==") return eq;
        if (op == "!=") return !eq;
        return false;
    }
    if (op == "==") return fa == fb;
    if (op == "!=") return fa != fb;
    if (op == "<") return fa < fb;
    if (op == "<=") return fa <= fb;
    if (op == ">") return fa > fb;
    if (op == ">=") return fa >= fb;
    return false;
}

bool ScriptRunner::LoadFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read script " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return LoadText(ss.str(), path, error);
}

bool ScriptRunner::LoadText(const std::string& text, const std::string& sourceName, std::string* error) {
    source_ = sourceName;
    commands_.clear();
    next_ = 0;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw;
        // A '#' starts a comment unless it is inside a quoted text.
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == '#' && !quoted) {
                line = line.substr(0, i);
                break;
            }
        }
        line = trim(line);
        if (line.empty()) continue;
        Command c;
        c.line = lineNo;
        c.text = line;
        auto words = split(line);
        c.verb = words[0];
        c.args.assign(words.begin() + 1, words.end());
        if (words.size() > 1) {
            const auto p = line.find(words[1], words[0].size());
            const auto after = line.find_first_of(" \t", p);
            c.rest = after == std::string::npos ? "" : trim(line.substr(after));
        }
        auto bad = [&](const std::string& why) {
            *error = sourceName + ":" + std::to_string(lineNo) + ": " + why + ": " + line;
            return false;
        };
        const std::string& v = c.verb;
        const size_t n = c.args.size();
        if (v == "wait") {
            if (n != 1) return bad("wait takes one duration such as 2.5s or 30f");
            const std::string& d = c.args[0];
            if (d.size() < 2 || (d.back() != 's' && d.back() != 'f')) return bad("wait needs a duration ending in s or f");
            const std::string number = d.substr(0, d.size() - 1);
            char* end = nullptr;
            const double val = std::strtod(number.c_str(), &end);
            if (*end || val < 0) return bad("bad duration");
        } else if (v == "call") {
            if (n < 1) return bad("call needs Class.Operation");
        } else if (v == "set") {
            if (n < 2) return bad("set needs Class.field and a value");
        } else if (v == "load") {
            if (n != 1) return bad("load needs a scene number");
        } else if (v == "key") {
            if (n != 1) return bad("key needs a key name");
            if (cv::Input::KeyFromName(c.args[0]) == cv::Key::None) return bad("unknown key");
        } else if (v == "expect") {
            if (n < 1) return bad("expect needs scene, pref or field");
            const std::string& what = c.args[0];
            if (what == "scene") {
                if (n != 3 || !isOp(c.args[1])) return bad("expect scene OP N");
            } else if (what == "pref" || what == "field") {
                if (n < 4 || !isOp(c.args[2])) return bad("expect " + what + " NAME OP VALUE");
            } else {
                return bad("expect needs scene, pref or field");
            }
        } else if (v == "print") {
            if (n != 2 || (c.args[0] != "field" && c.args[0] != "pref")) return bad("print field Class.field or print pref KEY");
        } else if (v == "screenshot") {
            if (n != 1) return bad("screenshot needs a file name");
        } else {
            return bad("unknown command");
        }
        commands_.push_back(std::move(c));
    }
    return true;
}

bool ScriptRunner::fail(const Command& c, int code, const std::string& msg) {
    exitCode_ = code;
    failure_ = source_ + ":" + std::to_string(c.line) + ": " + c.text + "\n  " + msg;
    std::fprintf(stderr, "%s\n", failure_.c_str());
    return false;
}

ScriptRunner::Status ScriptRunner::Step() {
    cv::Engine& e = cv::Engine::Get();
    if (waiting_) {
        if (waitUntilFrame_ > 0 && e.clock.frameCount < waitUntilFrame_) return Status::Running;
        if (waitUntilFrame_ == 0 && e.clock.unscaledTime + 1e-6 < waitUntilTime_) return Status::Running;
        waiting_ = false;
    }
    while (next_ < commands_.size()) {
        const Command& c = commands_[next_++];
        if (!execute(c)) return Status::Failed;
        if (waiting_) return Status::Running;
    }
    return Status::Finished;
}

bool ScriptRunner::execute(const Command& c) {
    cv::Engine& e = cv::Engine::Get();
    const std::string& v = c.verb;
    if (v == "wait") {
        const std::string& d = c.args[0];
        const double val = std::strtod(d.substr(0, d.size() - 1).c_str(), nullptr);
        waiting_ = true;
        if (d.back() == 'f') {
            waitUntilFrame_ = e.clock.frameCount + static_cast<long long>(val);
            waitUntilTime_ = 0;
        } else {
            // The run's clock (frames × frame time): a paused game still moves on.
            waitUntilFrame_ = 0;
            waitUntilTime_ = e.clock.unscaledTime + val;
        }
        return true;
    }
    if (v == "load") {
        char* end = nullptr;
        const long n = std::strtol(c.args[0].c_str(), &end, 10);
        if (*end || !e.IsSceneRegistered(static_cast<int>(n))) return fail(c, 2, "no scene " + c.args[0]);
        e.LoadScene(static_cast<int>(n));
        return true;
    }
    if (v == "key") {
        cv::Input::TapKey(cv::Input::KeyFromName(c.args[0]));
        return true;
    }
    if (v == "screenshot") {
        std::string err = "screenshots need a window (this run is headless)";
        if (!screenshot || !screenshot(c.args[0], &err)) return fail(c, 2, err);
        return true;
    }
    auto component = [&](const std::string& target, std::string& member, cv::Component*& out) {
        std::string cls;
        if (!splitTarget(target, cls, member)) return fail(c, 2, "expected Class.member, found " + target);
        if (!cv::Registry::Find(cls)) return fail(c, 2, "unknown class " + cls);
        out = e.FindComponentByClass(cls);
        if (!out) return fail(c, 2, "no live " + cls + " in the running scene");
        return true;
    };
    if (v == "call") {
        std::string op;
        cv::Component* comp = nullptr;
        if (!component(c.args[0], op, comp)) return false;
        std::string why;
        if (!cv::CallOperation(*comp, op, ParseValue(c.rest), &why)) return fail(c, 2, why);
        return true;
    }
    if (v == "set") {
        std::string field;
        cv::Component* comp = nullptr;
        if (!component(c.args[0], field, comp)) return false;
        cv::FieldContext ctx;
        ctx.resolveObject = [](const json& j) -> cv::GameObject* {
            return j.is_string() ? cv::GameObject::Find(j.get<std::string>()) : nullptr;
        };
        if (!cv::SetField(*comp, field, ParseValue(c.rest), ctx))
            return fail(c, 2, ctx.errors.empty() ? "cannot set " + field : ctx.errors.front());
        return true;
    }
    if (v == "print") {
        json val;
        if (c.args[0] == "pref") {
            val = prefValue(c.args[1]);
        } else {
            std::string field;
            cv::Component* comp = nullptr;
            if (!component(c.args[1], field, comp)) return false;
            auto f = cv::GetField(*comp, field);
            if (!f) return fail(c, 2, "no field " + field);
            val = *f;
        }
        std::printf("%s = %s\n", c.args[1].c_str(), show(val).c_str());
        std::fflush(stdout);
        return true;
    }
    if (v == "expect") {
        const std::string& what = c.args[0];
        json found, expected;
        std::string op;
        if (what == "scene") {
            op = c.args[1];
            found = cv::Scenes::ActiveIndex();
            expected = ParseValue(c.args[2]);
        } else {
            op = c.args[2];
            // The value is everything after the operator.
            const auto p = c.text.find(" " + op + " ", c.text.find(c.args[1]) + c.args[1].size() - 1);
            expected = ParseValue(p == std::string::npos ? c.args[3] : c.text.substr(p + op.size() + 2));
            if (what == "pref") {
                found = prefValue(c.args[1]);
            } else {
                std::string field;
                cv::Component* comp = nullptr;
                if (!component(c.args[1], field, comp)) return false;
                auto f = cv::GetField(*comp, field);
                if (!f) return fail(c, 2, "no field " + field);
                found = *f;
            }
        }
        if (!CompareValues(found, op, expected, nullptr))
            return fail(c, 1, "expected " + op + " " + show(expected) + ", found " + show(found));
        return true;
    }
    return fail(c, 2, "unknown command");
}

}  // namespace app
