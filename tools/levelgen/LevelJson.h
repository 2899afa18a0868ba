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

// Text alignment, in the order the engine numbers it.
enum Align { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

// Where a widget sits: anchors, anchored position, size delta and pivot.
struct Rect {
    double aminx, aminy, amaxx, amaxy;  // anchors
    double x, y, w, h;                  // anchored position and size delta
    double px = 0.5, py = 0.5;          // pivot
};
inline Rect at(double ax, double ay, double x, double y, double w, double h, double px = 0.5, double py = 0.5) {
    return {ax, ay, ax, ay, x, y, w, h, px, py};
}
inline Rect fill(double inset = 0) { return {0, 0, 1, 1, 0, 0, -2 * inset, -2 * inset}; }

// A widget object with its rectangle.
inline Obj ui(const std::string& name, const Rect& r) {
    Obj o(name);
    o.comp("RectTransform", {{"anchorMin", v2(r.aminx, r.aminy)}, {"anchorMax", v2(r.amaxx, r.amaxy)},
                             {"pivot", v2(r.px, r.py)}, {"anchoredPosition", v2(r.x, r.y)}, {"sizeDelta", v2(r.w, r.h)}});
    return o;
}

}  // namespace levelgen
