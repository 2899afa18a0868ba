/*
 * Turns the text of a script into a list of checked commands, or into one error with its line
 * number, a reason and the offending text. ParseScript cuts the text into lines and strips
 * comments; splitWords breaks a line into words, and LineParser picks the command by the first
 * word and fills a ScriptCommand. Names of classes, fields and operations are looked up in the
 * registry during parsing, so a class must be registered before a script that names it is parsed.
 * CompareValues and ShowValue work on the same Json values that ParseScriptValue produces: one
 * judges conditions, the other makes their text.
 */
#include "app/ScriptParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/media/Input.h"

namespace app {

namespace {

// The comparisons a condition may use. CompareValues has a branch for each of them, so an operator
// added here needs one there too; without it the comparison would just yield false.
const std::vector<std::string> kOps = {"==", "!=", "<", "<=", ">", ">="};
bool isOp(const std::string& s) { return std::find(kOps.begin(), kOps.end(), s) != kOps.end(); }

// Returns a copy, so the result may outlive the text it came from. A text of nothing but blanks
// gives an empty string, and the carriage return of a CRLF line end goes as well.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Control characters would garble the terminal a message is printed on.
std::string printable(std::string_view s) {
    std::string out;
    // The bytes are read as unsigned: where char is signed, the bytes of a UTF-8 letter would be
    // negative, fall below 0x20 and be escaped. Byte 0x1b becomes the four characters \x1b, while
    // a tab stays as it is.
    for (unsigned char ch : s) {
        if (ch < 0x20 && ch != '\t') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

// A word of a line: blanks inside double quotes or brackets don't end it, so
// "Main Camera"/Camera.fieldOfView and [1, 2, 3] are one word each.
struct Word {
    // Still in its raw form, with quotes and backslashes; parseObjectPath drops them later.
    std::string text;
    // Offset of the word in its line. Values that may hold blanks are cut from the line at this
    // offset instead of being glued together from words, which would lose the exact spacing.
    size_t begin = 0;
};

// Clears out first, so the caller can reuse one vector for many lines. The offsets in the result
// refer to this very line and are meaningless for another string.
bool splitWords(const std::string& line, std::vector<Word>& out, std::string* why) {
    out.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Trailing blanks would otherwise add an empty word at the end.
        if (i >= n) break;
        const size_t b = i;
        // Counts open square and curly brackets together, without matching their kinds. A closing
        // bracket with none open is an ordinary character, and a bracket left open makes the word
        // run to the end of the line; the JSON parser then refuses it where a value is expected.
        int depth = 0;
        bool quoted = false;
        for (; i < n; ++i) {
            const char c = line[i];
            if (quoted) {
                // The character after a backslash is skipped, so an escaped quote doesn't end the
                // quoted part.
                if (c == '\\' && i + 1 < n) ++i;
                else if (c == '"') quoted = false;
                // Inside quotes neither blanks nor brackets count, so "a [b" is a complete word.
                continue;
            }
            if (c == '"') quoted = true;
            else if (c == '[' || c == '{') ++depth;
            else if ((c == ']' || c == '}') && depth > 0) --depth;
            else if ((c == ' ' || c == '\t') && depth == 0) break;
        }
        if (quoted) {
            *why = "unterminated quote";
            return false;
        }
        out.push_back({line.substr(b, i - b), b});
    }
    return true;
}

// Strict decimal numbers: strtod alone would also take "inf", "nan" and hex.
bool decimalForm(std::string_view s, bool* integral = nullptr) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    bool whole = true;
    if (i < s.size() && s[i] == '.') {
        whole = false;
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        whole = false;
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t ed = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++ed;
        // An exponent mark needs at least one digit: 1e and 1e+ are not numbers.
        if (ed == 0) return false;
    }
    if (integral) *integral = whole;
    // Text left over after the number makes it fail, so 12abc is refused rather than read as 12.
    return i == s.size();
}

bool parseNumber(std::string_view s, double& out) {
    if (!decimalForm(s)) return false;
    // strtod needs a terminated string, which a view doesn't promise, hence the copy.
    out = std::strtod(std::string(s).c_str(), nullptr);
    // A well-formed number can still be too large: 1e999 passes the form check and becomes
    // infinity here. out has been written by then, so callers must look at the result before they
    // use it.
    return std::isfinite(out);
}

// Digits only, no sign, at most max.
bool parseWhole(std::string_view s, long long max, long long& out) {
    // The largest long long has 19 digits, so longer texts can't fit unless they start with zeros,
    // and those are refused too.
    if (s.empty() || s.size() > 19) return false;
    long long v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        // Tests before multiplying, as signed overflow is undefined. With v at 922337203685477580
        // a next digit 7 still passes and gives exactly the maximum 9223372036854775807; a next
        // digit 8 lowers the bound to 922337203685477579 and is refused.
        if (v > (std::numeric_limits<long long>::max() - (c - '0')) / 10) return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

// Takes a copy because it strips one sign and lowers the case, so -Inf and NaN are both
// recognised. Without this test such words would pass ParseScriptValue as plain text.
bool isNonFiniteWord(std::string s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.erase(0, 1);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "nan" || s == "inf" || s == "infinity";
}

// The last letter picks the unit: 2.5s sets seconds to 2.5, and 30f sets frames and a frameCount
// of 30. Zero is accepted, since a wait may be empty; hold and drag refuse it themselves. Frames
// go through parseWhole, so 2.5f is an error.
bool parseDuration(const std::string& d, ScriptDuration& out, std::string* why) {
    out = {};
    out.text = d;
    if (d.size() < 2 || (d.back() != 's' && d.back() != 'f')) {
        *why = "bad duration '" + d + "': a duration is a number of seconds or frames such as 2.5s or 30f";
        return false;
    }
    const std::string number = d.substr(0, d.size() - 1);
    if (d.back() == 'f') {
        long long v = 0;
        if (!parseWhole(number, kMaxWaitFrames, v)) {
            *why = "bad duration '" + d + "': frames are a whole number from 0 to " + std::to_string(kMaxWaitFrames);
            return false;
        }
        out.frames = true;
        out.frameCount = v;
        return true;
    }
    double v = 0;
    if (!parseNumber(number, v) || v < 0 || v > kMaxWaitSeconds) {
        *why = "bad duration '" + d + "': seconds are a number from 0 to 1000000";
        return false;
    }
    out.seconds = v;
    return true;
}

// Splits an object path at '/'; quotes group blanks and are dropped.
bool parseObjectPath(const std::string& word, ObjectPath& out, std::string* why) {
    // Resets what an earlier parse may have left, and text keeps the path as it was written.
    out = {};
    out.text = word;
    std::string cur;
    // any tells a missing name from a quoted empty one: an opening quote sets it, so "" counts as
    // a name, whereas a//b, a leading slash or a trailing slash is an error.
    bool quoted = false, any = false;
    // Closes the current name, both at a slash and at the end of the word, so the last name passes
    // the same emptiness check as the others.
    auto end = [&]() {
        if (!any) {
            *why = "empty object name in '" + word + "'";
            return false;
        }
        out.names.push_back(cur);
        cur.clear();
        any = false;
        return true;
    };
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (quoted && c == '\\' && i + 1 < word.size()) {
            // Takes the escaped character literally. any needs no update, because the opening
            // quote has already set it.
            cur += word[++i];
        } else if (c == '/') {
            if (!end()) return false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (quoted) {
        *why = "unterminated quote";
        return false;
    }
    // The last name has no slash behind it and must be closed here.
    return end();
}

// Splits from the right first, then from the left. "Main Camera"/Camera.fieldOfView gives the
// object path "Main Camera", the class Camera and the field path fieldOfView. Without a slash
// out.object stays as it was reset. Whether the class and member exist is left to the callers.
bool parseTarget(const std::string& word, ScriptTarget& out, std::string* why) {
    out = {};
    out.text = word;
    std::string classPart = word;
    // The object part ends at the last '/' outside quotes.
    size_t slash = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '"') quoted = !quoted;
        else if (quoted && word[i] == '\\') ++i;
        else if (!quoted && word[i] == '/') slash = i;
    }
    if (quoted) {
        *why = "unterminated quote";
        return false;
    }
    if (slash != std::string::npos) {
        if (!parseObjectPath(word.substr(0, slash), out.object, why)) return false;
        classPart = word.substr(slash + 1);
    }
    // Searched only behind the last slash, so a dot in an object name does no harm. The first dot
    // ends the class name; later ones belong to the field path. An empty part on either side is
    // refused.
    const auto dot = classPart.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == classPart.size()) {
        *why = "expected [Object/]Class.member, found " + word;
        return false;
    }
    out.cls = classPart.substr(0, dot);
    if (!cv::ParseFieldPath(classPart.substr(dot + 1), out.path, why)) return false;
    return true;
}

// An opening bracket decides for a point, anything else is an object path. An object whose name
// starts with a bracket therefore has to be quoted, as its word then starts with the quote.
bool parsePlace(const std::string& word, ScriptPlace& out, std::string* why) {
    out = {};
    out.text = word;
    if (!word.empty() && word.front() == '[') {
        Json j;
        if (!ParseScriptValue(word, j, why)) return false;
        if (!j.is_array() || j.size() != 3 || !std::all_of(j.begin(), j.end(), [](const Json& e) { return e.is_number(); })) {
            *why = "a point is [x, y, z]";
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            const double v = j[i].get<double>();
            // Checked as a double, before the narrowing to float below.
            if (std::fabs(v) > kMaxCoordinate) {
                *why = "point out of range";
                return false;
            }
            out.point[i] = static_cast<float>(v);
        }
        out.isPoint = true;
        return true;
    }
    return parseObjectPath(word, out.object, why);
}

bool inputFromName(const std::string& name, ScriptInput& out) {
    static const std::pair<const char*, cv::GamepadButton> pad[] = {
        {"PadA", cv::GamepadButton::A}, {"PadB", cv::GamepadButton::B}, {"PadX", cv::GamepadButton::X},
        {"PadY", cv::GamepadButton::Y}, {"PadBack", cv::GamepadButton::Back}, {"PadStart", cv::GamepadButton::Start},
        {"PadLeftShoulder", cv::GamepadButton::LeftShoulder}, {"PadRightShoulder", cv::GamepadButton::RightShoulder},
        {"PadUp", cv::GamepadButton::DPadUp}, {"PadDown", cv::GamepadButton::DPadDown},
        {"PadLeft", cv::GamepadButton::DPadLeft}, {"PadRight", cv::GamepadButton::DPadRight},
    };
    // The reset also clears padButton, which tells the reader of code whether it holds a
    // GamepadButton or a Key; the two number ranges may overlap.
    out = {};
    out.name = name;
    // Pad names are tried before the keyboard, so a key of the same name would never be reached.
    for (auto& [n, b] : pad)
        if (name == n) {
            out.padButton = true;
            out.code = static_cast<int>(b);
            return true;
        }
    const cv::Key k = cv::Input::KeyFromName(name);
    if (k == cv::Key::None) return false;
    out.code = static_cast<int>(k);
    return true;
}

// Each trigger can be written in two ways, TriggerLeft or LeftTrigger, with the same axis as the
// result. trigger is reported so that the caller can apply the range 0 to 1 in place of -1 to 1.
// Both outputs are left untouched when the name is unknown.
bool axisFromName(const std::string& name, int& axis, bool& trigger) {
    static const std::pair<const char*, cv::GamepadAxis> axes[] = {
        {"LeftX", cv::GamepadAxis::LeftX},           {"LeftY", cv::GamepadAxis::LeftY},
        {"RightX", cv::GamepadAxis::RightX},         {"RightY", cv::GamepadAxis::RightY},
        {"TriggerLeft", cv::GamepadAxis::TriggerLeft}, {"TriggerRight", cv::GamepadAxis::TriggerRight},
        {"LeftTrigger", cv::GamepadAxis::TriggerLeft}, {"RightTrigger", cv::GamepadAxis::TriggerRight},
    };
    for (auto& [n, a] : axes)
        if (name == n) {
            axis = static_cast<int>(a);
            trigger = a == cv::GamepadAxis::TriggerLeft || a == cv::GamepadAxis::TriggerRight;
            return true;
        }
    return false;
}

// Whether a value can go into a field of that type, for the scalar types
// (records, lists and references are checked when written).
bool valueFits(const cv::ValueOps& leaf, const Json& v, std::string* why) {
    const std::string t = leaf.typeName;
    // Stores the reason and returns false, so that "test || no(reason)" below gives the answer and
    // sets the message only on failure.
    auto no = [&](const std::string& m) {
        *why = m;
        return false;
    };
    // The converted numbers are thrown away; the conversions run only to learn whether they
    // succeed, and the type of the variable selects the range that is tested.
    int i32 = 0;
    unsigned u32 = 0;
    long long i64 = 0;
    float f = 0;
    if (t == "opaque") return no("this field cannot be set from a script");
    if (t == "int" || t == "enum") return cv::detail::toInteger(v, i32) || no("the field needs a whole number that fits an int");
    if (t == "uint") return cv::detail::toInteger(v, u32) || no("the field needs a whole number from 0 to 4294967295");
    if (t == "long") return cv::detail::toInteger(v, i64) || no("the field needs a whole number that fits 64 bits");
    if (t == "float") return cv::detail::toFloat(v, f) || no("the field needs a number that fits a float");
    if (t == "double") return v.is_number() || no("the field needs a number");
    if (t == "bool") return v.is_boolean() || v.is_number_integer() || no("the field needs true or false");
    if (t == "string") return v.is_string() || no("the field needs text (quote numbers: \"5\")");
    // Types not named above pass here.
    return true;
}

// Null is accepted for every listed kind, so a call without an argument passes even where the
// operation takes one. An Int also accepts true and false, but not 2.0, which is stored as a
// float.
bool argumentFits(cv::ArgKind kind, const Json& v, std::string* why) {
    auto no = [&](const std::string& m) {
        *why = m;
        return false;
    };
    int i = 0;
    float f = 0;
    switch (kind) {
        case cv::ArgKind::None: return v.is_null() || no("the operation takes no argument");
        case cv::ArgKind::Int:
            return v.is_null() || v.is_boolean() || (v.is_number_integer() && cv::detail::toInteger(v, i)) ||
                   no("the operation needs a whole number that fits an int");
        case cv::ArgKind::Float: return v.is_null() || cv::detail::toFloat(v, f) || no("the operation needs a number that fits a float");
        case cv::ArgKind::Bool: return v.is_null() || v.is_boolean() || v.is_number_integer() || no("the operation needs true or false");
        case cv::ArgKind::String: return v.is_null() || v.is_string() || no("the operation needs text (quote numbers: \"5\")");
    }
    return true;
}

// Looks up the class, then lets CheckFieldPath walk the path. leaf may be null when the caller
// wants only the existence check, as expect and print do; set passes one to check the type of its
// value.
bool checkTargetField(const ScriptTarget& t, const cv::ValueOps** leaf, std::string* why) {
    const cv::ClassInfo* cls = cv::Registry::Find(t.cls);
    if (!cls) {
        *why = "unknown class " + t.cls;
        return false;
    }
    return cv::CheckFieldPath(*cls, t.path, why, leaf);
}

// Parses one line; `words` are its words and `line` its text without the comment.
class LineParser {
public:
    LineParser(const std::string& line, const std::vector<Word>& words, ScriptCommand& c) : line_(line), w_(words), c_(c) {}

    // Needs at least one word; ParseScript ensures this by skipping blank lines. It also sets
    // why_, which bad() and the private parsers write through, so they can't be called before it.
    // On failure the command may be half filled and must be dropped.
    bool parse(std::string* why) {
        why_ = why;
        const std::string& v = w_[0].text;
        using V = ScriptCommand::Verb;
        const size_t n = w_.size() - 1;  // arguments
        if (v == "wait") {
            // Tested before the count of arguments, since a condition has more words than a plain
            // wait.
            if (n >= 1 && w_[1].text == "until") {
                c_.verb = V::WaitUntil;
                return waitUntil();
            }
            c_.verb = V::Wait;
            if (n != 1) return bad("wait takes one duration such as 2.5s or 30f, or until CONDITION within DURATION");
            return parseDuration(w_[1].text, c_.duration, why_);
        }
        if (v == "call") {
            c_.verb = V::Call;
            if (n < 1) return bad("call needs [Object/]Class.Operation");
            if (!parseTarget(w_[1].text, c_.target, why_)) return false;
            // An operation is a single name, so a nested path such as Class.a.b is refused before
            // path[0] is used.
            if (c_.target.path.size() != 1) return bad("call needs [Object/]Class.Operation");
            const cv::ClassInfo* cls = cv::Registry::Find(c_.target.cls);
            if (!cls) return bad("unknown class " + c_.target.cls);
            const cv::OperationInfo* op = cls->operation(c_.target.path[0].name);
            if (!op) return bad("no operation '" + c_.target.path[0].name + "' on " + c_.target.cls);
            // With nothing behind the operation this yields null, which argumentFits then accepts.
            if (!value(2, c_.value)) return false;
            return argumentFits(op->arg, c_.value, why_);
        }
        if (v == "set") {
            c_.verb = V::Set;
            if (n < 2) return bad("set needs [Object/]Class.field and a value");
            if (!parseTarget(w_[1].text, c_.target, why_)) return false;
            const cv::ValueOps* leaf = nullptr;
            // leaf is filled in by this check and must not be read in valueFits unless it
            // succeeded.
            if (!checkTargetField(c_.target, &leaf, why_)) return false;
            if (!value(2, c_.value)) return false;
            return valueFits(*leaf, c_.value, why_);
        }
        if (v == "load") {
            c_.verb = V::Load;
            long long s = 0;
            if (n != 1) return bad("load needs a scene number");
            // Limiting the number to the largest int makes the cast below lossless.
            if (!parseWhole(w_[1].text, std::numeric_limits<int>::max(), s))
                return bad("load needs a scene number (a whole number from 0 to 2147483647)");
            c_.scene = static_cast<int>(s);
            return true;
        }
        if (v == "key" || v == "press" || v == "release") {
            c_.verb = v == "key" ? V::Key : v == "press" ? V::Press : V::Release;
            if (n != 1) return bad(v + " needs a key name");
            return inputFromName(w_[1].text, c_.input) || bad("unknown key");
        }
        if (v == "hold") {
            c_.verb = V::Hold;
            if (n != 2) return bad("hold needs a key and a duration, such as hold Up 2.5s");
            if (!inputFromName(w_[1].text, c_.input)) return bad("unknown key");
            if (!parseDuration(w_[2].text, c_.duration, why_)) return false;
            // Compares the member that belongs to the unit in use; the other one was not set by
            // parseDuration.
            if (c_.duration.frames ? c_.duration.frameCount == 0 : c_.duration.seconds <= 0)
                return bad("hold needs a duration above zero");
            return true;
        }
        if (v == "click") {
            c_.verb = V::Click;
            if (n == 1) {
                c_.onObject = true;
                return parseObjectPath(w_[1].text, c_.object, why_);
            }
            if (n != 2) return bad("click needs X Y in canvas units, or a widget object");
            return coordinate(1, c_.from[0]) && coordinate(2, c_.from[1]);
        }
        if (v == "drag") {
            c_.verb = V::Drag;
            if (n != 5) return bad("drag needs X1 Y1 X2 Y2 and a duration");
            if (!coordinate(1, c_.from[0]) || !coordinate(2, c_.from[1]) || !coordinate(3, c_.to[0]) || !coordinate(4, c_.to[1]))
                return false;
            if (!parseDuration(w_[5].text, c_.duration, why_)) return false;
            if (c_.duration.frames ? c_.duration.frameCount == 0 : c_.duration.seconds <= 0)
                return bad("drag needs a duration above zero");
            return true;
        }
        if (v == "pad") {
            c_.verb = V::Pad;
            if (n != 1 || (w_[1].text != "plug" && w_[1].text != "unplug")) return bad("pad needs plug or unplug");
            c_.name = w_[1].text;
            return true;
        }
        if (v == "axis") {
            c_.verb = V::Axis;
            bool trigger = false;
            if (n != 2) return bad("axis needs an axis name and a value, such as axis LeftX -0.5");
            if (!axisFromName(w_[1].text, c_.axis, trigger))
                return bad("unknown axis (LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight)");
            double a = 0;
            if (!parseNumber(w_[2].text, a)) return bad("axis needs a number");
            // axis LeftX -0.5 is fine, while axis TriggerLeft -0.5 is refused, as a trigger's
            // lower bound is 0.
            if (a > 1 || a < (trigger ? 0 : -1)) return bad(trigger ? "a trigger goes from 0 to 1" : "a stick goes from -1 to 1");
            c_.axisValue = static_cast<float>(a);
            return true;
        }
        if (v == "expect") {
            c_.verb = V::Expect;
            if (!condition(1, w_.size(), c_.condition)) return false;
            return true;
        }
        if (v == "print") {
            c_.verb = V::Print;
            return print();
        }
        if (v == "screenshot") {
            c_.verb = V::Screenshot;
            if (n < 1) return bad("screenshot needs a file name");
            // Cut from the line and not from the word, so that a quoted name is seen whole. It
            // can't be empty, since a second word exists, and front() is valid.
            const std::string rest = trim(std::string_view(line_).substr(w_[1].begin));
            Json name;
            if (rest.front() == '"') {
                // Read as a JSON string, so backslashes in a quoted name are escapes and text
                // behind the closing quote is an error.
                if (!ParseScriptValue(rest, name, why_) || !name.is_string()) return bad("screenshot needs a file name");
                c_.name = name.get<std::string>();
            } else {
                if (n != 1) return bad("a file name with blanks goes in double quotes");
                c_.name = rest;
            }
            return !c_.name.empty() || bad("screenshot needs a file name");
        }
        return bad("unknown command");
    }

private:
    bool bad(const std::string& m) {
        *why_ = m;
        return false;
    }
    // The raw line from that word to its end, or empty text if there are fewer words. This is why
    // "set Class.field Hello big world" keeps the blanks without quotes.
    std::string restFrom(size_t word) const { return word < w_.size() ? trim(std::string_view(line_).substr(w_[word].begin)) : std::string(); }
    bool value(size_t word, Json& out) { return ParseScriptValue(restFrom(word), out, why_); }
    bool coordinate(size_t word, float& out) {
        double d = 0;
        if (!parseNumber(w_[word].text, d) || std::fabs(d) > kMaxCoordinate)
            return bad("'" + w_[word].text + "' is not a coordinate (a number within 1000000)");
        out = static_cast<float>(d);
        return true;
    }

    // A condition in words [first, end).
    bool condition(size_t first, size_t end, ScriptCondition& c) {
        using K = ScriptCondition::Kind;
        const size_t n = end - first;
        const std::string kinds = "expect needs scene, pref, field, active, distance or engine";
        if (n < 1) return bad(kinds);
        // The condition's own words for messages. For "wait until scene == 2 within 5s" the range
        // is [2, 5), and the text stops where "within" starts: scene == 2. It must come after the
        // n < 1 check, which ensures that w_[first] exists.
        c.text = trim(std::string_view(line_).substr(w_[first].begin, (end < w_.size() ? w_[end].begin : line_.size()) - w_[first].begin));
        const std::string& what = w_[first].text;
        // The callers check the word count first, so the word it starts from lies inside the
        // condition.
        auto expectedFrom = [&](size_t word) {
            // The value is everything after the operator, up to the end of the condition.
            const size_t stop = end < w_.size() ? w_[end].begin : line_.size();
            const std::string text = trim(std::string_view(line_).substr(w_[word].begin, stop - w_[word].begin));
            return ParseScriptValue(text, c.expected, why_);
        };
        if (what == "scene") {
            c.kind = K::Scene;
            if (n != 3 || !isOp(w_[first + 1].text)) return bad("expect scene OP N");
            c.op = w_[first + 1].text;
            if (!expectedFrom(first + 2)) return false;
            if (!c.expected.is_number_integer() && !c.expected.is_string()) return bad("expect scene OP N: N is a scene number or name");
            return true;
        }
        if (what == "pref") {
            // Needs exactly three words, so "pref KEY == absent" is not caught here and compares
            // the value with the text absent.
            if (n == 3 && (w_[first + 2].text == "absent" || w_[first + 2].text == "present")) {
                c.kind = K::PrefPresence;
                c.name = w_[first + 1].text;
                c.op = w_[first + 2].text;
                return true;
            }
            c.kind = K::Pref;
            if (n < 4 || !isOp(w_[first + 2].text)) return bad("expect pref KEY OP VALUE, or expect pref KEY absent|present");
            c.name = w_[first + 1].text;
            c.op = w_[first + 2].text;
            return expectedFrom(first + 3);
        }
        if (what == "field") {
            c.kind = K::Field;
            if (n < 4 || !isOp(w_[first + 2].text)) return bad("expect field [Object/]Class.field OP VALUE");
            if (!parseTarget(w_[first + 1].text, c.field, why_)) return false;
            // Confirms that the field exists, but not that the expected value suits its type.
            if (!checkTargetField(c.field, nullptr, why_)) return false;
            c.op = w_[first + 2].text;
            return expectedFrom(first + 3);
        }
        if (what == "active") {
            c.kind = K::Active;
            if (n != 4 || (w_[first + 2].text != "==" && w_[first + 2].text != "!=") ||
                (w_[first + 3].text != "true" && w_[first + 3].text != "false"))
                return bad("expect active OBJECT == true|false");
            if (!parseObjectPath(w_[first + 1].text, c.a.object, why_)) return false;
            c.op = w_[first + 2].text;
            c.expected = w_[first + 3].text == "true";
            return true;
        }
        if (what == "distance") {
            c.kind = K::Distance;
            // The count works with points too, because [0, 0, 3] is one word: "distance Player [0,
            // 0, 3] < 2.5" has five.
            if (n != 5 || !isOp(w_[first + 3].text)) return bad("expect distance OBJECT1 OBJECT2 OP METRES");
            if (!parsePlace(w_[first + 1].text, c.a, why_) || !parsePlace(w_[first + 2].text, c.b, why_)) return false;
            c.op = w_[first + 3].text;
            double d = 0;
            if (!parseNumber(w_[first + 4].text, d) || d < 0) return bad("the distance is a number of metres");
            // Stored as a double even when written as 2, so CompareValues applies its tolerance to
            // distances.
            c.expected = d;
            return true;
        }
        if (what == "engine") {
            c.kind = K::Engine;
            if (n < 4 || !isOp(w_[first + 2].text)) return bad("expect engine NAME OP VALUE");
            c.name = w_[first + 1].text;
            if (!engineName(c.name)) return false;
            c.op = w_[first + 2].text;
            return expectedFrom(first + 3);
        }
        return bad(kinds);
    }

    // Unknown names fail at parse time, with a message that lists the valid ones, instead of in
    // the middle of a run.
    bool engineName(const std::string& name) {
        const auto& names = EngineValueNames();
        if (std::find(names.begin(), names.end(), name) != names.end()) return true;
        std::string list;
        for (auto& s : names) list += (list.empty() ? "" : ", ") + s;
        return bad("unknown engine value '" + name + "' (" + list + ")");
    }

    bool waitUntil() {
        // wait until CONDITION within DURATION
        const size_t n = w_.size();
        // Five words are the least: wait, until, one word of condition, within and the duration.
        // "within" is looked for only next to last, so the same word inside a condition's value
        // causes no confusion.
        if (n < 5 || w_[n - 2].text != "within") return bad("wait until CONDITION within DURATION");
        if (!parseDuration(w_[n - 1].text, c_.duration, why_)) return false;
        return condition(2, n - 2, c_.condition);
    }

    bool print() {
        using S = ScriptCommand::Show;
        const size_t n = w_.size() - 1;
        const std::string usage = "print field [Object/]Class.field, pref KEY, prefs, position OBJECT, active OBJECT or engine NAME";
        if (n == 1 && w_[1].text == "prefs") {
            c_.show = S::Prefs;
            return true;
        }
        // The remaining forms take exactly one argument, so names with blanks have to be quoted.
        if (n != 2) return bad(usage);
        const std::string& what = w_[1].text;
        const std::string& arg = w_[2].text;
        if (what == "field") {
            c_.show = S::Field;
            return parseTarget(arg, c_.target, why_) && checkTargetField(c_.target, nullptr, why_);
        }
        if (what == "pref") {
            c_.show = S::Pref;
            c_.name = arg;
            return true;
        }
        if (what == "position" || what == "active") {
            c_.show = what == "position" ? S::Position : S::Active;
            return parseObjectPath(arg, c_.object, why_);
        }
        if (what == "engine") {
            c_.show = S::Engine;
            c_.name = arg;
            return engineName(arg);
        }
        return bad(usage);
    }

    const std::string& line_;
    const std::vector<Word>& w_;
    ScriptCommand& c_;
    std::string* why_ = nullptr;
};

}  // namespace

// Built on first use and shared from then on, so the reference stays valid. A name must be in this
// list before a script can use it in expect engine or print engine.
const std::vector<std::string>& EngineValueNames() {
    static const std::vector<std::string> names = {"timeScale",     "qualityLevel", "listenerVolume", "listenerPause",
                                                   "sceneName",     "sceneIndex",   "frameCount",     "time",
                                                   "windowMode",    "resolution",   "vsync",          "frameRateCap",
                                                   "masterVolume",  "musicVolume",  "effectsVolume",  "gamepadConnected",
                                                   "gamepads"};
    return names;
}

// The first matching form decides: 5 becomes an integer, 5.0 a float, "5" in quotes a text, and a
// bare word such as five falls through to text. Empty text is no value and gives null. When it
// fails, out is null and *why holds the reason.
bool ParseScriptValue(const std::string& textIn, Json& out, std::string* why) {
    const std::string text = trim(textIn);
    out = nullptr;
    if (text.empty()) return true;
    if (text == "true" || text == "false") {
        out = text == "true";
        return true;
    }
    if (text == "null") return true;  // an empty reference, or no value
    if (isNonFiniteWord(text)) {
        *why = "NaN and infinite numbers are not allowed";
        return false;
    }
    const char f = text.front();
    if (f == '"' || f == '[' || f == '{') {
        // The third argument turns exceptions off; a broken text gives a discarded value instead.
        Json j = Json::parse(text, nullptr, false);
        if (j.is_discarded()) {
            *why = f == '"' ? "broken quoted text (a quote closes it; \\\" and \\\\ inside)"
                            : "broken value: not valid JSON, or a number that is not finite or does not fit";
            return false;
        }
        out = std::move(j);
        return true;
    }
    bool integral = false;
    if (decimalForm(text, &integral)) {
        if (integral) {
            Json j = Json::parse(text, nullptr, false);
            // The JSON parser turns an integer beyond 64 bits into a float, which would silently
            // lose digits. 99999999999999999999 is therefore refused instead of rounded.
            if (j.is_discarded() || !j.is_number_integer()) {
                *why = "number out of range: " + text;
                return false;
            }
            out = std::move(j);
            return true;
        }
        double d = 0;
        if (!parseNumber(text, d)) {
            *why = "number out of range: " + text;
            return false;
        }
        out = d;
        return true;
    }
    out = text;
    return true;
}

// The lenient form for callers without an error path: what ParseScriptValue refuses, such as nan
// or an unclosed bracket, comes back as its trimmed text.
Json ParseValue(const std::string& text) {
    Json j;
    std::string why;
    if (ParseScriptValue(text, j, &why)) return j;
    return trim(text);
}

// Tries numbers first, then null, then the shown text. An unknown operator yields false, which
// looks like a failed comparison, so a caller who must tell the two apart passes validOp.
bool CompareValues(const Json& found, const std::string& op, const Json& expected, bool* validOp) {
    if (validOp) *validOp = isOp(op);
    auto num = [](const Json& j, double& out) {
        if (j.is_number()) { out = j.get<double>(); return true; }
        // true counts as 1 and false as 0, so a boolean field can be compared with either form.
        if (j.is_boolean()) { out = j.get<bool>() ? 1 : 0; return true; }
        return false;
    };
    // A text that is a number (a gauge's "31") compares with a number as one.
    auto numericText = [](const Json& j, double& out) { return j.is_string() && parseNumber(trim(j.get<std::string>()), out); };
    // Both are set once the condition below holds. A text is read as a number only against a real
    // number: "31" equals 31, but "31" and "31.0" are two texts and differ.
    double a, b;
    if ((num(found, a) || (expected.is_number() && numericText(found, a))) &&
        (num(expected, b) || (found.is_number() && numericText(expected, b)))) {
        // NaN is unequal to everything, itself included, and has no order.
        if (std::isnan(a) || std::isnan(b)) return op == "!=";
        const bool floats = found.is_number_float() || expected.is_number_float();
        // With a float on either side, equality allows 1e-4 of the larger magnitude, and at least
        // 1e-4. So 1000 equals 1000.05 (tolerance about 0.1), but 1 and 1.001 differ. Two integers
        // must match exactly.
        const bool eq = floats ? std::fabs(a - b) <= 1e-4 * std::max(1.0, std::max(std::fabs(a), std::fabs(b))) : a == b;
        if (op == "==") return eq;
        if (op == "!=") return !eq;
        // Values within the tolerance are equal and so not less, which keeps exactly one of <, ==
        // and > true for finite numbers.
        if (op == "<") return a < b && !eq;
        if (op == "<=") return a < b || eq;
        if (op == ">") return a > b && !eq;
        if (op == ">=") return a > b || eq;
        return false;
    }
    // A word against a number has no order and is never equal.
    if ((found.is_number() && expected.is_string()) || (found.is_string() && expected.is_number())) return op == "!=";
    // Null equals only null. The order operators give false here, even <= between two nulls.
    if (found.is_null() || expected.is_null()) {
        const bool eq = found.is_null() && expected.is_null();
        if (op == "==") return eq;
        if (op == "!=") return !eq;
        return false;
    }
    // What is left compares as text, character by character: "10" is less than "9". A list matches
    // by its shown form, so [1.0] equals [1], and the boolean true equals the text true.
    const std::string fa = ShowValue(found), fb = ShowValue(expected);
    if (op == "==") return fa == fb;
    if (op == "!=") return fa != fb;
    if (op == "<") return fa < fb;
    if (op == "<=") return fa <= fb;
    if (op == ">") return fa > fb;
    if (op == ">=") return fa >= fb;
    return false;
}

namespace {
// Text from a script or the game need not be valid UTF-8; shown, it must not throw.
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// top is true only for the outermost value: a text alone is shown bare, while one inside a list or
// record keeps its quotes, so that ["a, b"] can't be taken for two elements.
void showInto(const Json& j, std::string& out, bool top) {
    if (j.is_string()) {
        out += top ? j.get<std::string>() : dumped(j);
    } else if (j.is_number_float()) {
        const double d = j.get<double>();
        // Handled by hand, since JSON has no form for these and dump would write null.
        if (std::isnan(d)) { out += "nan"; return; }
        if (std::isinf(d)) { out += d > 0 ? "inf" : "-inf"; return; }
        char buf[32];
        // Seven significant digits hide the noise of a float widened to double: 0.1f is shown as
        // 0.1 and not as 0.1000000015. CompareValues relies on this form for numbers inside lists.
        std::snprintf(buf, sizeof buf, "%.7g", d);
        out += buf;
    } else if (j.is_array()) {
        out += "[";
        for (size_t i = 0; i < j.size(); ++i) {
            if (i) out += ", ";
            showInto(j[i], out, false);
        }
        out += "]";
    } else if (j.is_object()) {
        out += "{";
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += dumped(Json(it.key())) + ": ";
            showInto(it.value(), out, false);
        }
        out += "}";
    } else {
        // Integers, booleans and null look the same as in JSON.
        out += dumped(j);
    }
}
}  // namespace

std::string ShowValue(const Json& j) {
    std::string out;
    showInto(j, out, true);
    return out;
}

// All or nothing: the first bad line ends the parse and the commands before it are dropped, so a
// script with an error never runs in part.
ScriptParse ParseScript(std::string_view text) {
    ScriptParse result;
    auto fail = [&](int line, const std::string& reason, std::string_view lineText) {
        result.commands.clear();
        result.error = ScriptError{line, reason, printable(lineText.substr(0, 200))};
        return result;
    };
    if (text.size() > kMaxScriptBytes)
        return fail(0, "the script is larger than " + std::to_string(kMaxScriptBytes) + " bytes (1 MiB), the limit", {});
    // Editors that write a byte-order mark put it before the first command.
    size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    int lineNo = 0;
    std::vector<Word> words;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Steps past the line break. A break at the very end leaves pos at the size, so it adds no
        // further line.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // Counts blank and comment lines too, so the numbers match those of an editor.
        ++lineNo;
        // Measured on the raw line, so a long comment counts as well.
        if (raw.size() > kMaxLineLength)
            return fail(lineNo, "line longer than " + std::to_string(kMaxLineLength) + " characters", raw);
        for (unsigned char ch : raw)
            if ((ch < 0x20 && ch != '\t' && ch != '\r') || ch == 0x7f) return fail(lineNo, "control character in the line", raw);
        // A '#' starts a comment unless it is inside a quoted text.
        std::string line(raw);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            // Same rule as in splitWords: an escaped quote doesn't close the text. If the two
            // differed, a # could cut a line in the middle of a quoted text.
            if (quoted && line[i] == '\\') { ++i; continue; }
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == '#' && !quoted) {
                line.resize(i);
                break;
            }
        }
        // Must follow the comment's removal, so that the blanks before the # go too. It also
        // guarantees that splitWords finds at least one word in a line that isn't empty.
        line = trim(line);
        if (line.empty()) continue;
        std::string why;
        if (!splitWords(line, words, &why)) return fail(lineNo, why, line);
        ScriptCommand c;
        c.line = lineNo;
        c.text = line;
        LineParser p(line, words, c);
        if (!p.parse(&why)) return fail(lineNo, why, line);
        // p still refers to c, but it isn't used after this move.
        result.commands.push_back(std::move(c));
    }
    return result;
}

}  // namespace app
