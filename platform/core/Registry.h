#pragma once
// Fields and operations of component classes by name: the level loader fills
// fields, widgets bind to operations and the automation script reads and calls
// both. Each class has one registration list:
//
//   REGISTER_COMPONENT(CanvasManager,
//       FIELDS(Pause_panel, Fuelimg, lerptime),
//       OPERATIONS(Pause, Resume));
//
// Nested plain records used as field types get REGISTER_RECORD(Type, FIELDS(...))
// in their header, in the record's namespace.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Component.h"
#include "platform/core/Macros.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Task.h"

namespace cv {

using Json = nlohmann::json;

// What a field write may need: references resolved by the caller (the level
// loader knows object ids, the script knows nothing), and where errors go.
struct FieldContext {
    std::function<GameObject*(const Json&)> resolveObject;
    std::function<std::shared_ptr<void>(const Json&, std::type_index)> resolveAsset;
    std::string path;  // JSON path of the value being read, for messages
    std::vector<std::string> errors;
    size_t bytes = 0;  // memory the values made (asset loaders), for the level's budget
    void error(const std::string& msg) { errors.push_back(path.empty() ? msg : path + ": " + msg); }
};

// Maps an original object to its copy when a tree is instantiated.
using RemapFn = std::function<Object*(Object*)>;

template <class T, class = void>
struct FieldCodec;  // specialised per supported field type

template <class T, class = void>
struct HasCodec : std::false_type {};
template <class T>
struct HasCodec<T, std::void_t<decltype(FieldCodec<T>::get(std::declval<const T&>()))>> : std::true_type {};

struct RecordInfoBase;
struct ClassInfo;

// What can be done with one value of a field type, so a path such as
// "vehicleSetting[2].vehiclePower.speed" can be read and written in place:
// a record's fields by name, a list's elements by index, and what a shared
// record or a component reference points at. Empty entries: not that kind.
struct ValueOps {
    const char* typeName = "opaque";
    Json (*get)(const void* v) = nullptr;
    bool (*set)(void* v, const Json& j, FieldContext& ctx) = nullptr;
    const RecordInfoBase* (*record)() = nullptr;  // plain records
    const ValueOps& (*element)() = nullptr;       // lists and fixed arrays
    size_t (*count)(const void* v) = nullptr;
    void* (*at)(void* v, size_t i) = nullptr;
    const ValueOps& (*pointee)() = nullptr;       // shared records
    void* (*follow)(void* v) = nullptr;           // nullptr when empty
    Component* (*component)(void* v) = nullptr;   // component references; nullptr when empty or gone
    const ClassInfo* (*componentClass)() = nullptr;
};
template <class T>
const ValueOps& OpsOf();  // defined in FieldCodecs.h

struct FieldInfo {
    std::string name;
    std::string typeName;
    std::function<Json(const void* obj)> get;
    std::function<bool(void* obj, const Json& value, FieldContext& ctx)> set;
    std::function<void(void* obj, const RemapFn& remap)> remap;  // empty when the field holds no references
    std::function<void*(void* obj)> address;                    // the field's value inside obj
    const ValueOps& (*ops)() = nullptr;
};

enum class ArgKind { None, Int, Float, Bool, String };

struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    // Calls the operation; a task-returning one is started on the component.
    std::function<void(Component& c, const Json& arg)> call;
};

struct RecordInfoBase {
    std::string name;
    std::vector<FieldInfo> fields;
    const FieldInfo* field(const std::string& n) const {
        for (auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
};

struct ClassInfo : RecordInfoBase {
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;
    std::function<std::unique_ptr<Component>(const Component&)> clone;  // empty when not copyable
    std::vector<OperationInfo> operations;
    const ClassInfo* base = nullptr;
    const OperationInfo* operation(const std::string& n) const {
        for (auto& o : operations)
            if (o.name == n) return &o;
        return base ? base->operation(n) : nullptr;
    }
    const FieldInfo* findField(const std::string& n) const {
        if (auto* f = field(n)) return f;
        return base ? base->findField(n) : nullptr;
    }
    // Points references into a copied tree at the copies.
    void remapReferences(Component& c, const RemapFn& fn) const {
        for (auto& f : fields)
            if (f.remap) f.remap(&c, fn);
        if (base) base->remapReferences(c, fn);
    }
};

class Registry {
public:
    static ClassInfo& Add(ClassInfo info);
    static const ClassInfo* Find(const std::string& name);
    static const ClassInfo* Find(std::type_index type);
    static std::vector<const ClassInfo*> All();
};

// A rule a field's value must keep beyond its type (a count that can't be
// negative, a scene that must exist): the problem in words, empty when the
// value is fine. Checked before SetField writes the field, so data that
// parses but makes no sense is refused where it stands.
using FieldRule = std::function<std::string(const Json& value)>;
void AddFieldRule(const std::string& className, const std::string& field, FieldRule rule);

namespace rules {
FieldRule Between(double lo, double hi);
// A build index of a registered scene. With no scene registered at all (a
// level built on its own, in a test) there is nothing to check against.
FieldRule RegisteredScene();
}  // namespace rules

// Next to a class's registration:
//   REGISTER_FIELD_RULE(TrafficQUEB, Number_of_IA_cars, cv::rules::Between(0, 100000));
#define REGISTER_FIELD_RULE(Class, field, rule)                                                   \
    [[maybe_unused]] static const bool CV_CAT(cv_field_rule_, __LINE__) =                          \
        (::cv::AddFieldRule(#Class, #field, rule), true)

// Field access by name on a live component, for the script and the loader.
bool SetField(Component& c, const std::string& field, const Json& value, FieldContext& ctx);
std::optional<Json> GetField(const Component& c, const std::string& field);
// Calls a bound operation with an optional argument (converted to its type).
// False, with a reason, when the operation does not exist or the argument
// does not fit.
bool CallOperation(Component& c, const std::string& op, const Json& arg, std::string* why = nullptr);

// A path into a field: a field name, then record fields (".name") and list
// elements ("[2]"), e.g. "vehicleSetting[2].vehiclePower.speed". Shared
// records and component references are followed on the way.
struct FieldStep {
    std::string name;  // empty for an index step
    size_t index = 0;
    bool isIndex() const { return name.empty(); }
};
using FieldPath = std::vector<FieldStep>;
bool ParseFieldPath(const std::string& text, FieldPath& out, std::string* why);
std::string FieldPathText(const FieldPath& path, size_t steps = static_cast<size_t>(-1));

// One value found by a path, read and written in place.
struct FieldSlot {
    void* value = nullptr;
    const ValueOps* ops = nullptr;
    Json get() const { return ops->get(value); }
    bool set(const Json& j, FieldContext& ctx) const { return ops->set(value, j, ctx); }
};
// Follows the path on a live component; false with the reason (no such
// field, an index past the end, an empty reference on the way).
bool ResolveField(Component& c, const FieldPath& path, FieldSlot& out, std::string* why);
// The same walk on the declared types only, for checking a path before any
// object exists; *leaf is the type found at its end.
bool CheckFieldPath(const ClassInfo& cls, const FieldPath& path, std::string* why, const ValueOps** leaf = nullptr);

// ---------------------------------------------------------------- builders

template <class T>
class RecordBuilder {
public:
    using Self = T;
    explicit RecordBuilder(RecordInfoBase& info) : info_(info) {}
    template <class C, class F>
    void field(const char* name, F C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        FieldInfo fi;
        fi.name = name;
        fi.address = [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); };
        fi.ops = &OpsOf<F>;
        if constexpr (HasCodec<F>::value) {
            fi.typeName = FieldCodec<F>::name();
            fi.get = [member](const void* o) { return FieldCodec<F>::get(static_cast<const T*>(o)->*member); };
            fi.set = [member](void* o, const Json& v, FieldContext& ctx) {
                return FieldCodec<F>::set(static_cast<T*>(o)->*member, v, ctx);
            };
            if constexpr (FieldCodec<F>::kHasRefs)
                fi.remap = [member](void* o, const RemapFn& fn) { FieldCodec<F>::remap(static_cast<T*>(o)->*member, fn); };
        } else {
            fi.typeName = "opaque";
            fi.get = [](const void*) { return Json(); };
            fi.set = [](void*, const Json&, FieldContext& ctx) {
                ctx.error("this field cannot be set from data");
                return false;
            };
        }
        info_.fields.push_back(std::move(fi));
    }

protected:
    RecordInfoBase& info_;
};

template <class T>
class ClassBuilder : public RecordBuilder<T> {
public:
    explicit ClassBuilder(ClassInfo& info) : RecordBuilder<T>(info), cls_(info) {}
    template <class C, class R, class... A>
    void op(const char* name, R (C::*fn)(A...)) {
        static_assert(sizeof...(A) <= 1, "bound operations take at most one argument");
        OperationInfo oi;
        oi.name = name;
        if constexpr (sizeof...(A) == 0) {
            oi.arg = ArgKind::None;
            oi.call = [fn](Component& c, const Json&) { invoke(static_cast<T&>(c), fn); };
        } else {
            using Arg = std::decay_t<std::tuple_element_t<0, std::tuple<A...>>>;
            oi.arg = argKind<Arg>();
            oi.call = [fn](Component& c, const Json& a) { invoke(static_cast<T&>(c), fn, convertArg<Arg>(a)); };
        }
        cls_.operations.push_back(std::move(oi));
    }

private:
    template <class Arg>
    static constexpr ArgKind argKind() {
        if constexpr (std::is_same_v<Arg, bool>) return ArgKind::Bool;
        else if constexpr (std::is_integral_v<Arg> || std::is_enum_v<Arg>) return ArgKind::Int;
        else if constexpr (std::is_floating_point_v<Arg>) return ArgKind::Float;
        else { static_assert(std::is_same_v<Arg, std::string>, "argument must be int, float, bool or string"); return ArgKind::String; }
    }
    template <class Arg>
    static Arg convertArg(const Json& a) {
        if constexpr (std::is_same_v<Arg, bool>) return a.is_boolean() ? a.get<bool>() : (a.is_number() ? a.get<double>() != 0 : false);
        else if constexpr (std::is_enum_v<Arg>) return static_cast<Arg>(a.is_number() ? a.get<int>() : 0);
        else if constexpr (std::is_arithmetic_v<Arg>) return a.is_number() ? a.get<Arg>() : (a.is_boolean() ? Arg(a.get<bool>()) : Arg{});
        else return a.is_string() ? a.get<std::string>() : (a.is_null() ? std::string() : a.dump());
    }
    template <class C, class R, class... A, class... V>
    static void invoke(T& self, R (C::*fn)(A...), V&&... v) {
        if constexpr (std::is_same_v<R, Task>) self.StartTask((self.*fn)(std::forward<V>(v)...));
        else (self.*fn)(std::forward<V>(v)...);
    }
    ClassInfo& cls_;
};

template <class T>
struct RecordInfo : RecordInfoBase {};

template <class T, class... Parts>
ClassInfo& RegisterClass(const char* name, Parts&&... parts) {
    ClassInfo info;
    info.name = name;
    info.type = typeid(T);
    if constexpr (std::is_default_constructible_v<T>)
        info.create = [] {
            auto c = std::make_unique<T>();
            c->SetPhases(Component::PhasesOf<T>());
            return c;
        };
    if constexpr (std::is_copy_constructible_v<T>)
        info.clone = [](const Component& c) {
            auto copy = std::make_unique<T>(static_cast<const T&>(c));
            copy->SetPhases(Component::PhasesOf<T>());
            return copy;
        };
    ClassBuilder<T> b(info);
    (parts(b), ...);
    return Registry::Add(std::move(info));
}

template <class T, class... Parts>
RecordInfoBase MakeRecord(const char* name, Parts&&... parts) {
    RecordInfoBase info;
    info.name = name;
    RecordBuilder<T> b(info);
    (parts(b), ...);
    return info;
}

// Set the registered base class so fields and operations of the base are
// found on the derived class too.
void SetRegisteredBase(std::type_index derived, std::type_index base);

}  // namespace cv

#define CV_FIELD_ENTRY(f) b.field(#f, &Self::f);
#define CV_OP_ENTRY(f) b.op(#f, &Self::f);
#define FIELDS(...) \
    [](auto& b) { using Self = typename std::remove_reference_t<decltype(b)>::Self; CV_FOR_EACH(CV_FIELD_ENTRY, __VA_ARGS__) (void)b; }
#define OPERATIONS(...) \
    [](auto& b) { using Self = typename std::remove_reference_t<decltype(b)>::Self; CV_FOR_EACH(CV_OP_ENTRY, __VA_ARGS__) (void)b; }

// In a .cpp file at namespace scope. The executables link game libraries whole,
// so these registrations are never dropped.
#define REGISTER_COMPONENT(T, ...) \
    static const ::cv::ClassInfo& CV_CAT(cv_registered_, T) = ::cv::RegisterClass<T>(#T __VA_OPT__(, ) __VA_ARGS__)

// In a header, in the record's namespace.
#define REGISTER_RECORD(T, ...)                                                                   \
    inline const ::cv::RecordInfoBase& cv_record_info(const T*) {                                \
        static const ::cv::RecordInfoBase info = ::cv::MakeRecord<T>(#T __VA_OPT__(, ) __VA_ARGS__); \
        return info;                                                                              \
    }

#include "platform/core/FieldCodecs.h"
