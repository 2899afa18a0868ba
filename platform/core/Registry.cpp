#include "platform/core/Registry.h"

#include <deque>
#include <map>
#include <unordered_map>

#include "platform/core/Log.h"

namespace cv {

namespace {
struct Store {
    std::deque<ClassInfo> classes;  // stable addresses
    std::map<std::string, ClassInfo*> byName;
    std::unordered_map<std::type_index, ClassInfo*> byType;
};
Store& store() {
    static Store s;
    return s;
}
}  // namespace

ClassInfo& Registry::Add(ClassInfo info) {
    Store& s = store();
    if (auto it = s.byName.find(info.name); it != s.byName.end()) {
        *it->second = std::move(info);  // a re-registration replaces the old list
        s.byType[it->second->type] = it->second;
        return *it->second;
    }
    s.classes.push_back(std::move(info));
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

void SetRegisteredBase(std::type_index derived, std::type_index base) {
    auto& m = store().byType;
    auto d = m.find(derived), b = m.find(base);
    if (d != m.end() && b != m.end()) d->second->base = b->second;
}

bool SetField(Component& c, const std::string& field, const Json& value, FieldContext& ctx) {
    const ClassInfo* info = c.classInfo();
    const FieldInfo* f = info ? info->findField(field) : nullptr;
    if (!f) {
        ctx.error("no field '" + field + "' on " + c.className());
        return false;
    }
    return f->set(&c, value, ctx);
}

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
    auto fits = [&]() {
        switch (o->arg) {
            case ArgKind::None: return !hasArg;
            case ArgKind::Int: return arg.is_number_integer() || arg.is_boolean();
            case ArgKind::Float: return arg.is_number();
            case ArgKind::Bool: return arg.is_boolean() || arg.is_number_integer();
            case ArgKind::String: return arg.is_string() || !hasArg;
        }
        return false;
    };
    if (!fits() && !(o->arg != ArgKind::None && !hasArg)) {
        if (why) *why = "operation '" + op + "' does not take that argument";
        return false;
    }
    o->call(c, arg);
    return true;
}

}  // namespace cv
