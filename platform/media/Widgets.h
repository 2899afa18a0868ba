#pragma once
// The UI widget model: canvases, anchored rectangles, texts, images, raw
// images, buttons, toggles and sliders. It lives in the engine layer and
// runs headless; the window only draws it (with ImGui) and feeds it pointer
// input. Panels are plain scene objects shown and hidden with SetActive.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Registry.h"
#include "platform/media/Registered.h"
#include "platform/media/Texture.h"
#include "platform/media/UnitFloat.h"

namespace cv {

// One listener wired in scene data: an operation of a component on a target
// object, called by name. With an empty `argument` a toggle passes its state
// and a slider its value; otherwise the argument is read as a script value
// (true/false, a number, else text).
struct WidgetCall {
    ObjectRef target;
    std::string component;  // class name; empty: the first component that has the operation
    std::string operation;
    std::string argument;
};
REGISTER_RECORD(WidgetCall, FIELDS(target, component, operation, argument))

// The listeners of one widget event: scene-data calls plus listeners added
// from code.
struct UIEvent {
    std::vector<WidgetCall> calls;
    void AddListener(std::function<void(const Json&)> fn) { listeners_.push_back(std::move(fn)); }
    void RemoveAllListeners() { listeners_.clear(); }
    // Runs the scene-data calls in order, then the code listeners. A call
    // whose target is gone or has no such operation is logged and skipped.
    void Invoke(const Json& value = nullptr, const GameObject* context = nullptr) const;
    size_t listenerCount() const { return calls.size() + listeners_.size(); }

private:
    std::vector<std::function<void(const Json&)>> listeners_;
};
REGISTER_RECORD(UIEvent, FIELDS(calls))

// What each widget class sets as its component kind tag, so the UI pass
// sorts an object's widgets in one look at each component, without casts.
enum class WidgetKind : uint8_t {
    None = 0, Canvas, RectTransform,
    Graphic, Text, Image, RawImage, Drawing,        // graphics
    Selectable, Button, Toggle, Slider,             // pressables
};
inline WidgetKind WidgetKindOf(const Component& c) { return static_cast<WidgetKind>(c.kindTag()); }
inline bool IsGraphicKind(WidgetKind k) { return k >= WidgetKind::Graphic && k <= WidgetKind::Drawing; }
inline bool IsSelectableKind(WidgetKind k) { return k >= WidgetKind::Selectable && k <= WidgetKind::Slider; }

// The root of a widget tree. Sizes are in reference units: the canvas is
// scaled with the window so that its layout stays what it was made for.
// Expanded (the default), the whole referenceResolution fits inside the
// window, which adds room across or up and down when the window's shape
// differs (800 x 600 shows a 1280 x 960 canvas): nothing laid out for the
// reference leaves the window. Matched, it follows the window's width (0)
// or height (1) or a blend of the two; shrunk, the reference fills the
// window and is cut on one side. Canvases draw in sortingOrder, later
// ones over earlier ones. A canvas inside another's tree is part of that
// tree, unless it overrides the sorting: then it keeps its place and size
// there but draws, and takes presses, in its own sortingOrder among the
// canvases (a pause card over every other canvas of the scene).
class Canvas : public Component {
public:
    enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
    Vec2 referenceResolution{1280, 720};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::Expand;
    float matchWidthOrHeight = 0.5f;
    int sortingOrder = 0;
    bool overrideSorting = false;

    Canvas() { kindTag_ = static_cast<uint8_t>(WidgetKind::Canvas); }
    float scaleFactor(Vec2 screen) const;
    static const std::vector<Canvas*>& All();
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Registered<Canvas>;
    Registered<Canvas> registered_;
};

// Where a widget sits inside its parent's rectangle. Anchors are fractions
// of the parent (0,0 bottom left .. 1,1 top right); sizeDelta is added to the
// anchored span, anchoredPosition moves the pivot from its anchored point.
// Objects without one fill their parent.
class RectTransform : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0, 0};
    Vec2 sizeDelta{100, 100};
    RectTransform() { kindTag_ = static_cast<uint8_t>(WidgetKind::RectTransform); }
};

// A rectangle in canvas or screen units.
struct UIRect {
    Vec2 min{0}, max{0};
    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// The rectangle of an object's widget in a parent rectangle, scaled about its
// pivot by the object's local scale. The second form is handed the object's
// RectTransform (nullptr: it fills the parent).
UIRect LayoutRect(const GameObject& obj, const UIRect& parent);
UIRect LayoutRect(const GameObject& obj, const RectTransform* rt, const UIRect& parent);

// The first live component of an object with that widget kind.
template <class T>
T* FindWidget(const GameObject& obj, WidgetKind kind) {
    for (auto& c : obj.components())
        if (WidgetKindOf(*c) == kind && c->alive()) return static_cast<T*>(c.get());
    return nullptr;
}

// Something visible on a canvas.
class Graphic : public Component {
public:
    Color color = Color::White();
    bool raycastTarget = true;  // catches presses (and hides what lies behind)
    Graphic() { kindTag_ = static_cast<uint8_t>(WidgetKind::Graphic); }
};

class Text : public Graphic {
public:
    enum class Alignment { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
    std::string text;
    int fontSize = 24;  // reference units
    Alignment alignment = Alignment::MiddleCenter;
    bool bold = false;
    Text() {
        raycastTarget = false;
        kindTag_ = static_cast<uint8_t>(WidgetKind::Text);
    }
};

class Image : public Graphic {
public:
    enum class Type { Simple, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    std::shared_ptr<Texture> sprite;  // none: a plain coloured rectangle
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    UnitFloat fillAmount = 1;         // drawn share when filled, always 0..1
    bool fillClockwise = true;
    int fillOrigin = 0;               // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 top
    Image() { kindTag_ = static_cast<uint8_t>(WidgetKind::Image); }
};

class RawImage : public Graphic {
public:
    std::shared_ptr<Texture> texture;  // the colour tints it
    RawImage() { kindTag_ = static_cast<uint8_t>(WidgetKind::RawImage); }
};

// One flat shape of a Drawing, in the drawing's own units: (0, 0) is the
// centre of the widget's rectangle and 1 is half its shorter side, y up.
struct DrawShape {
    enum class Kind { Triangle, Line, Circle };
    Kind kind = Kind::Triangle;
    Vec2 a{0}, b{0}, c{0};  // corners; a line runs a to b; a circle is centred on a
    float size = 0;         // line width or circle radius, in the same units
    Color color = Color::White();
};

// Flat shapes drawn into a rectangle (maps, gauges) by the UI pass, cut at
// the rectangle's edge. Whoever draws hands over the whole list each time it
// changes; the draw list keeps the list it was built with.
class Drawing : public Graphic {
public:
    bool clip = true;
    Drawing() {
        raycastTarget = false;
        kindTag_ = static_cast<uint8_t>(WidgetKind::Drawing);
    }

    void SetShapes(std::vector<DrawShape> shapes) {
        shapes_ = std::make_shared<const std::vector<DrawShape>>(std::move(shapes));
    }
    const std::shared_ptr<const std::vector<DrawShape>>& shapes() const { return shapes_; }

private:
    std::shared_ptr<const std::vector<DrawShape>> shapes_;
};

// Base of the pressable widgets.
class Selectable : public Component {
public:
    bool interactable = true;
    // The graphic that shows the press; on the same object when unset.
    Ref<Graphic> targetGraphic;
    Color normalColor = Color::White();
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    bool pressed() const { return pressed_; }
    Selectable() { kindTag_ = static_cast<uint8_t>(WidgetKind::Selectable); }

private:
    friend class UIModule;
    bool pressed_ = false;
};

class Button : public Selectable {
public:
    UIEvent onClick;
    Button() { kindTag_ = static_cast<uint8_t>(WidgetKind::Button); }
    // What a completed press (or a key shortcut) does: runs the listeners.
    void Press();
};

class ToggleGroup;

class Toggle : public Selectable {
public:
    bool isOn = true;
    UIEvent onValueChanged;  // with the new state
    // Toggles of one group are one choice: turning one on turns the others
    // off (quietly: the chosen one's listeners speak for the choice).
    Ref<ToggleGroup> group;
    Toggle() { kindTag_ = static_cast<uint8_t>(WidgetKind::Toggle); }
    // Changes the state and tells the listeners when it changed.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn = on; }
    // A tap: in a group that must keep a choice, the chosen toggle stays on.
    void Flip();
};

// What makes toggles one choice; they name it in their `group`.
class ToggleGroup : public Component {
public:
    bool allowSwitchOff = false;  // whether a tap may leave nothing chosen
    // The group's toggles, in scene order (those live and naming it).
    std::vector<Toggle*> Members() const;
};

class Slider : public Selectable {
public:
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    float m_Value = 0;  // the stored value as scene data writes it; read value()
    UIEvent onValueChanged;  // with the new value
    Color fillColor{0.3f, 0.6f, 1.0f, 1};
    Color backgroundColor{0.2f, 0.2f, 0.25f, 0.8f};
    Slider() { kindTag_ = static_cast<uint8_t>(WidgetKind::Slider); }

    // Always within minValue..maxValue (rounded when wholeNumbers).
    float value() const;
    void SetValue(float v);  // tells the listeners when the value changed
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float t);

private:
    float constrain(float v) const;
};

}  // namespace cv
