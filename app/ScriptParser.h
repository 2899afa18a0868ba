#pragma once
// The automation language as data: one command a line, read whole before any
// frame runs, so a mistyped line fails before the game has done anything.
// Parsing needs no engine: class, field and operation names are checked
// against the registry, which is filled at program start. The README lists
// the commands.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Registry.h"

namespace app {

using Json = nlohmann::json;

// Limits that keep a broken or hostile script from eating memory or time.
constexpr size_t kMaxScriptBytes = 1 << 20;  // 1 MiB
constexpr size_t kMaxLineLength = 4096;
constexpr double kMaxWaitSeconds = 1e6;
constexpr long long kMaxWaitFrames = 100000000;
constexpr double kMaxCoordinate = 1e6;

struct ScriptError {
    int line = 0;        // 0: the script as a whole
    std::string reason;  // what is wrong, e.g. "unknown key"
    std::string text;    // the line as written (control characters shown as \xNN)
};

struct ScriptDuration {
    bool frames = false;
    long long frameCount = 0;
    double seconds = 0;
    std::string text;
};

// An object of the running scenes: a name, or names from an object down
// through its children ("Level Panel/Start Button").
struct ObjectPath {
    std::vector<std::string> names;
    std::string text;
    bool empty() const { return names.empty(); }
};

// A field or an operation: [Object/]Class.path. Without an object, the first
// live component of the class.
struct ScriptTarget {
    ObjectPath object;
    std::string cls;
    cv::FieldPath path;  // path[0] is the field or operation
    std::string text;
};

// One end of a distance: an object or a fixed point [x, y, z].
struct ScriptPlace {
    ObjectPath object;
    bool isPoint = false;
    std::array<float, 3> point{};
    std::string text;
};

struct ScriptCondition {
    enum class Kind { Scene, Pref, PrefPresence, Field, Active, Distance, Engine };
    Kind kind = Kind::Scene;
    std::string op;  // == != < <= > >=; "absent" or "present" for PrefPresence
    Json expected;
    std::string name;  // the preference key or the engine value
    ScriptTarget field;
    ScriptPlace a, b;  // Active uses a.object
    std::string text;  // as written, for messages
};

// A key, or a gamepad button (PadA, PadStart, ...).
struct ScriptInput {
    bool padButton = false;
    int code = 0;  // cv::Key or cv::GamepadButton
    std::string name;
};

struct ScriptCommand {
    enum class Verb { Wait, WaitUntil, Call, Set, Load, Key, Press, Release, Hold, Click, Drag, Axis, Pad, Expect, Print, Screenshot };
    enum class Show { Field, Pref, Prefs, Position, Active, Engine };
    Verb verb = Verb::Wait;
    int line = 0;
    std::string text;

    ScriptDuration duration;    // wait, hold, drag; the limit of wait until
    ScriptCondition condition;  // expect, wait until
    ScriptTarget target;        // call, set, print field
    Json value;                 // set's value; call's argument (null: none)
    int scene = 0;              // load
    ScriptInput input;          // key, press, release, hold
    std::array<float, 2> from{}, to{};  // click (from), drag; reference units of the canvas
    ObjectPath object;          // click on a widget, print position/active
    bool onObject = false;      // click: on object rather than at from
    int axis = 0;               // cv::GamepadAxis
    float axisValue = 0;
    Show show = Show::Field;
    std::string name;           // print pref KEY, print engine NAME, screenshot file; pad plug or unplug
};

struct ScriptParse {
    std::vector<ScriptCommand> commands;
    std::optional<ScriptError> error;
    bool ok() const { return !error; }
};

// The one entry point: parses a whole script held in memory. Never throws;
// stops at the first bad line.
ScriptParse ParseScript(std::string_view text);

// A script value: true/false, numbers, JSON strings, arrays and objects; any
// other word is text. False, with the reason, for a number that is not
// finite or does not fit (NaN, inf, 1e400) and for broken JSON.
bool ParseScriptValue(const std::string& text, Json& out, std::string* why);
// The same without the checks: a value that does not parse is kept as text.
Json ParseValue(const std::string& text);
// Compares found against expected with OP (== != < <= > >=); numbers compare
// numerically (floats with a small tolerance), strings as text.
bool CompareValues(const Json& found, const std::string& op, const Json& expected, bool* validOp);
// A value as printed: text bare, floats to float precision.
std::string ShowValue(const Json& j);

// The engine values `expect engine` and `print engine` read.
const std::vector<std::string>& EngineValueNames();

}  // namespace app
