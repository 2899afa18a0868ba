/*
 * Turns field values into JSON and back, with the codec picked at compile time from the field's
 * type. Each codec offers get, set and a type name; set reports a problem through the FieldContext
 * and returns false instead of throwing on a wrong type. Lists, arrays and records call the codecs
 * of their parts, extending ctx.path on the way down and restoring it afterwards, so an error
 * carries the place where it arose. References and assets are looked up through callbacks in the
 * context. At the end, MakeValueOps wraps a codec in functions that take void*, and OpsOf keeps
 * one such table per type, so code that doesn't know the type can still read, write and walk a
 * value.
 */
#pragma once
// Conversions between field values and JSON, per field type.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace cv {

namespace detail {
// Numbers are range-checked before any conversion: a double outside the
// target type makes the cast undefined, and a wrapped integer is a wrong value.
template <class T>
bool toInteger(const Json& j, T& out) {
    // Value bits without the sign: 31 for int, 32 for unsigned, 63 for long long.
    constexpr int digits = std::numeric_limits<T>::digits;
    // Must come before the signed test, since is_number_integer() is also true for unsigned
    // numbers. Read as int64_t, a value above 2^63 - 1 would turn negative.
    if (j.is_number_unsigned()) {
        const uint64_t u = j.get<uint64_t>();
        if (digits < 64 && u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(u);
        return true;
    }
    if (j.is_number_integer()) {
        const int64_t i = j.get<int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) || i > static_cast<int64_t>(std::numeric_limits<T>::max())) return false;
        } else {
            // The sign is tested first, because casting a negative i to uint64_t would make it a
            // huge positive number.
            if (i < 0 || (digits < 64 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) return false;
        }
        out = static_cast<T>(i);
        return true;
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // Taken as a power of two because it is exact in a double. The largest long long is not:
        // it would round up to 2^63 and let that value through a "<=" test. For int, 2147483647.0
        // passes and 2147483648.0 fails.
        const double limit = std::ldexp(1.0, digits);  // 2^31 for int: the first value that does not fit
        const double low = std::is_signed_v<T> ? -limit : 0.0;
        // Whole numbers written as floats are accepted, so 3.0 reads as 3 while 3.5 is refused.
        if (!std::isfinite(d) || d != std::trunc(d) || d < low || d >= limit) return false;
        out = static_cast<T>(d);
        return true;
    }
    return false;
}
// The comparison is made in double, before narrowing. Digits beyond float precision are rounded
// silently; only magnitude and non-finite values are refused, and out is then left alone.
inline bool toFloat(const Json& j, float& out) {
    if (!j.is_number()) return false;
    const double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(d);
    return true;
}
}  // namespace detail

// Shared body of the simple types. The branch is chosen at compile time, so each instance contains
// just the conversion for its own type, and v keeps its old value when set returns false.
template <class T>
struct ScalarCodec {
    static constexpr bool kHasRefs = false;
    static Json get(const T& v) { return v; }
    static bool set(T& v, const Json& j, FieldContext& ctx) {
        if constexpr (std::is_same_v<T, bool>) {
            if (j.is_boolean()) { v = j.get<bool>(); return true; }
            // Integers count as booleans, with 0 false and anything else true; a float such as 1.0
            // is refused.
            if (j.is_number_integer()) { v = j != 0; return true; }
            ctx.error("expected a boolean");
            return false;
        } else if constexpr (std::is_integral_v<T>) {
            if (detail::toInteger(j, v)) return true;
            // Runs only after a failure, to choose the message. For an int, 3000000000 is whole
            // and so out of range, while 2.5 or a string is reported as not being an integer.
            const bool whole = j.is_number_integer() || (j.is_number_float() && j.get<double>() == std::trunc(j.get<double>()));
            ctx.error(whole ? "integer out of range" : "expected an integer");
            return false;
        } else if constexpr (std::is_same_v<T, float>) {
            if (detail::toFloat(j, v)) return true;
            ctx.error(j.is_number() ? "number out of range" : "expected a number");
            return false;
        } else if constexpr (std::is_floating_point_v<T>) {
            if (j.is_number() && std::isfinite(j.get<double>())) { v = j.get<T>(); return true; }
            ctx.error("expected a number");
            return false;
        } else {
            if (j.is_string()) { v = j.get<std::string>(); return true; }
            ctx.error("expected a string");
            return false;
        }
    }
};

// These specialisations inherit get and set and add the type name that MakeValueOps puts in its
// table.
template <> struct FieldCodec<bool> : ScalarCodec<bool> { static const char* name() { return "bool"; } };
template <> struct FieldCodec<int> : ScalarCodec<int> { static const char* name() { return "int"; } };
template <> struct FieldCodec<unsigned> : ScalarCodec<unsigned> { static const char* name() { return "uint"; } };
template <> struct FieldCodec<long long> : ScalarCodec<long long> { static const char* name() { return "long"; } };
template <> struct FieldCodec<float> : ScalarCodec<float> { static const char* name() { return "float"; } };
template <> struct FieldCodec<double> : ScalarCodec<double> { static const char* name() { return "double"; } };
template <> struct FieldCodec<std::string> : ScalarCodec<std::string> { static const char* name() { return "string"; } };

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "enum"; }
    static Json get(const E& v) { return static_cast<long long>(v); }
    static bool set(E& v, const Json& j, FieldContext& ctx) {
        std::underlying_type_t<E> raw{};
        // The integer test comes first because toInteger alone would accept 2.0. The range is that
        // of the underlying type, not of the declared enumerators: with a uint8_t base, 256 is
        // refused but an unnamed 200 is stored.
        if (!j.is_number_integer() || !detail::toInteger(j, raw)) { ctx.error("expected an enumeration value (integer)"); return false; }
        v = static_cast<E>(raw);
        return true;
    }
};

namespace detail {
// [x, y, z, w] scaled to length 1, in double so that huge parts don't
// overflow; false for a length of (nearly) 0, which has no direction.
inline bool unitQuat(const float* f, Quat& q) {
    // The square of the largest float, about 1.2e77, overflows a float but fits easily in a
    // double.
    const double len = std::sqrt(double(f[0]) * f[0] + double(f[1]) * f[1] + double(f[2]) * f[2] + double(f[3]) * f[3]);
    if (!(len > 1e-6)) return false;
    // The input order is x, y, z, w, but this constructor takes w first, hence f[3] in front. For
    // [0, 0, 0, 2] the length is 2 and the result has w = 1.
    q = Quat(float(f[3] / len), float(f[0] / len), float(f[1] / len), float(f[2] / len));
    return true;
}

// A value for a message: short whatever its size.
inline std::string Brief(const Json& j) {
    // Containers are described by their size alone, so a large or deep value is never dumped into
    // a message.
    if (j.is_array()) return "an array of " + std::to_string(j.size()) + " values";
    if (j.is_object()) return "an object of " + std::to_string(j.size()) + " members";
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        // A cut may split a character: replace, don't throw.
        const auto text = [](const std::string& t) { return Json(t).dump(-1, ' ', false, Json::error_handler_t::replace); };
        // Lengths are in bytes, not characters. Up to 60 bytes are shown whole; a longer string
        // keeps its first 57, and the dots follow the closing quote that dump() adds.
        return s.size() <= 60 ? text(s) : text(s.substr(0, 57)) + "...";
    }
    return j.dump();
}

// Fills out in order and stops at the first bad element, so with [1, "a", 3] out[0] is already 1
// when it returns false. Callers that must keep the old value on failure read into a local array
// first. A wrong length is refused before anything is written.
template <int N>
inline bool readFloats(float* out, const Json& j, FieldContext& ctx, const char* what) {
    if (!j.is_array() || j.size() != static_cast<size_t>(N)) {
        ctx.error(std::string("expected ") + what + " as an array of " + std::to_string(N) + " numbers");
        return false;
    }
    for (int i = 0; i < N; ++i) {
        if (!toFloat(j[i], out[i])) { ctx.error(std::string("expected ") + what + ": element " + std::to_string(i) + " is not a number in range"); return false; }
    }
    return true;
}
}  // namespace detail

template <> struct FieldCodec<Vec2> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "vec2"; }
    static Json get(const Vec2& v) { return Json::array({v.x, v.y}); }
    // Passing &v.x makes readFloats treat the vector as a float array, so x and y must stay
    // adjacent and in this order. Vec3, Vec4 and the four-part colour depend on the same layout.
    static bool set(Vec2& v, const Json& j, FieldContext& c) { return detail::readFloats<2>(&v.x, j, c, "a 2-vector"); }
};
template <> struct FieldCodec<Vec3> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "vec3"; }
    static Json get(const Vec3& v) { return Json::array({v.x, v.y, v.z}); }
    static bool set(Vec3& v, const Json& j, FieldContext& c) { return detail::readFloats<3>(&v.x, j, c, "a 3-vector"); }
};
template <> struct FieldCodec<Vec4> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "vec4"; }
    static Json get(const Vec4& v) { return Json::array({v.x, v.y, v.z, v.w}); }
    static bool set(Vec4& v, const Json& j, FieldContext& c) { return detail::readFloats<4>(&v.x, j, c, "a 4-vector"); }
};
// Rotations read as three Euler angles in degrees, or a quaternion [x, y, z, w].
template <> struct FieldCodec<Quat> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "rotation"; }
    // Always written as angles, so a rotation that was set from a quaternion comes back as three
    // numbers.
    static Json get(const Quat& q) { Vec3 e = math::EulerAngles(q); return Json::array({e.x, e.y, e.z}); }
    static bool set(Quat& q, const Json& j, FieldContext& c) {
        // Parsed into a local buffer, big enough for both forms, so q changes only once the whole
        // input has been accepted.
        float f[4];
        // The element count decides the form. Anything but a four-element array goes on to the
        // Euler reading, so a wrong length is reported in terms of Euler angles.
        if (j.is_array() && j.size() == 4) {
            if (!detail::readFloats<4>(f, j, c, "a quaternion")) return false;
            if (!detail::unitQuat(f, q)) { c.error("a quaternion of length 0 is no rotation"); return false; }
            return true;
        }
        if (!detail::readFloats<3>(f, j, c, "Euler angles")) return false;
        q = math::Euler(f[0], f[1], f[2]);
        return true;
    }
};
// Colours read as [r, g, b] or [r, g, b, a].
template <> struct FieldCodec<Color> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "color"; }
    static Json get(const Color& v) { return Json::array({v.r, v.g, v.b, v.a}); }
    static bool set(Color& v, const Json& j, FieldContext& c) {
        // Without an alpha the colour becomes opaque: [1, 0, 0] is stored as (1, 0, 0, 1).
        if (j.is_array() && j.size() == 3) {
            float f[3];
            if (!detail::readFloats<3>(f, j, c, "a colour")) return false;
            v = Color(f[0], f[1], f[2], 1);
            return true;
        }
        return detail::readFloats<4>(&v.r, j, c, "a colour");
    }
};

// References to scene objects and components, resolved by the caller.
template <class T>
struct FieldCodec<Ref<T>> {
    static constexpr bool kHasRefs = true;
    static const char* name() { return "ref"; }
    // A reference is written as the name of its game object, even when it points at a component;
    // which component is meant follows from T alone. A component without a game object is written
    // as null.
    static Json get(const Ref<T>& r) {
        T* p = r.get();
        if (!p) return nullptr;
        if constexpr (std::is_base_of_v<GameObject, T>) return p->name;
        else if constexpr (std::is_same_v<Transform, T>) return p->gameObject()->name;
        else if constexpr (std::is_base_of_v<Component, T>) return p->gameObject() ? Json(p->gameObject()->name) : Json(nullptr);
        else return "<object>";
    }
    static bool set(Ref<T>& r, const Json& j, FieldContext& ctx) {
        // Handled before the resolver is needed, so a reference can be cleared even in a context
        // that cannot look objects up.
        if (j.is_null()) { r = nullptr; return true; }
        if (!ctx.resolveObject) { ctx.error("object references cannot be set here"); return false; }
        GameObject* go = ctx.resolveObject(j);
        if (!go) { ctx.error("unknown object " + detail::Brief(j)); return false; }
        if constexpr (std::is_base_of_v<GameObject, T>) {
            r = go;
            return true;
        } else if constexpr (std::is_same_v<Transform, T>) {
            r = &go->transform();
            return true;
        } else if constexpr (std::is_base_of_v<Component, T>) {
            // The resolver yields a game object, so a component reference is found on it by type.
            // If there is none, r keeps its old target.
            T* c = go->GetComponent<T>();
            if (!c) { ctx.error("object '" + go->name + "' has no component of the referenced type"); return false; }
            r = c;
            return true;
        } else {
            ctx.error("unsupported reference type");
            return false;
        }
    }
    // Points a reference at the counterpart that fn supplies for its target, as needed after a
    // group of objects has been copied. When fn returns null the reference stays as it is, so
    // links to objects outside the group survive.
    static void remap(Ref<T>& r, const RemapFn& fn) {
        if (!r.raw() || !r.get()) return;
        if constexpr (std::is_same_v<Transform, T>) {
            // fn is asked about the game object rather than the transform, and the transform is
            // then taken from its answer. The casts here and below are unchecked, so fn must
            // return an object of the same kind as it was given.
            if (Object* o = fn(r.raw()->gameObject())) r = &static_cast<GameObject*>(o)->transform();
        } else if (Object* o = fn(r.raw())) {
            r = static_cast<T*>(o);
        }
    }
};

// True for class types that have a cv_record_info overload returning exactly const
// RecordInfoBase&. The null pointer only carries the type into overload lookup, and decltype never
// runs the call. Shared pointers depend on this test: the asset codec requires it to be false and
// the shared-record codec requires it to be true, so the two never compete.
template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::enable_if_t<std::is_class_v<T> &&
                                    std::is_same_v<decltype(cv_record_info(static_cast<const T*>(nullptr))),
                                                   const RecordInfoBase&>>> : std::true_type {};

// Shared assets (materials, meshes, clips), resolved by the caller by name.
template <class T>
struct FieldCodec<std::shared_ptr<T>, std::enable_if_t<!IsRecord<T>::value>> {
    static constexpr bool kHasRefs = false;
    static const char* name() { return "asset"; }
    // Tells only whether an asset is held, not which one, so this output cannot be used to restore
    // the field.
    static Json get(const std::shared_ptr<T>& p) { return p ? Json("<asset>") : Json(nullptr); }
    static bool set(std::shared_ptr<T>& p, const Json& j, FieldContext& ctx) {
        if (j.is_null()) { p.reset(); return true; }
        if (!ctx.resolveAsset) { ctx.error("assets cannot be set here"); return false; }
        // The resolver learns the wanted type from typeid(T). The cast that follows does not check
        // it, so the resolver must return an asset of that type or null.
        auto a = ctx.resolveAsset(j, typeid(T));
        if (!a) { ctx.error("unknown asset " + detail::Brief(j)); return false; }
        p = std::static_pointer_cast<T>(a);
        return true;
    }
};

namespace detail {
template <class E, class Seq>
bool setSequence(Seq& seq, size_t fixed, const Json& j, FieldContext& ctx) {
    if (!j.is_array()) { ctx.error("expected an array"); return false; }
    if (fixed && j.size() != fixed) { ctx.error("expected an array of " + std::to_string(fixed)); return false; }
    if constexpr (!std::is_same_v<Seq, std::array<E, std::tuple_size_v<Seq>>>) seq.resize(j.size());
    const std::string base = ctx.path;
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i) {
        ctx.path = base + "[" + std::to_string(i) + "]";
        ok = FieldCodec<E>::set(seq[i], j[i], ctx) && ok;
    }
    ctx.path = base;
    return ok;
}
}  // namespace detail

template <class E>
struct FieldCodec<std::vector<E>, std::enable_if_t<HasCodec<E>::value>> {
    static constexpr bool kHasRefs = FieldCodec<E>::kHasRefs;
    static const char* name() { return "list"; }
    static Json get(const std::vector<E>& v) {
        Json a = Json::array();
        for (auto& e : v) a.push_back(FieldCodec<E>::get(e));
        return a;
    }
    static bool set(std::vector<E>& v, const Json& j, FieldContext& ctx) {
        if (!j.is_array()) { ctx.error("expected an array"); return false; }
        // Resized before reading, so elements that already exist are updated in place: a record
        // element keeps the fields its JSON leaves out. Surplus elements are dropped, and pointers
        // to elements may become invalid.
        v.resize(j.size());
        const std::string base = ctx.path;
        bool ok = true;
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.path = base + "[" + std::to_string(i) + "]";
            // The codec call stands before "&& ok" so that it still runs after an earlier failure.
            // One bad element doesn't stop the rest, and each gets its own error, with a path such
            // as "wheels[2]".
            ok = FieldCodec<E>::set(v[i], j[i], ctx) && ok;
        }
        // Errors raised later by the caller would otherwise name the last element.
        ctx.path = base;
        return ok;
    }
    static void remap(std::vector<E>& v, const RemapFn& fn) {
        // Codecs of plain values have no remap function, so the call may only be compiled when the
        // element type declares references.
        if constexpr (kHasRefs)
            for (auto& e : v) FieldCodec<E>::remap(e, fn);
    }
};

template <class E, size_t N>
struct FieldCodec<std::array<E, N>, std::enable_if_t<HasCodec<E>::value>> {
    static constexpr bool kHasRefs = FieldCodec<E>::kHasRefs;
    static const char* name() { return "array"; }
    static Json get(const std::array<E, N>& v) {
        Json a = Json::array();
        for (auto& e : v) a.push_back(FieldCodec<E>::get(e));
        return a;
    }
    static bool set(std::array<E, N>& v, const Json& j, FieldContext& ctx) {
        // The length is fixed by the type, so a shorter or longer input is refused whole and no
        // element changes.
        if (!j.is_array() || j.size() != N) { ctx.error("expected an array of " + std::to_string(N)); return false; }
        const std::string base = ctx.path;
        bool ok = true;
        for (size_t i = 0; i < N; ++i) {
            ctx.path = base + "[" + std::to_string(i) + "]";
            ok = FieldCodec<E>::set(v[i], j[i], ctx) && ok;
        }
        ctx.path = base;
        return ok;
    }
    static void remap(std::array<E, N>& v, const RemapFn& fn) {
        if constexpr (kHasRefs)
            for (auto& e : v) FieldCodec<E>::remap(e, fn);
    }
};

// Plain records registered with REGISTER_RECORD: a JSON object by field name.
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_class_v<T> &&
                                      std::is_same_v<decltype(cv_record_info(static_cast<const T*>(nullptr))),
                                                     const RecordInfoBase&>>> {
    // Set for every record, whatever its fields, so that lists and arrays of records are walked.
    // Whether there is anything to do is decided per field in remap, where f.remap may be empty.
    static constexpr bool kHasRefs = true;
    static const char* name() { return "record"; }
    static const RecordInfoBase& info() { return cv_record_info(static_cast<const T*>(nullptr)); }
    static Json get(const T& v) {
        Json o = Json::object();
        for (auto& f : info().fields) o[f.name] = f.get(&v);
        return o;
    }
    // A partial update: only the keys present in j are written and the other fields keep their
    // values. An unknown key is reported and makes the result false, but the keys after it are
    // still applied.
    static bool set(T& v, const Json& j, FieldContext& ctx) {
        if (!j.is_object()) { ctx.error("expected an object"); return false; }
        const std::string base = ctx.path;
        bool ok = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            // Built from base each time, so the names of sibling fields do not pile up. With base
            // "car" and key "speed" the path is "car.speed".
            ctx.path = base + "." + it.key();
            const FieldInfo* f = info().field(it.key());
            if (!f) { ctx.error("unknown field"); ok = false; continue; }
            ok = f->set(&v, it.value(), ctx) && ok;
        }
        ctx.path = base;
        return ok;
    }
    static void remap(T& v, const RemapFn& fn) {
        for (auto& f : info().fields)
            if (f.remap) f.remap(&v, fn);
    }
};

// A record shared between holders (a traffic vehicle's record is held by the
// manager and by the car's own handler): written in place, so every holder
// sees the change, and never remapped, since a copy of one holder still
// shares it.
template <class T>
struct FieldCodec<std::shared_ptr<T>, std::enable_if_t<IsRecord<T>::value>> {
    // Has to stay false: a list of shared records would otherwise call a remap function that this
    // codec does not have.
    static constexpr bool kHasRefs = false;
    static const char* name() { return "shared record"; }
    static Json get(const std::shared_ptr<T>& p) { return p ? FieldCodec<T>::get(*p) : Json(nullptr); }
    static bool set(std::shared_ptr<T>& p, const Json& j, FieldContext& ctx) {
        // Null releases this holder's pointer only; other holders keep the record.
        if (j.is_null()) { p.reset(); return true; }
        // An empty pointer gets a record of its own, shared with nobody yet. It is created before
        // the JSON is checked, so it remains even if set then fails.
        if (!p) p = std::make_shared<T>();
        return FieldCodec<T>::set(*p, j, ctx);
    }
};

namespace detail {
// Compile-time questions about a type's shape. The general templates have no Element or Target, so
// MakeValueOps may name those only inside a branch where the matching flag is true.
template <class T> struct SeqTraits { static constexpr bool kIs = false; };
// vector<bool> is left out because it packs its values into bits, so an element has no address for
// the at function to return.
template <class E, class A> struct SeqTraits<std::vector<E, A>> { static constexpr bool kIs = !std::is_same_v<E, bool>; using Element = E; };
template <class E, size_t N> struct SeqTraits<std::array<E, N>> { static constexpr bool kIs = true; using Element = E; };
template <class T> struct PtrTraits { static constexpr bool kShared = false, kRef = false; };
template <class E> struct PtrTraits<std::shared_ptr<E>> { static constexpr bool kShared = true, kRef = false; using Target = E; };
template <class E> struct PtrTraits<Ref<E>> { static constexpr bool kShared = false, kRef = true; using Target = E; };

// Builds the table for one type. The lambdas capture nothing and cast the void* back to T, so
// callers must pass the address of a real T. Besides get and set, only the entries that suit the
// type's shape are filled in.
template <class T>
ValueOps MakeValueOps() {
    ValueOps o;
    if constexpr (HasCodec<T>::value) {
        o.typeName = FieldCodec<T>::name();
        o.get = [](const void* v) { return FieldCodec<T>::get(*static_cast<const T*>(v)); };
        o.set = [](void* v, const Json& j, FieldContext& ctx) { return FieldCodec<T>::set(*static_cast<T*>(v), j, ctx); };
    } else {
        // A type without a codec still gets a working table: it reads as JSON null, and setting it
        // reports an error.
        o.get = [](const void*) { return Json(); };
        o.set = [](void*, const Json&, FieldContext& ctx) {
            ctx.error("this field cannot be set from data");
            return false;
        };
    }
    if constexpr (IsRecord<T>::value) {
        o.record = [] { return &cv_record_info(static_cast<const T*>(nullptr)); };
    } else if constexpr (SeqTraits<T>::kIs) {
        using E = typename SeqTraits<T>::Element;
        if constexpr (HasCodec<E>::value) {
            // The address of OpsOf<E> is stored without calling it, so the element's table is
            // built only when somebody asks for it. Building this one therefore never triggers
            // others, even when types nest.
            o.element = &OpsOf<E>;
            o.count = [](const void* v) { return static_cast<const T*>(v)->size(); };
            // The index is not checked, so it must be below count(). The address holds only until
            // the vector is resized.
            o.at = [](void* v, size_t i) -> void* { return &(*static_cast<T*>(v))[i]; };
        }
    } else if constexpr (PtrTraits<T>::kShared) {
        using E = typename PtrTraits<T>::Target;
        if constexpr (IsRecord<E>::value) {
            o.pointee = &OpsOf<E>;
            // Gives null for an empty pointer. The raw address does not keep the record alive; the
            // shared pointer it came from must do that.
            o.follow = [](void* v) -> void* { return static_cast<std::shared_ptr<E>*>(v)->get(); };
        }
    } else if constexpr (PtrTraits<T>::kRef) {
        using E = typename PtrTraits<T>::Target;
        if constexpr (std::is_base_of_v<Component, E>) {
            // The conversion to Component* has to happen here, where E is known, because a void*
            // cannot be adjusted to a base class correctly.
            o.component = [](void* v) -> Component* { return static_cast<Ref<E>*>(v)->get(); };
            // Looked up at each call, so the table can be built before E is registered.
            o.componentClass = [] { return Registry::Find(std::type_index(typeid(E))); };
        }
    }
    return o;
}
}  // namespace detail

template <class T>
const ValueOps& OpsOf() {
    // Built on the first call for T and kept until the program ends, so callers may hold on to the
    // reference. The language makes this first initialisation thread-safe.
    static const ValueOps ops = detail::MakeValueOps<T>();
    return ops;
}

}  // namespace cv
