#pragma once
// Small builders the level generators share: rounded vectors and colours, and
// a level-file object under construction.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace levelgen {

using json = nlohmann::json;

// Three decimals keep the committed files small and stable.
inline double r3(double v) { return std::round(v * 1000.0) / 1000.0; }
inline json v2(double x, double y) { return json::array({r3(x), r3(y)}); }
inline json v3(double x, double y, double z) { return json::array({r3(x), r3(y), r3(z)}); }
inline json rgba(double r, double g, double b, double a = 1) { return json::array({r3(r), r3(g), r3(b), r3(a)}); }
inline json rgba(const float* c, double a = 1) { return rgba(c[0], c[1], c[2], a); }

struct Obj {
    json j;
    explicit Obj(const std::string& name) { j["name"] = name; }
    Obj& id(const std::string& s) { j["id"] = s; return *this; }
    Obj& pos(double x, double y, double z) { j["position"] = v3(x, y, z); return *this; }
    Obj& rot(double x, double y, double z) { j["rotation"] = v3(x, y, z); return *this; }
    Obj& scale(double x, double y, double z) { j["scale"] = v3(x, y, z); return *this; }
    Obj& inactive() { j["active"] = false; return *this; }
    Obj& tag(const std::string& t) { j["tag"] = t; return *this; }
    Obj& layer(const std::string& l) { j["layer"] = l; return *this; }
    Obj& comp(const std::string& type, json fields = json::object()) {
        json c = {{"type", type}};
        if (!fields.empty()) c["fields"] = std::move(fields);
        j["components"].push_back(std::move(c));
        return *this;
    }
    Obj& add(const Obj& child) { j["children"].push_back(child.j); return *this; }
    Obj& add(const json& child) { j["children"].push_back(child); return *this; }
};

}  // namespace levelgen
