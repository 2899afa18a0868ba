#pragma once
// The widgets the in-game canvases are made of, shared by the generators
// that write them: plain and filled images, texts, buttons and the dimmed
// dialog card.
#include <string>
#include <utility>
#include <vector>

#include "tools/levelgen/LevelJson.h"

namespace levelgen {

inline Obj panel(const std::string& name, const Rect& r, json color, bool catches = false) {
    return ui(name, r).comp("Image", {{"color", std::move(color)}, {"raycastTarget", catches}});
}

inline Obj label(const std::string& name, const Rect& r, const std::string& text, int size, Align a = MiddleCenter,
                 bool bold = false, json color = rgba(1, 1, 1)) {
    return ui(name, r).comp("Text", {{"text", text}, {"fontSize", size}, {"alignment", static_cast<int>(a)}, {"bold", bold},
                                     {"color", std::move(color)}});
}

// A bar that fills from the left: Image type Filled, fill method Horizontal.
inline Obj bar(const std::string& name, const std::string& id, const Rect& r, json color, double amount) {
    return ui(name, r).id(id).comp("Image", {{"color", std::move(color)}, {"raycastTarget", false}, {"type", 1},
                                             {"fillMethod", 0}, {"fillAmount", amount}});
}

inline json call(const std::string& target, const std::string& component, const std::string& op,
                 const std::string& argument = "") {
    return {{"target", target}, {"component", component}, {"operation", op}, {"argument", argument}};
}

inline Obj button(const std::string& name, const Rect& r, const std::string& text, json color, std::vector<json> calls,
                  int fontSize = 26) {
    Obj b = ui(name, r);
    b.comp("Image", {{"color", std::move(color)}, {"raycastTarget", true}});
    json fields = {{"pressedColor", rgba(0.75, 0.75, 0.75)}};
    if (!calls.empty()) fields["onClick"] = {{"calls", calls}};
    b.comp("Button", fields);
    b.add(label("Label", fill(), text, fontSize, MiddleCenter, true));
    return b;
}

// A dimmed screen with a card in the middle, an accent strip and a title.
inline Obj dialog(const std::string& name, const std::string& id, double w, double h, const std::string& title,
                  json accent = rgba(1.0, 0.52, 0.08)) {
    Obj d = panel(name, fill(), rgba(0, 0, 0, 0.6), true).id(id).inactive();
    Obj card = panel("Card", at(0.5, 0.5, 0, 0, w, h), rgba(0.07, 0.09, 0.14, 0.97), true);
    card.add(panel("Accent", {0, 1, 1, 1, 0, 0, 0, 6, 0.5, 1}, std::move(accent)));
    card.add(label("Title", {0, 1, 1, 1, 0, -48, -40, 50, 0.5, 0.5}, title, 34, MiddleCenter, true));
    d.add(card);
    return d;
}

}  // namespace levelgen
