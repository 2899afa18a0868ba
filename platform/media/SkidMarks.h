#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/media/Registered.h"

namespace cv {

// Tyre marks on the road. A fixed pool of quads used as a ring: a new mark
// takes the oldest one's place, so a long drift costs no more memory or
// drawing than a short one, and the whole pool is one draw call. Each mark
// lasts `lifetime` seconds of game time, fading out over the last `fadeTime`
// of them (a paused game keeps its marks as they are).
//
// A tyre lays a strip: it keeps a Strip and hands it to Lay while it slides,
// to Break when it grips or leaves the ground.
class SkidMarks : public Component {
public:
    int capacity = 2048;        // quads in the pool; read when the pool is first used
    float lifetime = 24;        // seconds
    float fadeTime = 8;         // the last seconds of a mark's life, fading out
    Color color{0.04f, 0.04f, 0.045f, 0.75f};
    float minSegment = 0.3f;    // metres a tyre travels before its strip gets a new quad
    float maxSegment = 3.0f;    // a longer jump (a reset, a respawn) starts a new strip
    float lift = 0.02f;         // above the surface, so the road does not show through

    static constexpr int kMinCapacity = 16, kMaxCapacity = 65536;

    struct Quad {
        Vec3 corners[4];         // left and right edge of the older end, then right and left of the newer
        float strength[2] = {};  // 0..1 at the older and the newer end
        float born = -1e9f;      // game time it was laid; never laid: long gone
    };

    // One tyre's strip in the making.
    struct Strip {
        bool active = false;
        Vec3 point{0}, left{0}, right{0};
        float strength = 0;
    };

    // The point under a sliding tyre: the strip reaches it with one quad once
    // it is minSegment from the last point. `side` is the tyre's right along
    // the ground; strength (0..1) darkens the mark.
    void Lay(Strip& strip, const Vec3& point, const Vec3& normal, const Vec3& side, float width, float strength);
    // The tyre grips again or is in the air: its next mark starts afresh.
    static void Break(Strip& strip) { strip.active = false; }
    void Clear();

    // The pool as drawn: `quads()` in ring order, slot `revision() % size()`
    // is the next one to be written. A drawer that last saw revision r has
    // to copy the slots written since (all of them once a whole ring went by).
    const std::vector<Quad>& quads() const { return quads_; }
    uint64_t revision() const { return written_; }
    uint64_t id() const { return id_; }
    int size() const { return static_cast<int>(quads_.size()); }

    // How opaque a quad's older and newer end are at a game time; 0 for a
    // slot never used or a mark that has faded away.
    float AlphaAt(const Quad& q, float now, int end) const;
    // Whether anything is still to be seen (the drawer skips the pool when not).
    bool AnyVisible(float now) const { return written_ > 0 && now - newest_ < lifetime; }
    // Marks with anything left of them (O(pool); for tests and tools).
    int VisibleCount(float now) const;

    static SkidMarks* Current();  // the first enabled pool, or nullptr
    static const std::vector<SkidMarks*>& All();

    SkidMarks();
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Registered<SkidMarks>;
    Registered<SkidMarks> registered_;
    void ensurePool();
    std::vector<Quad> quads_;
    uint64_t written_ = 0;
    float newest_ = -1e9f;
    uint64_t id_ = 0;
};

}  // namespace cv
