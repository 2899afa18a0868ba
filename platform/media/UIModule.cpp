#include "platform/media/UIModule.h"

#include <algorithm>

#include "platform/core/Notices.h"
#include "platform/media/Display.h"
#include "platform/media/Input.h"

namespace cv {

namespace {
int gW = 1280, gH = 720;

Color tint(const Color& c, const Color& t) { return {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a}; }
}  // namespace

int Display::width() { return gW; }
int Display::height() { return gH; }
void Display::SetSize(int w, int h) {
    gW = std::max(1, w);
    gH = std::max(1, h);
}

void UIModule::Rebuild() { build(); }

void UIModule::build() {
    items_.clear();
    hits_.clear();
    std::vector<Canvas*> canvases;
    for (Canvas* c : Canvas::All())
        if (c->isActiveAndEnabled()) canvases.push_back(c);
    std::stable_sort(canvases.begin(), canvases.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    const Vec2 screen(static_cast<float>(Display::width()), static_cast<float>(Display::height()));
    for (Canvas* c : canvases) {
        // A canvas inside another canvas's tree is drawn as part of that tree.
        bool nested = false;
        for (Transform* t = c->transform().parent(); t && !nested; t = t->parent())
            if (auto* pc = t->gameObject()->GetComponent<Canvas>(); pc && pc->isActiveAndEnabled()) nested = true;
        if (nested) continue;
        const float s = c->scaleFactor(screen);
        UIRect root{Vec2(0), screen / s};
        walk(*c->gameObject(), root, s);
    }
    drawNotice(screen);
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

void UIModule::walk(GameObject& go, const UIRect& parent, float s) {
    if (!go.activeInHierarchy()) return;
    const bool isCanvasRoot = go.GetComponent<Canvas>() != nullptr && !go.GetComponent<RectTransform>();
    const UIRect local = isCanvasRoot ? parent : LayoutRect(go, parent);
    UIRect screen{local.min * s, local.max * s};

    Selectable* sel = go.GetComponent<Selectable>();
    Color selTint = Color::White();
    Graphic* tinted = nullptr;
    if (sel && sel->isActiveAndEnabled()) {
        tinted = sel->targetGraphic ? sel->targetGraphic.get() : go.GetComponent<Graphic>();
        selTint = !sel->interactable ? sel->disabledColor : (sel->pressed() ? sel->pressedColor : sel->normalColor);
    }
    bool catches = false;
    for (auto& comp : go.components()) {
        if (!comp->alive() || !comp->enabled()) continue;
        Component* c = comp.get();
        UIDrawItem it;
        it.rect = screen;
        it.object = &go;
        if (auto* g = dynamic_cast<Graphic*>(c)) {
            it.color = g == tinted ? tint(g->color, selTint) : g->color;
            if (g->raycastTarget) catches = true;
        }
        if (auto* img = dynamic_cast<Image*>(c)) {
            it.kind = Image::Type::Simple == img->type && !img->sprite ? UIDrawItem::Kind::Rect : UIDrawItem::Kind::Image;
            it.texture = img->sprite;
            it.filled = img->type == Image::Type::Filled;
            if (it.filled) it.kind = UIDrawItem::Kind::Image;
            it.fillMethod = img->fillMethod;
            it.fill = img->fillAmount;
            it.clockwise = img->fillClockwise;
            it.fillOrigin = img->fillOrigin;
        } else if (auto* raw = dynamic_cast<RawImage*>(c)) {
            it.kind = UIDrawItem::Kind::RawImage;
            it.texture = raw->texture;
        } else if (auto* txt = dynamic_cast<Text*>(c)) {
            it.kind = UIDrawItem::Kind::Text;
            it.text = txt->text;
            it.fontPixels = txt->fontSize * s;
            it.alignment = txt->alignment;
            it.bold = txt->bold;
        } else if (auto* dr = dynamic_cast<Drawing*>(c)) {
            if (!dr->shapes() || dr->shapes()->empty()) continue;
            it.kind = UIDrawItem::Kind::Shapes;
            it.shapes = dr->shapes();
            it.clip = dr->clip;
        } else if (auto* tg = dynamic_cast<Toggle*>(c)) {
            it.kind = UIDrawItem::Kind::Toggle;
            it.on = tg->isOn;
            it.color = tint(Color::White(), selTint);
            catches = true;
        } else if (auto* sl = dynamic_cast<Slider*>(c)) {
            it.kind = UIDrawItem::Kind::Slider;
            it.value = sl->normalizedValue();
            it.fillColor = sl->fillColor;
            it.backgroundColor = sl->backgroundColor;
            it.color = tint(Color::White(), selTint);
            catches = true;
        } else {
            continue;
        }
        items_.push_back(std::move(it));
    }
    if (sel && sel->isActiveAndEnabled()) catches = true;
    if (catches) hits_.push_back({&go, screen});
    for (Transform* ch : go.transform().children()) walk(*ch->gameObject(), local, s);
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

void UIModule::BeginFrame() {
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
