/*
 * Gives the widgets their behaviour: event dispatch, canvas scaling, rectangle layout and the
 * state rules of buttons, toggles and sliders. A press or a changed value ends in UIEvent::Invoke,
 * which looks up a component on the target object, calls its operation by name and then runs the
 * listeners added from code. The registrations at the end name the fields and the operations that
 * the registry knows for each widget.
 */
#include "platform/media/Widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace cv {

namespace {
// The order of the tests decides the type: 3 becomes an integer, 2.5 a double, and 3px stays text
// because strtod must use up the whole string.
Json parseArgument(const std::string& s) {
    if (s == "true") return true;
    if (s == "false") return false;
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() && *end == '\0') {
        if (d == std::floor(d) && std::fabs(d) < 2e9) return static_cast<long long>(d);
        return d;
    }
    // Quotes force text, so "5" in quotes arrives as the string 5 and not as a number. Only the
    // outer pair is removed.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

Component* findHandler(GameObject& go, const WidgetCall& call) {
    for (auto& c : go.components()) {
        if (!c->alive()) continue;
        const ClassInfo* info = c->classInfo();
        if (!info) continue;
        // A named component is matched by class alone; whether it has the operation shows only
        // when CallOperation runs.
        if (!call.component.empty() ? c->className() == call.component : info->operation(call.operation) != nullptr)
            return c.get();
    }
    return nullptr;
}
}  // namespace

void UIEvent::Invoke(const Json& value, const GameObject* context) const {
    const auto calls_ = calls;  // a listener may rewire the widget
    for (const WidgetCall& call : calls_) {
        GameObject* target = call.target.get();
        if (!target) {
            // Only an expired target is logged; a call whose target is null without having expired
            // is skipped silently.
            if (call.target.expired()) Log::Warning("UI call '" + call.operation + "': its target is gone", context);
            continue;
        }
        Component* handler = findHandler(*target, call);
        if (!handler) {
            Log::Warning("UI call '" + call.operation + "': no " + (call.component.empty() ? "component" : call.component) +
                             " with that operation on '" + target->name + "'",
                         context);
            continue;
        }
        std::string why;
        // An argument written in the call replaces the event's own value: with 5 there, a slider
        // at 0.3 still passes 5.
        const Json arg = call.argument.empty() ? value : parseArgument(call.argument);
        if (!CallOperation(*handler, call.operation, arg, &why))
            Log::Warning("UI call '" + call.operation + "' on '" + target->name + "': " + why, context);
    }
    // Copied so that a listener can add or clear listeners without breaking the loop. The copy is
    // made after the calls above, so a listener they add still runs this time.
    const auto listeners = listeners_;
    for (auto& fn : listeners) fn(value);
}

// ------------------------------------------------------------------ canvas

float Canvas::scaleFactor(Vec2 screen) const {
    // Keeps zero and negative sizes out of the divisions and logarithms below.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    // A window of 800 x 600 with a reference of 1280 x 720 gives 0.625 and about 0.833: Expand
    // takes the first, Shrink the second.
    const float sw = screen.x / referenceResolution.x, sh = screen.y / referenceResolution.y;
    switch (screenMatchMode) {
        case ScreenMatchMode::Expand: return std::min(sw, sh);
        case ScreenMatchMode::Shrink: return std::max(sw, sh);
        case ScreenMatchMode::MatchWidthOrHeight: break;
    }
    // Blended as logarithms so that opposite ratios cancel: 2 and 0.5 at an even blend give 1,
    // where a plain average would give 1.25.
    return std::exp2(math::LerpUnclamped(std::log2(sw), std::log2(sh), math::Clamp01(matchWidthOrHeight)));
}
const std::vector<Canvas*>& Canvas::All() { return Registered<Canvas>::list(); }
void Canvas::OnEnable() { registered_.enlist(this); }
void Canvas::OnDisable() { registered_.delist(); }
void Canvas::OnDestroy() { registered_.delist(); }

UIRect LayoutRect(const GameObject& obj, const UIRect& parent) {
    return LayoutRect(obj, FindWidget<const RectTransform>(obj, WidgetKind::RectTransform), parent);
}

UIRect LayoutRect(const GameObject& obj, const RectTransform* rt, const UIRect& parent) {
    if (!rt) return parent;
    const Vec2 ps = parent.size();
    // With the default fields in an 800 x 600 parent at the origin, both anchors land on (400,
    // 300) and the rectangle runs from (350, 250) to (450, 350). Anchors of 0 and 1 with a
    // sizeDelta of -20 give a width of 780.
    const Vec2 aMin = parent.min + ps * rt->anchorMin;
    const Vec2 aMax = parent.min + ps * rt->anchorMax;
    const Vec2 size = (aMax - aMin) + rt->sizeDelta;
    const Vec2 pivotPos = aMin + (aMax - aMin) * rt->pivot + rt->anchoredPosition;
    const Vec3 s = obj.transform().localScale();
    UIRect r;
    // The scale applies to the pivot's offset as well as to the size, which is what keeps the
    // pivot point in place.
    r.min = pivotPos - size * rt->pivot * Vec2(s.x, s.y);
    r.max = r.min + size * Vec2(s.x, s.y);
    return r;
}

// ----------------------------------------------------------------- widgets

void Button::Press() {
    if (!interactable || !isActiveAndEnabled()) return;
    onClick.Invoke(nullptr, gameObject());
}

void Toggle::SetIsOn(bool on) {
    if (isOn == on) return;
    // The new state is stored, and the rest of the group turned off, before the listeners run, so
    // they see the finished choice.
    isOn = on;
    if (on)
        if (ToggleGroup* g = group.get())
            for (Toggle* other : g->Members())
                if (other != this) other->SetIsOnWithoutNotify(false);
    onValueChanged.Invoke(on, gameObject());
}

void Toggle::Flip() {
    if (isOn && group && !group->allowSwitchOff) return;
    SetIsOn(!isOn);
}

std::vector<Toggle*> ToggleGroup::Members() const {
    std::vector<Toggle*> out;
    // Membership is not stored anywhere but searched for on each call, so it follows changes to a
    // toggle's group. The engine must exist.
    Engine::Get().forEachObject([&](GameObject* o) {
        for (auto& c : o->components())
            if (auto* t = dynamic_cast<Toggle*>(c.get()); t && t->alive() && t->group.get() == this) out.push_back(t);
    });
    return out;
}

float Slider::constrain(float v) const {
    // Sorted first, so a reversed slider (minValue 10, maxValue 0) clamps to 0..10.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = math::Clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}
// Constrains on reading too, because m_Value is a public, registered field and the limits can
// change after it was set.
float Slider::value() const { return constrain(m_Value); }
void Slider::SetValueWithoutNotify(float v) { m_Value = constrain(v); }
void Slider::SetValue(float v) {
    // Compares with the constrained reading: a stored 7 on a 0..1 slider reads as 1, so setting 1
    // tells no one.
    const float before = value();
    m_Value = constrain(v);
    if (m_Value != before) onValueChanged.Invoke(m_Value, gameObject());
}
float Slider::normalizedValue() const {
    // Equal limits give 0 instead of a division by zero. A reversed range works: from 10 down to
    // 0, a value of 2.5 gives 0.75.
    return maxValue == minValue ? 0.0f : (value() - minValue) / (maxValue - minValue);
}
void Slider::SetNormalizedValue(float t) { SetValue(math::LerpUnclamped(minValue, maxValue, math::Clamp01(t))); }

REGISTER_COMPONENT(Canvas, FIELDS(referenceResolution, screenMatchMode, matchWidthOrHeight, sortingOrder, overrideSorting));
REGISTER_COMPONENT(RectTransform, FIELDS(anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta));
REGISTER_COMPONENT(Text, FIELDS(color, raycastTarget, text, fontSize, alignment, bold));
REGISTER_COMPONENT(Image, FIELDS(color, raycastTarget, sprite, type, fillMethod, fillAmount, fillClockwise, fillOrigin));
REGISTER_COMPONENT(Drawing, FIELDS(color, raycastTarget, clip));
REGISTER_COMPONENT(RawImage, FIELDS(color, raycastTarget, texture));
REGISTER_COMPONENT(Button, FIELDS(interactable, targetGraphic, normalColor, pressedColor, disabledColor, onClick),
                   OPERATIONS(Press));
REGISTER_COMPONENT(Toggle, FIELDS(interactable, targetGraphic, normalColor, pressedColor, disabledColor, isOn, onValueChanged,
                                  group),
                   OPERATIONS(SetIsOn, Flip));
REGISTER_COMPONENT(ToggleGroup, FIELDS(allowSwitchOff));
REGISTER_COMPONENT(Slider, FIELDS(interactable, targetGraphic, normalColor, pressedColor, disabledColor, minValue, maxValue,
                                  wholeNumbers, m_Value, onValueChanged, fillColor, backgroundColor),
                   OPERATIONS(SetValue));

}  // namespace cv
