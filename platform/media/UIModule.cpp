#include "platform/media/UIModule.h"

#include <algorithm>
#include <cmath>

#include <cmath>

#include "platform/core/Notices.h"
#include "platform/media/Display.h"
#include "platform/media/Input.h"
#include "platform/media/Toast.h"
#include "platform/media/ProfilerOverlay.h"

namespace cv {

namespace {
int gW = 1280, gH = 720;
float gDpi = Display::kBaseDpi;

Color tint(const Color& c, const Color& t) { return {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a}; }
}  // namespace

int Display::width() { return gW; }
int Display::height() { return gH; }
void Display::SetSize(int w, int h) {
    gW = std::max(1, w);
    gH = std::max(1, h);
}

float Display::dpi() { return gDpi; }
void Display::SetDpi(float dpi) { gDpi = std::isfinite(dpi) && dpi > 0 ? dpi : kBaseDpi; }

void UIModule::Rebuild() { build(); }

namespace {
// The outermost active canvas above a widget (which gives the scale), and
// the objects from below it down to the widget's parent.
Canvas* rootCanvasOf(GameObject& go, std::vector<GameObject*>& chain) {
    Canvas* root = nullptr;
    std::vector<GameObject*> path;
    for (Transform* t = go.transform().parent(); t; t = t->parent()) {
        path.push_back(t->gameObject());
        if (auto* c = FindWidget<Canvas>(*t->gameObject(), WidgetKind::Canvas); c && c->isActiveAndEnabled()) {
            root = c;
            chain.assign(path.rbegin() + 1, path.rend());
        }
    }
    return root;
}

float zTurn(const Transform& t) {
    const Vec3 x = t.localRotation() * Vec3(1, 0, 0);
    return std::abs(x.x) < 1e-6f && std::abs(x.y) < 1e-6f ? 0.0f : std::atan2(x.y, x.x);
}
}  // namespace

Vec2 UIModule::Turn::Apply(Vec2 p) const {
    if (angle == 0) return p;
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec2 d = p - origin;
    return origin + Vec2(c * d.x - s * d.y, s * d.x + c * d.y);
}

UIModule::Turn UIModule::Turn::Then(const Turn& outer) const {
    // Two turns make one: the same total angle about the point both leave fixed.
    if (angle == 0) return outer;
    if (outer.angle == 0) return *this;
    Turn t;
    t.angle = angle + outer.angle;
    const float s = std::sin(t.angle * 0.5f);
    if (std::abs(s) < 1e-6f) {
        // A full turn leaves only a shift, which a turn cannot hold; close
        // enough for widgets, whose turns are spins about their own centre.
        t.origin = outer.Apply(origin);
        return t;
    }
    // The fixed point f of p -> outer(this(p)): solve with the image of the origin.
    const Vec2 a = outer.Apply(Apply(Vec2(0)));
    const float c = std::cos(t.angle), sn = std::sin(t.angle);
    // f = R f + a - R 0 - ...: (I - R) f = a, with R the total rotation.
    const float m00 = 1 - c, m01 = sn, m10 = -sn, m11 = 1 - c;
    const float det = m00 * m11 - m01 * m10;
    t.origin = Vec2((m11 * a.x - m01 * a.y) / det, (-m10 * a.x + m00 * a.y) / det);
    return t;
}

void UIModule::build() {
    items_.clear();
    hits_.clear();
    std::vector<Canvas*> canvases;
    for (Canvas* c : Canvas::All())
        if (c->isActiveAndEnabled()) canvases.push_back(c);
    std::stable_sort(canvases.begin(), canvases.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    const Vec2 screen(static_cast<float>(Display::width()), static_cast<float>(Display::height()));
    for (Canvas* c : canvases) {
        std::vector<GameObject*> chain;
        Canvas* outer = rootCanvasOf(*c->gameObject(), chain);
        if (!outer) {
            const float s = c->scaleFactor(screen);
            walk(*c->gameObject(), UIRect{Vec2(0), screen / s}, s, Turn{}, true);
            continue;
        }
        // A canvas inside another canvas's tree is drawn as part of that
        // tree, unless it sorts itself: then here, where its place in the
        // outer tree puts it.
        if (!c->overrideSorting) continue;
        const float s = outer->scaleFactor(screen);
        UIRect rect{Vec2(0), screen / s};
        for (GameObject* o : chain) {
            const auto* rt = FindWidget<const RectTransform>(*o, WidgetKind::RectTransform);
            const bool isRoot = FindWidget<Canvas>(*o, WidgetKind::Canvas) && !rt;
            if (!isRoot) rect = LayoutRect(*o, rt, rect);
        }
        walk(*c->gameObject(), rect, s, Turn{}, true);
    }
    drawToast(screen);
    if (profilerShown_)
        if (const FrameProfiler* p = FrameProfiler::Current()) AppendProfilerOverlay(*p, screen, items_);
    drawNotice(screen);
}

// Near the bottom, over whatever the scene shows, as a phone's toast: a dark
// band sized to its text that fades out at the end. It takes no presses.
void UIModule::drawToast(Vec2 screen) {
    const Toasts::Toast* t = Toasts::Current();
    if (!t || t->text.empty()) return;
    const float alpha = Toasts::Opacity();
    const float s = std::max(0.5f, std::min(screen.x / 1280.0f, screen.y / 720.0f));
    const float font = 20 * s;
    // No font metrics here (headless builds the list too): a generous guess
    // at the text's width, held inside the screen.
    const float textWidth = 0.5f * font * static_cast<float>(t->text.size());
    const float w = std::min(screen.x - 40 * s, textWidth + 56 * s), h = 48 * s;
    const float bottom = 72 * s;
    UIDrawItem band;
    band.kind = UIDrawItem::Kind::Rect;
    band.rect = {Vec2((screen.x - w) / 2, bottom), Vec2((screen.x + w) / 2, bottom + h)};
    band.color = {0.12f, 0.12f, 0.13f, 0.94f * alpha};
    items_.push_back(band);
    UIDrawItem text = band;
    text.kind = UIDrawItem::Kind::Text;
    text.color = {1, 1, 1, alpha};
    text.text = t->text;
    text.fontPixels = font;
    items_.push_back(std::move(text));
}

// Above every canvas, whatever the scene: a band across the top with the
// text. It takes no presses, so the game stays playable under it.
void UIModule::drawNotice(Vec2 screen) {
    const Notices::Notice* n = Notices::Current();
    if (!n) return;
    const float s = std::max(0.5f, std::min(screen.x / 1280.0f, screen.y / 720.0f));
    const float w = std::min(screen.x - 20 * s, 1100 * s), h = 56 * s;
    UIDrawItem band;
    band.kind = UIDrawItem::Kind::Rect;
    band.rect = {Vec2((screen.x - w) / 2, screen.y - h - 12 * s), Vec2((screen.x + w) / 2, screen.y - 12 * s)};
    band.color = {0.55f, 0.08f, 0.06f, 0.88f};
    items_.push_back(band);
    UIDrawItem text = band;
    text.kind = UIDrawItem::Kind::Text;
    text.color = Color::White();
    text.text = n->text;
    text.fontPixels = 20 * s;
    text.bold = true;
    items_.push_back(std::move(text));
}

void UIModule::walk(GameObject& go, const UIRect& parent, float s, const Turn& parentTurn, bool root) {
    if (!go.activeInHierarchy()) return;
    // One look at each component's kind tag sorts out the object's widgets:
    // this runs for every widget of every shown canvas each frame, so no casts.
    Canvas* canvas = nullptr;
    const RectTransform* rt = nullptr;
    Selectable* sel = nullptr;
    Graphic* firstGraphic = nullptr;
    for (auto& comp : go.components()) {
        const WidgetKind k = WidgetKindOf(*comp);
        if (k == WidgetKind::None || !comp->alive()) continue;
        if (k == WidgetKind::Canvas) {
            if (!canvas) canvas = static_cast<Canvas*>(comp.get());
        } else if (k == WidgetKind::RectTransform) {
            if (!rt) rt = static_cast<const RectTransform*>(comp.get());
        } else if (IsSelectableKind(k)) {
            if (!sel) sel = static_cast<Selectable*>(comp.get());
        } else if (IsGraphicKind(k) && !firstGraphic) {
            firstGraphic = static_cast<Graphic*>(comp.get());
        }
    }
    // A canvas that sorts itself is drawn on its own turn.
    if (!root && canvas && canvas->overrideSorting && canvas->isActiveAndEnabled()) return;
    const bool isCanvasRoot = canvas != nullptr && !rt;
    const UIRect local = isCanvasRoot ? parent : LayoutRect(go, rt, parent);
    // The widget turns about its pivot, and takes its children with it.
    Turn turn = parentTurn;
    if (const float a = zTurn(go.transform()); a != 0 && !isCanvasRoot) {
        const Vec2 pivot = rt ? local.min + local.size() * rt->pivot : local.center();
        turn = Turn{a, pivot * s}.Then(parentTurn);
    }
    UIRect screen{local.min * s, local.max * s};
    if (turn.angle != 0) {
        // Turning keeps the size; the centre goes where the turns take it.
        const Vec2 half = screen.size() * 0.5f, c = turn.Apply(screen.center());
        screen = {c - half, c + half};
    }

    Color selTint = Color::White();
    Graphic* tinted = nullptr;
    if (sel && sel->isActiveAndEnabled()) {
        tinted = sel->targetGraphic ? sel->targetGraphic.get() : firstGraphic;
        selTint = !sel->interactable ? sel->disabledColor : (sel->pressed() ? sel->pressedColor : sel->normalColor);
    }
    bool catches = false;
    for (auto& comp : go.components()) {
        const WidgetKind k = WidgetKindOf(*comp);
        if (k == WidgetKind::None || !comp->alive() || !comp->enabled()) continue;
        Component* c = comp.get();
        UIDrawItem it;
        it.rect = screen;
        it.rotation = turn.angle;
        it.object = &go;
        if (IsGraphicKind(k)) {
            auto* g = static_cast<Graphic*>(c);
            it.color = g == tinted ? tint(g->color, selTint) : g->color;
            if (g->raycastTarget) catches = true;
        }
        switch (k) {
            case WidgetKind::Image: {
                auto* img = static_cast<Image*>(c);
                it.kind = Image::Type::Simple == img->type && !img->sprite ? UIDrawItem::Kind::Rect : UIDrawItem::Kind::Image;
                it.texture = img->sprite;
                it.filled = img->type == Image::Type::Filled;
                if (it.filled) it.kind = UIDrawItem::Kind::Image;
                it.fillMethod = img->fillMethod;
                it.fill = img->fillAmount;
                it.clockwise = img->fillClockwise;
                it.fillOrigin = img->fillOrigin;
                break;
            }
            case WidgetKind::RawImage:
                it.kind = UIDrawItem::Kind::RawImage;
                it.texture = static_cast<RawImage*>(c)->texture;
                break;
            case WidgetKind::Text: {
                auto* txt = static_cast<Text*>(c);
                it.kind = UIDrawItem::Kind::Text;
                it.text = txt->text;
                it.fontPixels = txt->fontSize * s;
                it.alignment = txt->alignment;
                it.bold = txt->bold;
                break;
            }
            case WidgetKind::Drawing: {
                auto* dr = static_cast<Drawing*>(c);
                if (!dr->shapes() || dr->shapes()->empty()) continue;
                it.kind = UIDrawItem::Kind::Shapes;
                it.shapes = dr->shapes();
                it.clip = dr->clip;
                break;
            }
            case WidgetKind::Toggle:
                it.kind = UIDrawItem::Kind::Toggle;
                it.on = static_cast<Toggle*>(c)->isOn;
                it.color = tint(Color::White(), selTint);
                catches = true;
                break;
            case WidgetKind::Slider: {
                auto* sl = static_cast<Slider*>(c);
                it.kind = UIDrawItem::Kind::Slider;
                it.value = sl->normalizedValue();
                it.fillColor = sl->fillColor;
                it.backgroundColor = sl->backgroundColor;
                it.color = tint(Color::White(), selTint);
                catches = true;
                break;
            }
            default:
                continue;
        }
        items_.push_back(std::move(it));
    }
    if (sel && sel->isActiveAndEnabled()) catches = true;
    if (catches) hits_.push_back({&go, screen});
    for (Transform* ch : go.transform().children()) walk(*ch->gameObject(), local, s, turn, false);
}

UIRect UIModule::ScreenRectOf(const GameObject& obj) const {
    for (auto& h : hits_)
        if (h.object.get() == &obj) return h.rect;
    for (auto& it : items_)
        if (it.object == &obj) return it.rect;
    return {};
}

GameObject* UIModule::HitTest(Vec2 p) const {
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it)
        if (it->object && it->rect.Contains(p)) return it->object.get();
    return nullptr;
}

Selectable* UIModule::handlerFor(GameObject* hit) const {
    // A press on a button's label belongs to the button.
    for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent())
        if (auto* s = t->gameObject()->GetComponent<Selectable>(); s && s->isActiveAndEnabled()) return s;
    return nullptr;
}

void UIModule::ShowProfilerOverlay(bool on) {
    profilerShown_ = on;
    if (FrameProfiler* p = FrameProfiler::Current()) p->SetEnabled(on);
}

void UIModule::BeginFrame() {
    if (Input::GetKeyDown(Key::F3)) ShowProfilerOverlay(!profilerShown_);
    // Presses need this frame's layout; without a finger on the screen the
    // list drawn at the end of the frame is the only one anybody reads.
    if (Input::touches().empty() && presses_.empty()) return;
    build();
    for (const Touch& t : Input::touches()) {
        auto pit = std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.finger == t.fingerId; });
        if (t.phase == TouchPhase::Began) {
            Selectable* s = handlerFor(HitTest(t.position));
            if (!s || !s->interactable) continue;
            s->pressed_ = true;
            const UIRect r = ScreenRectOf(*s->gameObject());
            presses_.push_back({t.fingerId, s, r});
            if (auto* sl = dynamic_cast<Slider*>(s); sl && r.size().x > 0)
                sl->SetNormalizedValue((t.position.x - r.min.x) / r.size().x);
            continue;
        }
        if (pit == presses_.end()) continue;
        Selectable* s = pit->target.get();
        if (t.phase == TouchPhase::Moved && s) {
            if (auto* sl = dynamic_cast<Slider*>(s); sl && pit->rect.size().x > 0)
                sl->SetNormalizedValue((t.position.x - pit->rect.min.x) / pit->rect.size().x);
        } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            const Press done = *pit;
            presses_.erase(pit);
            if (!s) continue;
            s->pressed_ = false;
            if (t.phase == TouchPhase::Canceled || !s->interactable || !done.rect.Contains(t.position)) continue;
            if (auto* b = dynamic_cast<Button*>(s)) b->Press();
            else if (auto* tg = dynamic_cast<Toggle*>(s)) tg->Flip();
        }
    }
    // Presses whose widget vanished are dropped.
    presses_.erase(std::remove_if(presses_.begin(), presses_.end(), [](const Press& p) { return !p.target; }), presses_.end());
}

void UIModule::Render() { build(); }

}  // namespace cv
