// Automation scripts: whatever the text, the parser gives commands whose
// numbers are finite and within the language's limits, or one error with
// its line and reason; it never throws.
#include <cmath>
#include <exception>

#include "app/ScriptParser.h"
#include "fuzz/FuzzTarget.h"

namespace {
// Every number in a value is finite; values nest no deeper than this walk goes.
bool finiteValue(const app::Json& j, int depth = 0) {
    if (depth > 256) return false;
    if (j.is_number_float()) return std::isfinite(j.get<double>());
    if (j.is_array() || j.is_object()) {
        for (const auto& e : j)
            if (!finiteValue(e, depth + 1)) return false;
    }
    return true;
}
}  // namespace

CORVADINE_FUZZ_TARGET(script) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    app::ScriptParse parsed;
    try {
        parsed = app::ParseScript(text);
    } catch (const std::exception& e) {
        fuzz::Fail(std::string("the parser threw: ") + e.what());
    }
    if (parsed.error) {
        if (parsed.error->reason.empty()) fuzz::Fail("an error without a reason");
        if (parsed.error->line < 0) fuzz::Fail("an error on a negative line");
        return 0;
    }
    for (const auto& c : parsed.commands) {
        const auto& d = c.duration;
        if (!std::isfinite(d.seconds) || d.seconds < 0 || d.seconds > app::kMaxWaitSeconds)
            fuzz::Fail("a wait of " + std::to_string(d.seconds) + " s on line " + std::to_string(c.line));
        if (d.frameCount < 0 || d.frameCount > app::kMaxWaitFrames) fuzz::Fail("a wait of " + std::to_string(d.frameCount) + " frames");
        for (float f : {c.from[0], c.from[1], c.to[0], c.to[1]})
            if (!std::isfinite(f) || std::fabs(f) > app::kMaxCoordinate) fuzz::Fail("a point out of range on line " + std::to_string(c.line));
        if (!std::isfinite(c.axisValue)) fuzz::Fail("an axis value that is not finite");
        if (!finiteValue(c.value) || !finiteValue(c.condition.expected))
            fuzz::Fail("a value that is not finite on line " + std::to_string(c.line));
    }
    return 0;
}
