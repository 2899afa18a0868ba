/*
 * Wraps a float so that construction, assignment, += and -= each clamp it to 0..1, and lets the
 * registry read and write such a field as a plain JSON number.
 */
#pragma once
#include "platform/core/Registry.h"

namespace cv {

// A float that always stays within 0..1 (image fill amounts, volumes).
struct UnitFloat {
    float v = 1;
    UnitFloat() = default;
    UnitFloat(float x) : v(math::Clamp01(x)) {}
    operator float() const { return v; }
    UnitFloat& operator=(float x) { v = math::Clamp01(x); return *this; }
    UnitFloat& operator+=(float x) { return *this = v + x; }
    UnitFloat& operator-=(float x) { return *this = v - x; }
};
template <>
struct FieldCodec<UnitFloat> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "float01"; }
    static Json get(const UnitFloat& f) { return f.v; }
    static bool set(UnitFloat& f, const Json& j, FieldContext& ctx) {
        if (!j.is_number()) { ctx.error("expected a number"); return false; }
        // Goes through the clamping operator=, so a stored 1.7 loads as 1 instead of failing.
        f = j.get<float>();
        return true;
    }
};

}  // namespace cv
