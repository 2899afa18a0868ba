#pragma once
// The corner map of the driving scene: a view from above that follows the
// player's car and turns with it (the car's heading is always up), drawn as
// flat shapes into a widget: the ground layers (water, streets, buildings),
// the mission markers (held at the edge when they are off the map, so the
// way to them shows), the coins still to collect, traffic as dots and the
// player's arrow. Off in the settings, it hides and costs nothing.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Registry.h"
#include "platform/media/Widgets.h"

namespace gameplay {

// One layer of the scene drawn flat on the map: the tops of its meshes.
struct MiniMapLayer {
    std::string LayerName;
    cv::Color color = cv::Color::White();
};
REGISTER_RECORD(MiniMapLayer, FIELDS(LayerName, color))

class MiniMap : public cv::Component {
public:
    cv::ObjectRef mapPlane;       // the map on the canvas, frame and all; its Drawing is drawn into
    cv::ObjectRef miniMapCamera;  // the view: kept above the car, looking down, turned with it
    cv::ObjectRef target;         // the car followed; the vehicle manager's car when unset
    float viewRadius = 120;       // metres from the map's centre to its edge
    float viewHeight = 150;       // how high the view hangs above the car
    float playerOffset = 0.35f;   // the car sits this far below the centre: more road ahead shows
    std::vector<MiniMapLayer> mapLayers;
    std::vector<cv::ObjectRef> missionMarkers;
    cv::Color playerColor{1, 1, 1, 1};
    cv::Color outlineColor{0.05f, 0.06f, 0.1f, 1};
    cv::Color trafficColor{0.95f, 0.3f, 0.25f, 1};
    cv::Color coinColor{1, 0.82f, 0.1f, 1};
    cv::Color markerColor{1, 0.45f, 0.05f, 1};
    float arrowSize = 0.1f;  // in map units (1 is half the map)
    float trafficDotSize = 0.04f;
    float coinDotSize = 0.035f;
    float markerSize = 0.075f;

    // What the last drawn frame held.
    struct Counts {
        int ground = 0;  // triangles of the map layers
        int markers = 0, coins = 0, traffic = 0;
    };

    void Start() override;
    void LateUpdate() override;

    // Whether the map is shown (the player's setting, read at start).
    bool shown() const { return shown_; }
    const Counts& counts() const { return counts_; }
    // A world point in map units: the car at (0, -playerOffset), its heading
    // up; the map's edge at ±1.
    cv::Vec2 ToMap(const cv::Vec3& world) const;
    // Ground triangles gathered at start.
    size_t groundTriangleCount() const { return ground_.size(); }
    // The colour the map's ground shows at a world point (the last layer
    // drawn over it wins), or false where it shows none.
    bool GroundColourAt(const cv::Vec3& world, cv::Color& colour) const;

private:
    struct GroundTriangle {
        cv::Vec2 a, b, c;  // world x, z
        cv::Color color;
        cv::Vec2 centre;  // of a circle round it, to pass over the far ones cheaply
        float radius = 0;
    };
    void gatherGround();
    cv::GameObject* followed();
    void placeView(const cv::Vec3& at);
    void draw();
    std::vector<GroundTriangle> ground_;
    std::vector<cv::DrawShape> shapes_;
    std::vector<cv::Vec3> traffic_;
    cv::Ref<cv::Drawing> drawing_;
    cv::ObjectRef followed_;
    cv::Vec3 centre_{0};
    cv::Vec2 forward_{0, 1}, right_{1, 0};  // the car's heading and its right on the ground (x, z)
    Counts counts_;
    bool shown_ = true;
};

}  // namespace gameplay
