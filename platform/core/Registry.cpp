/*
 * Holds the process-wide tables of component classes and field rules, and reads, writes and calls
 * by name through them. Registration fills the tables; later lookups start at a component's
 * classInfo() and go up its chain of base classes. SetField runs the rules first and the field's
 * own setter last. For values deeper inside a field, ParseFieldPath turns text into steps, which
 * ResolveField walks over live values and CheckFieldPath over declared types alone.
 */
#include "platform/core/Registry.h"

#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <unordered_map>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace cv {

namespace {
struct Store {
    std::deque<ClassInfo> classes;  // stable addresses
    std::map<std::string, ClassInfo*> byName;
    std::unordered_map<std::type_index, ClassInfo*> byType;
};
// Built on first use, because registrations run as static initialisers of other source files, in
// no fixed order between them.
Store& store() {
    static Store s;
    return s;
}
}  // namespace

ClassInfo& Registry::Add(ClassInfo info) {
    Store& s = store();
    // Assigning into the existing entry keeps its address, so base pointers and earlier Find
    // results stay valid and see the new list.
    if (auto it = s.byName.find(info.name); it != s.byName.end()) {
        *it->second = std::move(info);  // a re-registration replaces the old list
        s.byType[it->second->type] = it->second;
        return *it->second;
    }
    s.classes.push_back(std::move(info));
    // info has been moved from by now, so both keys are read from the stored copy.
    ClassInfo* p = &s.classes.back();
    s.byName[p->name] = p;
    s.byType[p->type] = p;
    return *p;
}

const ClassInfo* Registry::Find(const std::string& name) {
    auto& m = store().byName;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

const ClassInfo* Registry::Find(std::type_index type) {
    auto& m = store().byType;
    auto it = m.find(type);
    return it == m.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> Registry::All() {
    std::vector<const ClassInfo*> out;
    for (auto& c : store().classes) out.push_back(&c);
    return out;
}

// Does nothing unless both types are already registered, so it has to run after both Add calls.
void SetRegisteredBase(std::type_index derived, std::type_index base) {
    auto& m = store().byType;
    auto d = m.find(derived), b = m.find(base);
    if (d != m.end() && b != m.end()) d->second->base = b->second;
}

namespace {
// Keyed by class and field name rather than kept in ClassInfo, so a rule can be added before its
// class is registered and outlives a re-registration.
std::map<std::pair<std::string, std::string>, std::vector<FieldRule>>& fieldRules() {
    static std::map<std::pair<std::string, std::string>, std::vector<FieldRule>> r;
    return r;
}
}  // namespace

// Rules for one field add up: SetField needs every one of them to pass.
void AddFieldRule(const std::string& className, const std::string& field, FieldRule rule) {
    fieldRules()[{className, field}].push_back(std::move(rule));
}

namespace rules {
namespace {
std::string number(double v) {
    // Whole bounds print without a decimal part, 100000 rather than 100000.0, while 0.5 goes
    // through Json. The 1e15 limit also keeps the cast within long long.
    return v == std::trunc(v) && std::fabs(v) < 1e15 ? std::to_string(static_cast<long long>(v)) : Json(v).dump();
}
}  // namespace

FieldRule Between(double lo, double hi) {
    return [lo, hi](const Json& v) -> std::string {
        if (!v.is_number()) return "";  // the field's type says what is wrong
        const double d = v.get<double>();
        if (d >= lo && d <= hi) return "";
        return "must be from " + number(lo) + " to " + number(hi) + ", not " + v.dump();
    };
}
FieldRule RegisteredScene() {
    return [](const Json& v) -> std::string {
        // A value that isn't an integer passes here and is left to the field's setter.
        if (!v.is_number_integer() || !Engine::Exists() || Engine::Get().sceneCount() == 0) return "";
        int index = -1;
        if (detail::toInteger(v, index) && Engine::Get().IsSceneRegistered(index)) return "";
        return "no scene " + v.dump() + " in this game";
    };
}
}  // namespace rules

bool SetField(Component& c, const std::string& field, const Json& value, FieldContext& ctx) {
    const ClassInfo* info = c.classInfo();
    const FieldInfo* f = info ? info->findField(field) : nullptr;
    if (!f) {
        ctx.error("no field '" + field + "' on " + c.className());
        return false;
    }
    // Rules of the base classes bind derived ones too. The first complaint ends the call before
    // anything is written, so a refused value leaves the field as it was.
    for (const ClassInfo* k = info; k; k = k->base) {
        auto it = fieldRules().find({k->name, field});
        if (it == fieldRules().end()) continue;
        for (const FieldRule& rule : it->second)
            if (std::string why = rule(value); !why.empty()) {
                ctx.error(why);
                return false;
            }
    }
    return f->set(&c, value, ctx);
}

// nullopt means there is no such field; an opaque field exists and reads as a null Json.
std::optional<Json> GetField(const Component& c, const std::string& field) {
    const ClassInfo* info = c.classInfo();
    const FieldInfo* f = info ? info->findField(field) : nullptr;
    if (!f) return std::nullopt;
    return f->get(&c);
}

bool CallOperation(Component& c, const std::string& op, const Json& arg, std::string* why) {
    const ClassInfo* info = c.classInfo();
    const OperationInfo* o = info ? info->operation(op) : nullptr;
    if (!o) {
        if (why) *why = "no operation '" + op + "' on " + c.className();
        return false;
    }
    const bool hasArg = !arg.is_null();
    // Tells whether the argument suits the declared kind without converting it; the conversion
    // happens inside o->call. For an Int operation 3 and true fit, but 2.5 does not.
    auto fits = [&]() {
        int i = 0;
        float f = 0;
        switch (o->arg) {
            case ArgKind::None: return !hasArg;
            // Out of range for the operation's type would be a wrong value or an undefined cast.
            case ArgKind::Int: return (arg.is_number_integer() && detail::toInteger(arg, i)) || arg.is_boolean();
            case ArgKind::Float: return detail::toFloat(arg, f);
            case ArgKind::Bool: return arg.is_boolean() || arg.is_number_integer();
            case ArgKind::String: return arg.is_string() || !hasArg;
        }
        return false;
    };
    // A missing argument is let through for every kind, and the call then gets 0, false or an
    // empty string. An argument given to an operation that takes none is refused.
    if (!fits() && !(o->arg != ArgKind::None && !hasArg)) {
        if (why) *why = "operation '" + op + "' does not take that argument";
        return false;
    }
    o->call(c, arg);
    return true;
}

// ------------------------------------------------------------ field paths

namespace {
constexpr size_t kMaxPathSteps = 64;
constexpr size_t kMaxIndex = 1000000000;

bool fieldNamed(const RecordInfoBase& info, const ClassInfo* cls, const std::string& name, const FieldInfo*& out) {
    out = cls ? cls->findField(name) : info.field(name);
    return out != nullptr;
}
}  // namespace

// Splits "a[2].b" into the name a, the index 2 and the name b. On failure out may hold the steps
// read so far, so use it only after true.
bool ParseFieldPath(const std::string& text, FieldPath& out, std::string* why) {
    out.clear();
    auto bad = [&](const std::string& m) {
        if (why) *why = m + " in field path '" + text + "'";
        return false;
    };
    size_t i = 0;
    const size_t n = text.size();
    // Reads a letter or underscore, then letters, digits and underscores, and leaves i just after
    // the name. The unsigned char casts matter: isalpha and isalnum are undefined for negative
    // values.
    auto nameAt = [&](std::string& name) {
        const size_t b = i;
        if (i < n && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
        else return false;
        while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
        name = text.substr(b, i - b);
        return true;
    };
    FieldStep first;
    if (!nameAt(first.name)) return bad("expected a field name");
    out.push_back(first);
    while (i < n) {
        if (out.size() >= kMaxPathSteps) return bad("too many steps");
        FieldStep s;
        if (text[i] == '.') {
            ++i;
            if (!nameAt(s.name)) return bad("expected a field name after '.'");
        } else if (text[i] == '[') {
            ++i;
            const size_t b = i;
            size_t v = 0;
            while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
                v = v * 10 + static_cast<size_t>(text[i] - '0');
                // Checked after each digit, so v is at most 1000000000 before the next
                // multiplication and a long run of digits can't wrap around.
                if (v > kMaxIndex) return bad("index too large");
                ++i;
            }
            // i == b catches "[]" and "[-1]", where no digit was read; i >= n catches an unclosed
            // "[3".
            if (i == b || i >= n || text[i] != ']') return bad("expected a whole number and ']'");
            ++i;
            s.index = v;
        } else {
            return bad(std::string("unexpected '") + text[i] + "'");
        }
        out.push_back(std::move(s));
    }
    return true;
}

// Writes the first steps of a path back as text. The walkers pass their current position, so
// messages name the part already passed: at step 2 of a[2].b that is "a[2]".
std::string FieldPathText(const FieldPath& path, size_t steps) {
    std::string t;
    for (size_t i = 0; i < path.size() && i < steps; ++i) {
        if (path[i].isIndex()) t += "[" + std::to_string(path[i].index) + "]";
        else t += (i ? "." : "") + path[i].name;
    }
    return t;
}

// Before each step the walk stands either on a component (comp set) or on a value (slot filled),
// and the step moves it on. out is written only on success.
bool ResolveField(Component& c, const FieldPath& path, FieldSlot& out, std::string* why) {
    auto bad = [&](const std::string& m) {
        if (why) *why = m;
        return false;
    };
    if (path.empty() || path[0].isIndex()) return bad("expected a field name");
    Component* comp = &c;  // set while the walk stands on a component
    FieldSlot slot;
    for (size_t i = 0; i < path.size(); ++i) {
        const FieldStep& s = path[i];
        const std::string so_far = FieldPathText(path, i);
        // References are followed only when another step comes, so a path that ends on one yields
        // the reference itself. In the first round comp is set, which keeps the still empty
        // slot.ops from being read.
        if (!comp && slot.ops->component) {
            // A reference to another component: go on with its fields.
            comp = slot.ops->component(slot.value);
            if (!comp) return bad(so_far + " is empty");
        }
        if (!comp && slot.ops->pointee) {
            void* p = slot.ops->follow(slot.value);
            if (!p) return bad(so_far + " is empty");
            slot = {p, &slot.ops->pointee()};
        }
        if (s.isIndex()) {
            if (comp || !slot.ops->element) return bad(so_far + " is not a list");
            const size_t count = slot.ops->count(slot.value);
            if (s.index >= count)
                return bad(so_far + "[" + std::to_string(s.index) + "] is past the end (" + std::to_string(count) +
                           (count == 1 ? " element)" : " elements)"));
            // Both parts are worked out from the old slot before the assignment replaces it.
            slot = {slot.ops->at(slot.value, s.index), &slot.ops->element()};
            continue;
        }
        const FieldInfo* f = nullptr;
        if (comp) {
            const ClassInfo* info = comp->classInfo();
            if (!info || !(f = info->findField(s.name))) return bad("no field '" + s.name + "' on " + comp->className());
            slot = {f->address(comp), &f->ops()};
            comp = nullptr;
            continue;
        }
        if (!slot.ops->record) return bad(so_far + " has no fields (it is a " + slot.ops->typeName + ")");
        const RecordInfoBase* rec = slot.ops->record();
        if (!fieldNamed(*rec, nullptr, s.name, f)) return bad("no field '" + s.name + "' in " + rec->name);
        slot = {f->address(slot.value), &f->ops()};
    }
    out = slot;
    return true;
}

// Knows types, not values: list lengths and empty references can't be seen here, so ResolveField
// may still fail on a path this accepts. onClass and ops play the parts of comp and slot there.
bool CheckFieldPath(const ClassInfo& cls, const FieldPath& path, std::string* why, const ValueOps** leaf) {
    auto bad = [&](const std::string& m) {
        if (why) *why = m;
        return false;
    };
    if (path.empty() || path[0].isIndex()) return bad("expected a field name");
    const ClassInfo* onClass = &cls;
    const ValueOps* ops = nullptr;
    for (size_t i = 0; i < path.size(); ++i) {
        const FieldStep& s = path[i];
        const std::string so_far = FieldPathText(path, i);
        if (!onClass && ops->componentClass) {
            onClass = ops->componentClass();
            // A reference declared by an unregistered base (a Selectable, a
            // Graphic) holds some registered class: only the object knows.
            if (!onClass) {
                // The steps from here on are accepted unread. The static keeps *leaf valid after
                // the return, and its operations are all empty, so look at them before calling
                // any.
                static const ValueOps unchecked = [] {
                    ValueOps o;
                    o.typeName = "unchecked";
                    return o;
                }();
                if (leaf) *leaf = &unchecked;
                return true;
            }
        }
        if (!onClass && ops->pointee) ops = &ops->pointee();
        if (s.isIndex()) {
            if (onClass || !ops->element) return bad(so_far + " is not a list");
            ops = &ops->element();
            continue;
        }
        const FieldInfo* f = nullptr;
        if (onClass) {
            if (!(f = onClass->findField(s.name))) return bad("no field '" + s.name + "' on " + onClass->name);
            onClass = nullptr;
            ops = &f->ops();
            continue;
        }
        if (!ops->record) return bad(so_far + " has no fields (it is a " + ops->typeName + ")");
        const RecordInfoBase* rec = ops->record();
        if (!fieldNamed(*rec, nullptr, s.name, f)) return bad("no field '" + s.name + "' in " + rec->name);
        ops = &f->ops();
    }
    // For a path ending on a list or reference, this is the type of the list or reference itself.
    if (leaf) *leaf = ops;
    return true;
}

}  // namespace cv
