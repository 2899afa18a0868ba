#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ScriptParser.h"
#include "platform/media/Gamepads.h"

namespace cv {
class Component;
class GameObject;
}  // namespace cv

namespace app {

// Runs an automation script between frames. Input goes through the same
// input layer the keyboard, mouse and gamepad feed, so the game sees a
// player. See the README for the commands.
class ScriptRunner {
public:
    enum class Status { Running, Finished, Failed };

    // Reads and parses the whole script first, so a mistyped command fails
    // before any frame runs. False with *error set (exit code 2) on a bad
    // line, a directory, or a file over the size limit.
    bool LoadFile(const std::string& path, std::string* error);
    bool LoadText(const std::string& text, const std::string& sourceName, std::string* error);

    // Runs commands until one waits or the script ends. Called before each frame.
    Status Step();
    int exitCode() const { return exitCode_; }
    const std::string& failure() const { return failure_; }

    // Hook for the screenshot command (set by a windowed run).
    std::function<bool(const std::string& file, std::string* error)> screenshot;
    // Unplugs the script's pad; before the window (and SDL) go.
    void ReleaseDevices();

    // What --script-report writes: every print, expect and wait until with
    // the frame and the times it ran at, and what was expected and found.
    struct Entry {
        int line = 0;
        std::string command;
        std::string kind;  // "print", "expect", "wait until"
        long long frame = 0;
        double time = 0;     // scaled game time
        double runTime = 0;  // the run's clock, which the waits use
        std::string op;
        nlohmann::json expected, found;
        bool passed = true;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    // The whole report for a run that ended with exitCode.
    nlohmann::json Report(int exitCode) const;
    // Keeps the clock as the run ends, for a report written after the engine is gone.
    void NoteClock();

private:
    struct Eval {
        bool located = true;      // false: what the condition reads is not there (yet)
        std::string problem;      // ... and why
        nlohmann::json found;
    };
    bool execute(const ScriptCommand& c);
    bool fail(const ScriptCommand& c, int code, const std::string& msg);
    void record(const ScriptCommand& c, const std::string& kind, const std::string& op, const nlohmann::json& expected,
                const nlohmann::json& found, bool passed);
    bool finishPending();  // false while the current wait goes on
    Eval evaluate(const ScriptCondition& c);
    void pressInput(const ScriptInput& in, bool down);
    std::unique_ptr<cv::VirtualGamepad> pad_;  // `pad plug`: goes through SDL like a real one

    cv::GameObject* findObject(const ObjectPath& path, std::string* why) const;
    cv::Component* findComponent(const ScriptTarget& t, std::string* why) const;
    bool resolve(const ScriptTarget& t, cv::FieldSlot& slot, std::string* why) const;

    std::string source_;
    std::string loadError_;
    std::vector<ScriptCommand> commands_;
    size_t next_ = 0;

    // The command that is waiting, if any.
    struct Pending {
        enum class Kind { Duration, Until, Click, Drag } kind = Kind::Duration;
        const ScriptCommand* command = nullptr;
        long long startFrame = 0;
        double startTime = 0;
        bool releaseAtEnd = false;  // hold
        bool atEnd = false;         // drag
        bool lifted = false;
        long long liftFrame = 0;
    };
    std::optional<Pending> pending_;
    // Gamepad buttons tapped with `key`, released a frame later.
    struct Tap { int button; long long releaseAt; };
    std::vector<Tap> padTaps_;

    std::vector<Entry> entries_;
    struct { long long frames = 0; double time = 0, runTime = 0; bool noted = false; } end_;
    int exitCode_ = 0;
    std::string failure_;
};

}  // namespace app
