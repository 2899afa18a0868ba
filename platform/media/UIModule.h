#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/media/Widgets.h"

namespace cv {

// One thing to draw on screen, in window pixels with the origin at the
// bottom left. Built every frame from the active canvases, headless too.
struct UIDrawItem {
    enum class Kind { Rect, Image, RawImage, Text, Toggle, Slider, Shapes };
    Kind kind = Kind::Rect;
    UIRect rect;
    // Turned about the rectangle's centre, radians anticlockwise on screen:
    // the widget's own turn about its z axis and its parents'. Rectangles,
    // images and drawings are drawn turned; texts, toggles and sliders
    // upright. Presses go by the upright rectangle.
    float rotation = 0;
    Color color;
    std::shared_ptr<Texture> texture;
    // Images.
    bool filled = false;
    Image::FillMethod fillMethod = Image::FillMethod::Horizontal;
    float fill = 1;
    bool clockwise = true;
    int fillOrigin = 0;
    // Texts.
    std::string text;
    float fontPixels = 0;
    Text::Alignment alignment = Text::Alignment::MiddleCenter;
    bool bold = false;
    // Toggles and sliders.
    bool on = false;
    float value = 0;  // normalised
    Color fillColor, backgroundColor;
    // Drawings.
    std::shared_ptr<const std::vector<DrawShape>> shapes;
    bool clip = true;
    const GameObject* object = nullptr;
};

// Lays out the widget trees, turns touches into presses, drags and flips,
// and builds the draw list the window draws. Widgets react to touches
// (or the mouse, which is finger 0) the way a phone does: a button fires
// when the finger lifts over it, a toggle flips likewise, a slider follows
// the finger from the press on.
class UIModule : public EngineModule {
public:
    void BeginFrame() override;  // after the input module
    void Render() override;      // builds the draw list for this frame
    Subsystem subsystem() const override { return Subsystem::UI; }

    const std::vector<UIDrawItem>& drawList() const { return items_; }
    // The screen rectangle a widget had when the list was last built
    // (empty rect when it was not drawn).
    UIRect ScreenRectOf(const GameObject& obj) const;
    // The topmost widget object under a screen point that takes presses.
    GameObject* HitTest(Vec2 screenPoint) const;
    void Rebuild();  // lays out again now (tests, after moving widgets)
    // The frame profiler over everything (F3 toggles it); shown, it keeps
    // the profiler timing.
    void ShowProfilerOverlay(bool on);
    bool profilerOverlayShown() const { return profilerShown_; }

private:
    struct Hit {
        Ref<GameObject> object;
        UIRect rect;
    };
    struct Press {
        int finger;
        Ref<Selectable> target;
        UIRect rect;
    };
    void build();
    void drawNotice(Vec2 screen);
    void drawToast(Vec2 screen);
    // Where a widget's rectangle is taken to: a turn about a point, the
    // turns of its parents composed.
    struct Turn {
        float angle = 0;      // radians
        Vec2 origin{0};       // screen point it turns about
        Vec2 Apply(Vec2 p) const;
        Turn Then(const Turn& outer) const;  // this turn, then the outer one
    };
    void walk(GameObject& go, const UIRect& parentCanvasRect, float scale, const Turn& turn, bool root);
    Selectable* handlerFor(GameObject* hit) const;
    std::vector<UIDrawItem> items_;
    std::vector<Hit> hits_;  // in draw order
    std::vector<Press> presses_;
    bool profilerShown_ = false;
};

}  // namespace cv
