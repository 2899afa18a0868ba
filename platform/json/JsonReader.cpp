/*
 * Turns text into a document or a reason for refusing it: size is checked before parsing, nesting
 * during it, and what the parser throws is caught and becomes text for *error. JsonText and
 * JsonArray both go through JsonMember, so a missing key and a wrong kind look the same to the
 * caller.
 */
#include "platform/json/JsonReader.h"

namespace cv {

namespace {
// Not derived from std::exception, so only its own catch takes it. It abandons the parse midway;
// returning false from the callback would just drop the value and read on.
struct TooDeep {};
}  // namespace

std::optional<Json> ReadJson(std::string_view text, const JsonLimits& limits, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Json> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (text.size() > limits.maxBytes)
        return fail("larger than " + std::to_string(limits.maxBytes) + " bytes (" + std::to_string(text.size()) + ")");
    // The parser itself keeps its own stack, but what we build from a document
    // is walked recursively: refuse deep nesting before it is built.
    const int maxDepth = limits.maxDepth;
    auto guard = [maxDepth](int depth, Json::parse_event_t event, Json&) {
        // The outermost container reports depth 0, hence the + 1: with a limit of 32, the 33rd
        // level reports 32 and is refused.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth + 1 > maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), guard, true, false);
    } catch (const TooDeep&) {
        return fail("nested deeper than " + std::to_string(maxDepth) + " levels");
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at ...": the bracket is ours to drop.
        if (const size_t close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            what = what.substr(close + 2);
        return fail("not JSON: " + what);
    } catch (const std::exception& e) {
        return fail(std::string("not JSON: ") + e.what());
    }
}

// The result points into `object`, so it lives no longer than that document.
const Json* JsonMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* JsonText(const Json& object, std::string_view key) {
    const Json* m = JsonMember(object, key);
    return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

const Json* JsonArray(const Json& object, std::string_view key) {
    const Json* m = JsonMember(object, key);
    return m && m->is_array() ? m : nullptr;
}

}  // namespace cv
