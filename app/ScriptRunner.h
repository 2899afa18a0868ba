#pragma once
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

// Runs an automation script between frames: one command a line, '#' starts a
// comment. See the README for the commands.
class ScriptRunner {
public:
    enum class Status { Running, Finished, Failed };

    // Parses the whole script first, so a mistyped command fails before any
    // frame runs. False with *error set (exit code 2) on a bad line.
    bool LoadFile(const std::string& path, std::string* error);
    bool LoadText(const std::string& text, const std::string& sourceName, std::string* error);

    // Runs commands until one waits or the script ends. Called before each frame.
    Status Step();
    int exitCode() const { return exitCode_; }
    const std::string& failure() const { return failure_; }

    // Hook for the screenshot command (set by a windowed run).
    std::function<bool(const std::string& file, std::string* error)> screenshot;

    struct Command {
        int line = 0;
        std::string text;  // the line as written, for messages
        std::string verb;
        std::vector<std::string> args;
        std::string rest;  // everything after the first argument
    };

private:
    bool execute(const Command& c);
    bool fail(const Command& c, int code, const std::string& msg);

    std::string source_;
    std::vector<Command> commands_;
    size_t next_ = 0;
    // Current wait.
    bool waiting_ = false;
    double waitUntilTime_ = 0;
    long long waitUntilFrame_ = 0;
    int exitCode_ = 0;
    std::string failure_;
};

// Parses a script value: true/false, integers, decimals, JSON arrays or
// objects, quoted strings; anything else is a bare string.
nlohmann::json ParseValue(const std::string& text);
// Compares found against expected with OP (== != < <= > >=); numbers compare
// numerically (floats with a small tolerance), strings as text.
bool CompareValues(const nlohmann::json& found, const std::string& op, const nlohmann::json& expected, bool* validOp);

}  // namespace app
