/*
 * Turns a course plan into two level documents: the venue, with its ground, road, walls, gates and
 * scenery, and the run, with the cars, camera, HUD and course rules. Both sample the same plan by
 * distance along the centre line, so road, walls, gates and rules line up only when they come from
 * one plan. Objects refer to each other by string id, also across the two documents: the run names
 * the gates, gate lights and start point that the venue creates. Small helpers build boxes, bands
 * and HUD pieces, and the two level functions collect them into one object list each.
 */
#include "tools/coursegen/CourseLevel.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/garagegen/VehicleLooks.h"
#include "tools/levelgen/LevelJson.h"
#include "tools/levelgen/SettingsScreen.h"
#include "tools/levelgen/Widgets.h"
#include "tools/playergen/PlayerLevel.h"

namespace coursegen {

using json = nlohmann::json;
using levelgen::Obj;
using levelgen::r3;
using levelgen::rgba;
using levelgen::v2;
using levelgen::v3;

// Both levels build gate ids through these two functions, so a change here reaches the venue's
// objects and the run's references together. Gate 0 gives "gate0" and "gate0light".
std::string GateId(int gate) { return "gate" + std::to_string(gate); }
std::string GateLightId(int gate) { return "gate" + std::to_string(gate) + "light"; }

namespace {

constexpr double kRad2Deg = 57.29577951308232;
// Yaw in degrees with zero along +z: x comes first in atan2, so a direction of (1, 0, 0) gives 90
// and (0, 0, 1) gives 0. Height is ignored.
double yawOf(const Vec3& d) { return std::atan2(d.x, d.z) * kRad2Deg; }

json material(const std::string& id, const std::string& shader, json color) {
    return {{"id", id}, {"type", "Material"}, {"shader", shader}, {"colors", {{"_Color", std::move(color)}}}};
}

// A static box: a unit cube scaled to size, drawn, and solid unless told.
Obj box(const std::string& name, const Vec3& centre, const Vec3& size, double yaw, const std::string& mat, bool solid = true) {
    // The level that holds the box must also list the asset "mesh/box" and the named material. A
    // yaw of zero leaves the rotation out.
    Obj o(name);
    o.pos(centre.x, centre.y, centre.z);
    if (yaw != 0) o.rot(0, yaw, 0);
    o.scale(size.x, size.y, size.z);
    o.comp("MeshRenderer", {{"mesh", "mesh/box"}, {"materials", json::array({mat})}, {"isStatic", true}});
    if (solid) o.comp("BoxCollider");
    return o;
}

// A flat band along the course between two offsets from the centre line,
// as a mesh asset (and a collider, for the road).
struct Band {
    // The same vertices are kept twice because their users take different shapes: flat is one run
    // of numbers for the mesh asset, verts is a list of triples for the collider. The indices in
    // tris fit both, so the two must grow together.
    json flat = json::array(), verts = json::array(), tris = json::array();
};
// Lays n + 1 cross rows of two vertices each and joins neighbouring rows with two triangles. A 400
// long course at spacing 2 gives n = 200, so 402 vertices and 400 triangles. Pass the smaller
// offset first, since swapping from and to turns the triangles over. The length must round to at
// least one spacing, because n is a divisor.
void addBand(Band& b, const CoursePlan& plan, double from, double to, double y, double spacing) {
    const int n = static_cast<int>(std::round(plan.length / spacing));
    // Indices start after the vertices already present, which lets the left and right run-off
    // share one Band.
    const int base = static_cast<int>(b.verts.size());
    for (int i = 0; i <= n; ++i) {
        // The modulo puts the last row exactly on the first one, so the band closes without a gap
        // from rounding.
        const CoursePose p = plan.At(plan.length * static_cast<float>(i % n) / static_cast<float>(n));
        for (double off : {from, to}) {
            const Vec3 q = p.position + p.right() * static_cast<float>(off);
            b.verts.push_back(v3(q.x, y, q.z));
            for (double c : {static_cast<double>(q.x), y, static_cast<double>(q.z)}) b.flat.push_back(r3(c));
        }
        if (i < n) {
            // Row i holds vertices a and a + 1, the next row a + 2 and a + 3. The first quad
            // becomes the triangles 0, 2, 1 and 1, 2, 3, which share the edge between 1 and 2 and
            // wind the same way.
            const int a = base + 2 * i;
            for (int k : {a, a + 2, a + 1, a + 1, a + 2, a + 3}) b.tris.push_back(k);
        }
    }
}

// The same random numbers on every run of the generator.
struct Lcg {
    // The whole state of the generator, so its starting value fixes the sequence.
    uint64_t s;
    double next() {
        // Unsigned overflow wraps, and the sequence relies on that.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The upper 53 bits are divided by 2 to the power 53, which a double holds exactly. The
        // result can be 0 but stays below 1.
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// Shortest distance from p to the closed line, found by projecting p onto each segment. An empty
// line gives 1e30.
double distanceToCourse(const std::vector<Vec3>& line, const Vec3& p) {
    double best = 1e30;
    for (size_t i = 0; i < line.size(); ++i) {
        // The modulo adds the segment from the last point back to the first.
        const Vec3 a = line[i], b = line[(i + 1) % line.size()];
        const Vec3 ab = b - a;
        // The clamp keeps the nearest point on the segment. From (0,0,0) to (4,0,0) with p at
        // (6,0,3), 24 / 16 = 1.5 becomes 1, so the distance is taken from the end point and is
        // about 3.6. The floor of 1e-6 avoids dividing by zero when two samples coincide.
        const float t = std::fmax(0.0f, std::fmin(1.0f, glm::dot(p - a, ab) / std::fmax(glm::dot(ab, ab), 1e-6f)));
        best = std::fmin(best, glm::length(p - (a + ab * t)));
    }
    return best;
}

}  // namespace

// -------------------------------------------------------------------- venue

json VenueLevel(const CoursePlan& plan) {
    json level = {{"format", "corvadine-level"}, {"version", 1}, {"name", "drift_course"}};
    level["layers"] = {{"8", "Road"}, {"10", "Player"}, {"11", "Obstacle"}};

    Band road, runOff;
    // The surfaces sit at slightly different heights, ground at 0, run-off at 0.008 and road at
    // 0.02, so that they do not flicker through each other. The start markings lie a little higher
    // again.
    addBand(road, plan, -plan.halfWidth, plan.halfWidth, 0.02, 2);
    addBand(runOff, plan, -plan.barrierOffset(), -plan.halfWidth, 0.008, 2);
    addBand(runOff, plan, plan.halfWidth, plan.barrierOffset(), 0.008, 2);

    // The trunk and crown cylinders have diameter 1 and height 1, like the unit box, so an
    // object's scale is its real size.
    json assets = json::array({
        {{"id", "mesh/box"}, {"type", "Mesh"}, {"shape", "box"}},
        {{"id", "course/roadMesh"}, {"type", "Mesh"}, {"shape", "triangles"}, {"positions", road.flat}, {"indices", road.tris}},
        {{"id", "course/runOffMesh"}, {"type", "Mesh"}, {"shape", "triangles"}, {"positions", runOff.flat}, {"indices", runOff.tris}},
        {{"id", "course/trunkMesh"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 0.5}, {"height", 1.0}, {"segments", 8}},
        {{"id", "course/crownMesh"}, {"type", "Mesh"}, {"shape", "cylinder"}, {"radius", 0.5}, {"height", 1.0}, {"segments", 10}},
        material("course/grass", "Standard", rgba(0.3, 0.5, 0.24)),
        material("course/runOff", "Standard", rgba(0.42, 0.58, 0.3)),
        material("course/asphalt", "Standard", rgba(0.21, 0.21, 0.23)),
        material("course/line", "Unlit", rgba(0.95, 0.95, 0.92)),
        material("course/black", "Standard", rgba(0.05, 0.05, 0.06)),
        material("course/barrierRed", "Standard", rgba(0.8, 0.1, 0.08)),
        material("course/barrierWhite", "Standard", rgba(0.92, 0.92, 0.9)),
        material("course/post", "Standard", rgba(0.3, 0.31, 0.35)),
        material("course/banner", "Standard", rgba(1.0, 0.52, 0.08)),
        material("course/gateLight", "Unlit", rgba(0.25, 1.0, 0.35)),
        material("course/stand", "Standard", rgba(0.55, 0.56, 0.6)),
        material("course/roof", "Standard", rgba(0.16, 0.32, 0.62)),
        material("course/glass", "Standard", rgba(0.15, 0.2, 0.28)),
        material("course/trunk", "Standard", rgba(0.36, 0.25, 0.15)),
        material("course/crown", "Standard", rgba(0.16, 0.38, 0.16)),
    });
    const json crowd[] = {rgba(0.85, 0.2, 0.2), rgba(0.2, 0.4, 0.85), rgba(0.95, 0.8, 0.2), rgba(0.9, 0.9, 0.9), rgba(0.25, 0.65, 0.3)};
    // The count of five is repeated in the modulo that picks a fan's colour. Change both together,
    // or a fan may name a material that does not exist.
    for (int k = 0; k < 5; ++k) assets.push_back(material("course/crowd" + std::to_string(k), "Standard", crowd[k]));
    level["assets"] = assets;

    json objects = json::array();
    {
        Obj sun("Sun");
        sun.pos(0, 100, 0).rot(48, 35, 0).comp("Light", {{"intensity", 1.0}});
        // The fog is complete at 900, the same distance as the far clip plane of the run's camera,
        // so distant scenery fades out before it is cut off.
        sun.comp("RenderSettingsSetter", {{"ambientLight", rgba(0.45, 0.47, 0.52)}, {"fogStartDistance", 220}, {"fogEndDistance", 900}});
        objects.push_back(sun.j);
    }
    // The course stands on a field of its own.
    std::vector<Vec3> line = plan.Sample(4);
    // The bounds start inside out, so the first sample replaces both.
    Vec3 lo(1e9f), hi(-1e9f);
    for (const Vec3& p : line) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const Vec3 mid = (lo + hi) * 0.5f;
    // The field is a square on the longer side of the course plus 220. A course of 300 by 200 gets
    // a field of 520, which leaves 110 free at the ends of the long side and 160 at the others.
    const double field = std::fmax(hi.x - lo.x, hi.z - lo.z) + 220;
    // A box one unit thick centred at -0.5 has its top at height 0, the level the other heights
    // here are measured from.
    objects.push_back(box("Ground", {mid.x, -0.5f, mid.z}, {static_cast<float>(field), 1, static_cast<float>(field)}, 0, "course/grass").id("ground").j);
    {
        Obj r("Road");
        r.id("road").layer("Road");
        r.comp("MeshRenderer", {{"mesh", "course/roadMesh"}, {"materials", json::array({"course/asphalt"})}, {"isStatic", true}});
        // The collider uses the same triangles as the drawn road. The run-off below gets no
        // collider, so a car that leaves the road rests on the ground box, 0.02 lower.
        r.comp("MeshCollider", {{"vertices", road.verts}, {"triangles", road.tris}});
        objects.push_back(r.j);
        Obj g("Run-off");
        g.comp("MeshRenderer", {{"mesh", "course/runOffMesh"}, {"materials", json::array({"course/runOff"})}, {"isStatic", true}});
        objects.push_back(g.j);
    }
    // Tyre walls both sides, red and white; each piece tells the course
    // when the car hits it.
    {
        Obj group("Barriers");
        const double step = 6;
        // Rounding to a whole number of pieces lets them fill the lap evenly: 482 / 6 rounds to 80
        // pieces of 6.025 along the centre line. On bends the outer pieces come out longer and the
        // inner ones shorter.
        const int n = static_cast<int>(std::round(plan.length / step));
        int k = 0;
        for (int side : {-1, 1}) {
            const float off = side * plan.barrierOffset();
            for (int i = 0; i < n; ++i) {
                const CoursePose a = plan.At(plan.length * i / n), b = plan.At(plan.length * (i + 1) / n);
                // Both ends are moved sideways from the centre line, and the box is laid along the
                // straight line between them.
                const Vec3 p = a.position + a.right() * off, q = b.position + b.right() * off;
                const Vec3 d = q - p;
                // The centre is raised by half the height of 0.9, so the wall stands on the
                // ground. The extra 0.25 of length makes neighbours overlap, which closes the
                // wedge that would open between them on a bend.
                Obj piece = box("Barrier " + std::to_string(k), (p + q) * 0.5f + Vec3(0, 0.45f, 0),
                                {0.7f, 0.9f, glm::length(d) + 0.25f}, yawOf(d), (k % 2) ? "course/barrierWhite" : "course/barrierRed");
                piece.layer("Obstacle").comp("CourseBarrier");
                group.add(piece);
                ++k;
            }
        }
        objects.push_back(group.j);
    }
    // Kerbs on both edges of every corner.
    {
        Obj group("Kerbs");
        int k = 0;
        for (size_t i = 0; i < plan.pieces.size(); ++i) {
            const Piece& piece = plan.pieces[i];
            if (!piece.corner()) continue;
            // Arc length is the angle in radians times the radius. A 90 degree corner of radius 20
            // is about 31.4 long and gets 13 kerb pieces. The sign of the angle is dropped because
            // a negative length would be useless here.
            const float len = std::fabs(piece.angle) * 0.0174533f * piece.radius;
            // At least one piece, so that a very short corner still gets a kerb.
            const int n = std::max(1, static_cast<int>(std::round(len / 2.5)));
            for (int side : {-1, 1})
                for (int j = 0; j < n; ++j) {
                    const float s0 = plan.pieceStart[i] + len * j / n, s1 = plan.pieceStart[i] + len * (j + 1) / n;
                    const CoursePose a = plan.At(s0), b = plan.At(s1);
                    // The kerb is 0.9 wide and centred 0.4 outside the road edge, so it reaches
                    // 0.05 over the asphalt and leaves no gap.
                    const float off = side * (plan.halfWidth + 0.4f);
                    const Vec3 p = a.position + a.right() * off, q = b.position + b.right() * off;
                    // Kerbs are drawn but not solid, so wheels pass through them. For side -1 the
                    // remainder can be -1, which still counts as true, so both sides start with
                    // white.
                    group.add(box("Kerb", (p + q) * 0.5f + Vec3(0, 0.03f, 0), {0.9f, 0.04f, glm::length(q - p) + 0.05f}, yawOf(q - p),
                                  ((j + side) % 2) ? "course/barrierWhite" : "course/barrierRed", false));
                    ++k;
                }
        }
        objects.push_back(group.j);
    }
    // The start and finish line, and the gates: posts outside the walls, a
    // banner across, and a light under it on the gate to pass next.
    {
        const CoursePose s = plan.At(plan.startLine);
        objects.push_back(box("Start Line", s.position + Vec3(0, 0.025f, 0), {2 * plan.halfWidth, 0.01f, 0.8f}, s.heading, "course/line", false).j);
        // One unit square for each unit of road width: a half width of 5 gives ten squares with
        // centres from -4.5 to 4.5. Odd squares lie 0.8 past the line and even ones 1.6, which
        // makes the two staggered rows.
        for (int c = 0; c < 2 * static_cast<int>(plan.halfWidth); ++c) {
            const Vec3 at = s.position + s.right() * (c + 0.5f - plan.halfWidth) + s.forward() * (c % 2 ? 0.8f : 1.6f);
            objects.push_back(box("Chequer", at + Vec3(0, 0.026f, 0), {1, 0.01f, 0.8f}, s.heading, "course/black", false).j);
        }
        Obj gates("Gates");
        // The wall is 0.7 thick and the post 0.5, so an offset of 1.2 leaves 0.6 between their
        // faces.
        const float span = plan.barrierOffset() + 1.2f;
        for (size_t g = 0; g < plan.gates.size(); ++g) {
            const CoursePose p = plan.At(plan.gates[g]);
            Obj gate("Gate " + std::to_string(g));
            // The gate object carries the position and heading. Its parts are placed in its own
            // frame, with x across the course and z along it, and need no yaw of their own.
            gate.id(GateId(static_cast<int>(g))).pos(p.position.x, 0, p.position.z).rot(0, r3(p.heading), 0);
            gate.add(box("Post", {-span, 3, 0}, {0.5f, 6, 0.5f}, 0, "course/post", false));
            gate.add(box("Post", {span, 3, 0}, {0.5f, 6, 0.5f}, 0, "course/post", false));
            if (g == 0) {
                // Chequered across the start.
                const int squares = 14;
                // With a span of 7 the 14 squares are 1 wide and their centres run from -6.5 to
                // 6.5. The two rows cover heights 5.7 to 6.9.
                for (int c = 0; c < squares; ++c)
                    for (int row = 0; row < 2; ++row)
                        gate.add(box("Banner", {-span + (c + 0.5f) * 2 * span / squares, 6.0f + row * 0.6f, 0},
                                     {2 * span / squares, 0.6f, 0.3f}, 0, (c + row) % 2 ? "course/barrierWhite" : "course/black", false));
            } else {
                gate.add(box("Banner", {0, 6.3f, 0}, {2 * span, 1.1f, 0.3f}, 0, "course/banner", false));
            }
            // The top of the light is at 5.56, just below both kinds of banner. It starts
            // inactive, and the run's course component receives its id beside that of the gate.
            Obj light = box("Next Gate Light", {0, 5.45f, 0}, {2 * span, 0.22f, 0.34f}, 0, "course/gateLight", false);
            light.id(GateLightId(static_cast<int>(g))).inactive();
            gate.add(light);
            gates.add(gate);
        }
        objects.push_back(gates.j);
        const CoursePose start = plan.At(plan.startPose);
        // The run's vehicle manager looks for this id, so renaming it here breaks the start
        // position there.
        objects.push_back(Obj("Start Point").id("startPoint").pos(start.position.x, 0.6, start.position.z).rot(0, r3(start.heading), 0).j);
    }
    // A stand and a tower along the main straight, outside the left wall.
    {
        // The boxes of the stand have no yaw and step along world x and z, so this layout expects
        // the main straight to run along +z with its left side towards -x. A plan that turns the
        // straight needs this block changed too.
        Obj stand("Grandstand");
        const CoursePose a = plan.At(plan.startLine + 14);
        const Vec3 left = -a.right();
        const float z0 = a.position.z, length = 54;
        const float x0 = a.position.x + left.x * (plan.barrierOffset() + 5);
        // Each tier is 0.8 higher and 1.8 further back than the one before: heights 0.8, 1.6, 2.4
        // and 3.2. Centres at half the height put them all on the ground.
        for (int t = 0; t < 4; ++t) {
            const float h = 0.8f + 0.8f * t;
            stand.add(box("Tier", {x0 - 1.8f * t, h / 2, z0 + length / 2}, {1.8f, h, length}, 0, "course/stand"));
            // Eighteen fans 3 apart fill the 54 long tier from 1.5 to 52.5. The colour index moves
            // by 3 along a row and by 2 between rows, modulo 5, so direct neighbours differ
            // without random numbers.
            for (int c = 0; c < 18; ++c)
                stand.add(box("Fan", {x0 - 1.8f * t, h + 0.4f, z0 + 1.5f + c * 3.0f}, {0.5f, 0.8f, 0.5f}, 0,
                              "course/crowd" + std::to_string((c * 3 + t * 2) % 5), false));
        }
        stand.add(box("Roof", {x0 - 2.7f, 6.8f, z0 + length / 2}, {7.6f, 0.3f, length + 2}, 0, "course/roof", false));
        // Pillars stand at 0, 18, 36 and 54 along the back edge of the last tier and reach up into
        // the roof.
        for (int c = 0; c < 4; ++c) stand.add(box("Pillar", {x0 - 6.3f, 3.4f, z0 + c * length / 3}, {0.3f, 6.8f, 0.3f}, 0, "course/post"));
        objects.push_back(stand.j);
        const CoursePose t = plan.At(plan.startLine - 4);
        const Vec3 tx = t.position - t.right() * (plan.barrierOffset() + 6);
        Obj tower("Race Control");
        // The three boxes are stacked: the tower ends at 8, the windows fill 8 to 9.8 and the top
        // goes from 9.8 to 10.2. Changing one height means moving the boxes above it.
        tower.add(box("Tower", {tx.x, 4, tx.z}, {5, 8, 5}, 0, "course/stand"));
        tower.add(box("Windows", {tx.x, 8.9f, tx.z}, {5.4f, 1.8f, 5.4f}, 0, "course/glass"));
        tower.add(box("Top", {tx.x, 10, tx.z}, {6, 0.4f, 6}, 0, "course/roof"));
        objects.push_back(tower.j);
    }
    // Trees round the field, kept clear of the course and of the stand.
    {
        Obj trees("Trees");
        // A fixed seed repeats the same draws. Adding or removing a draw in the loop moves the
        // trees that follow.
        Lcg rng{20250301};
        int made = 0;
        // The limit on tries ends the loop even when the course leaves little room, so there can
        // be fewer than 70 trees.
        for (int tries = 0; tries < 2000 && made < 70; ++tries) {
            // Positions stay 20 inside the edge of the field, since the range is the field less
            // 40, centred on its middle.
            const Vec3 p(static_cast<float>(mid.x + (rng.next() - 0.5) * (field - 40)), 0,
                         static_cast<float>(mid.z + (rng.next() - 0.5) * (field - 40)));
            // The distance is measured from the centre line. Crowns have a radius below 3.8, so
            // with the margin of 8 they stay more than 4 outside the wall line.
            if (distanceToCourse(line, p) < plan.barrierOffset() + 8) continue;
            const double height = 4 + rng.next() * 4, crown = 2.2 + rng.next() * 1.6;
            Obj tree("Tree " + std::to_string(made));
            tree.pos(p.x, 0, p.z);
            Obj trunk("Trunk");
            // The trunk takes the lower 0.6 of the height, and the crown runs from 0.445 to 0.995
            // of it, so they overlap. At height 6 the trunk ends at 3.6 and the crown starts at
            // 2.67.
            trunk.pos(0, height * 0.3, 0).scale(0.5, height * 0.6, 0.5)
                .comp("MeshRenderer", {{"mesh", "course/trunkMesh"}, {"materials", json::array({"course/trunk"})}, {"isStatic", true}});
            Obj top("Crown");
            top.pos(0, height * 0.72, 0).scale(2 * crown, height * 0.55, 2 * crown)
                .comp("MeshRenderer", {{"mesh", "course/crownMesh"}, {"materials", json::array({"course/crown"})}, {"isStatic", true}});
            tree.add(trunk);
            tree.add(top);
            // Only the trunk is solid. The collider sits on the unscaled parent, so its centre and
            // size repeat the trunk's own numbers and must change with them.
            tree.comp("BoxCollider", {{"center", v3(0, height * 0.3, 0)}, {"size", v3(0.5, height * 0.6, 0.5)}});
            trees.add(tree);
            ++made;
        }
        objects.push_back(trees.j);
    }
    level["objects"] = objects;
    return level;
}

// ---------------------------------------------------------------------- run

namespace {

using levelgen::Align;
using enum levelgen::Align;
using levelgen::at;
using levelgen::bar;
using levelgen::button;
using levelgen::call;
using levelgen::dialog;
using levelgen::fill;
using levelgen::label;
using levelgen::panel;
using levelgen::Rect;
using levelgen::ui;

const json kOrange = rgba(1.0, 0.52, 0.08);
const json kSlate = rgba(0.2, 0.24, 0.32, 0.95);
const json kCard = rgba(0.04, 0.06, 0.1, 0.78);
const json kGold = rgba(1.0, 0.82, 0.22);
const json kSoft = rgba(0.8, 0.84, 0.9);

// The target id has to match the id given to the HUD canvas in RunLevel.
json hudCall(const std::string& op) { return call("gameUI", "GameUI", op); }

// An image that takes no pointer hits, so it does not block controls under it.
Obj sprite(const std::string& name, const std::string& id, const Rect& r, const std::string& texture, json color) {
    return ui(name, r).id(id).comp("Image", {{"color", std::move(color)}, {"raycastTarget", false}, {"sprite", texture}});
}

Obj toggle(const std::string& name, const std::string& id, const Rect& r, const std::string& text, const std::string& op) {
    Obj t = ui(name, r).id(id);
    t.comp("Toggle", {{"isOn", true}, {"onValueChanged", {{"calls", json::array({hudCall(op)})}}}});
    Rect lr = fill();
    // The label starts from the full rectangle and gives up a strip on the left for the tick box.
    // At height 38 it is 50 narrower and shifted by 25, so it begins 50 from the left and still
    // ends at the right edge.
    lr.x = (r.h + 12) / 2;
    lr.w = -(r.h + 12);
    t.add(label("Label", lr, text, 22, MiddleLeft));
    return t;
}

// The HUD during a lap. The texts are placeholders, and the ids given here are the ones
// gameUiFields hands to GameUI, so both must be changed together.
Obj playPanel() {
    Obj p = ui("Play Panel", fill()).id("playRoot");
    p.add(playergen::OnScreenControls());
    p.add(playergen::DashboardWidget());

    Obj clock = panel("Time Card", at(0, 1, 20, -20, 330, 130, 0, 1), kCard);
    clock.add(label("Time Label", at(0, 1, 16, -8, 200, 26, 0, 1), "LAP TIME", 18, MiddleLeft, true, kOrange));
    clock.add(label("Current Time", at(0, 1, 16, -32, 300, 52, 0, 1), "00:00.00", 46, MiddleLeft, true).id("currentTime"));
    clock.add(label("Best Time", at(0, 0, 16, 38, 300, 24, 0, 0.5), "Best: --:--.--", 20, MiddleLeft, false, kSoft).id("bestTime"));
    clock.add(label("Penalty", at(0, 0, 16, 16, 300, 24, 0, 0.5), "Penalty: 00:00.00", 20, MiddleLeft).id("penaltyText"));
    p.add(clock);

    Obj checkpoint = panel("Checkpoints", at(0.5, 1, 0, -20, 420, 48, 0.5, 1), kCard);
    checkpoint.add(label("Checkpoint", fill(), "CHECKPOINT 0/5", 24, MiddleCenter, true).id("checkpointText"));
    p.add(checkpoint);

    // The pause button covers 20 to 92 from the right edge, so an offset of 112 keeps a gap of 20
    // beside it.
    Obj coins = panel("Coins", at(1, 1, -112, -20, 300, 56, 1, 1), kCard);
    coins.add(label("Drift Coins", fill(), "Drift Coins: 0", 24, MiddleCenter, true, kGold).id("driftCoins"));
    p.add(coins);
    p.add(button("Pause", at(1, 1, -20, -20, 72, 72, 1, 1), "II", kSlate, {hudCall("PauseGame")}, 30));
    p.add(button("Reset", at(1, 1, -20, -104, 120, 48, 1, 1), "RESET", kSlate, {call("course", "DriftCourse", "ResetToCourse")}, 20));

    // The drift meter: a ring that fills to the drift threshold and spins
    // while a drift earns, the count in it and the multiplier below.
    Obj meter = ui("Drift Meter", at(1, 0.5, -120, 60, 170, 170));
    // The same ring is drawn twice: a faint one as the track, and an orange one over it that
    // starts with a fill of 0.
    meter.add(sprite("Meter Back", "driftMeterBack", fill(), "course/driftRing", rgba(1, 1, 1, 0.16)));
    meter.add(ui("Meter", fill()).id("driftWheel").comp("Image", {{"color", kOrange}, {"raycastTarget", false}, {"sprite", "course/driftRing"},
                                                                  {"type", 1}, {"fillMethod", 2}, {"fillAmount", 0}}));
    meter.add(label("Drift Count", fill(), "", 40, MiddleCenter, true).id("driftText"));
    Obj multiplier = label("Multiplier", at(0.5, 0, 0, -30, 140, 50), "1X", 40, MiddleCenter, true, kGold);
    multiplier.id("driftXText").inactive();
    multiplier.comp("Animator", {{"states", json::array({{{"name", "Pop"}, {"whenTrue", ""}, {"property", "scale"}, {"from", 1.7},
                                                          {"to", 1}, {"duration", 0.35}}})}});
    meter.add(multiplier);
    p.add(meter);

    // Starts hidden. The sign is a child of the picture, so showing this one object shows both.
    Obj wrong = sprite("Wrong Way", "wrongWay", at(0.5, 0.5, 0, 110, 150, 150), "course/wrongWay", rgba(1, 1, 1));
    wrong.inactive();
    Obj sign = panel("Sign Label", at(0.5, 0, 0, -34, 300, 46), kCard);
    sign.add(label("Text", fill(), "WRONG WAY", 32, MiddleCenter, true, rgba(1, 0.3, 0.25)));
    wrong.add(sign);
    p.add(wrong);
    // Unlike the wrong-way sign, this one is present from the start, drawn at an alpha of 0.2.
    p.add(sprite("Brake Warning", "brakeWarning", at(0.5, 1, 0, -80, 90, 90, 0.5, 1), "course/brakeWarning", rgba(1, 1, 1, 0.2)));
    return p;
}

Obj pausePanel() {
    Obj p = dialog("Pause Panel", "pauseRoot", 560, 520, "PAUSED");
    // The dialog's first child must be its card. This is a reference into the children array, so
    // it holds only while nothing is added to p itself. Adding to the card is fine.
    json& card = p.j["children"][0];
    auto add = [&card](const Obj& o) { card["children"].push_back(o.j); };
    add(button("Resume", at(0.5, 1, 0, -124, 300, 60), "RESUME", kOrange, {hudCall("ResumeGame")}));
    add(button("Restart", at(0.5, 1, 0, -196, 300, 60), "RESTART", kSlate, {hudCall("RestartGame")}));
    add(button("Main Menu", at(0.5, 1, 0, -268, 300, 60), "MAIN MENU", kSlate, {hudCall("MainMenu")}));
    // Opens the screen by its id, so it depends on SettingsScreen being added to this panel below.
    add(button("Settings", at(0.5, 1, 0, -340, 300, 60), "SETTINGS", kSlate,
               {call(levelgen::settings_screen::kId, "SettingsScreen", "Open")}));
    add(toggle("Sound Toggle", "hudAudioToggle", at(0.5, 0, -120, 56, 200, 38), "Sound", "DisableAudio"));
    add(toggle("Music Toggle", "hudMusicToggle", at(0.5, 0, 110, 56, 200, 38), "Music", "DisableMusic"));
    // Over the card: the window, the sound mix, the keys and the pad.
    p.add(levelgen::SettingsScreen());
    return p;
}

Obj finishPanel() {
    Obj p = dialog("Finish Panel", "finishRoot", 640, 580, "FINISH", rgba(0.25, 0.85, 0.35));
    // As in the pause panel, the new parts go into the dialog's card, and p gets no children of
    // its own while the reference is in use.
    json& card = p.j["children"][0];
    auto add = [&card](const Obj& o) { card["children"].push_back(o.j); };
    // Stars stand at x = -120, 0 and 120. Their ids count from 0, as gameUiFields expects, while
    // the object names count from 1.
    for (int s = 0; s < 3; ++s) {
        add(sprite("Star " + std::to_string(s + 1), "finishStar" + std::to_string(s), at(0.5, 1, (s - 1) * 120.0, -132, 88, 88),
                   "course/star", rgba(1, 1, 1, 0.18)));
        add(label("Star Time", at(0.5, 1, (s - 1) * 120.0, -192, 120, 26), "", 18, MiddleCenter, false, kSoft)
                .id("finishStarTime" + std::to_string(s)));
    }
    // One line per result. The ids are those gameUiFields passes on, and the value labels start
    // empty.
    const struct { const char* name; const char* id; int size; bool bold; } rows[] = {
        {"TIME", "finishTime", 26, false},   {"PENALTY", "finishPenalty", 26, false}, {"TOTAL", "finishTotal", 32, true},
        {"BEST", "finishBest", 26, false},   {"DRIFT COINS", "finishCoins", 26, true},
    };
    // Rows are 36 high and 42 apart, so the five lines sit at -238, -280, -322, -364 and -406.
    // Another row moves closer to the buttons at the bottom.
    double y = -238;
    for (const auto& r : rows) {
        add(label(std::string(r.name) + " Label", at(0.5, 1, -120, y, 240, 36), r.name, 22, MiddleLeft, true, kSoft));
        // The id is turned into a string so that the text is compared and not the pointer.
        add(label(std::string(r.name) + " Value", at(0.5, 1, 120, y, 240, 36), "", r.size, MiddleRight, r.bold,
                  std::string(r.id) == "finishCoins" ? kGold : rgba(1, 1, 1))
                .id(r.id));
        y -= 42;
    }
    Obj best = label("New Best", at(1, 1, -24, -22, 180, 36, 1, 1), "NEW BEST!", 26, MiddleRight, true, kGold);
    best.id("finishNewBest").inactive();
    add(best);
    add(button("Restart", at(0.5, 0, -140, 48, 240, 60), "RESTART", kSlate, {hudCall("RestartGame")}));
    add(button("Main Menu", at(0.5, 0, 140, 48, 240, 60), "MAIN MENU", kOrange, {hudCall("MainMenu")}));
    return p;
}

// Order matters here: the fade is added after the countdown and the loading panel after the fade,
// so each lies over what came before.
Obj startPanel() {
    Obj p = ui("Start Panel", fill()).id("startRoot");
    Obj count = label("Countdown", at(0.5, 0.5, 0, 60, 700, 280), "GET READY", 80, MiddleCenter, true);
    count.id("countdownText").comp("AudioSource", {{"playOnAwake", false}});
    p.add(count);
    Obj fade = panel("Fade", fill(), rgba(0, 0, 0, 1));
    // The panel starts fully black, which matches the start of the Clear state, so the scene does
    // not flash up before it fades in.
    fade.id("fade").comp("Animator", {{"states", json::array({
        {{"name", "Clear"}, {"whenTrue", ""}, {"property", "alpha"}, {"from", 1}, {"to", 0}, {"duration", 0.8}},
        {{"name", "FadeOut"}, {"whenTrue", "FadeOut"}, {"property", "alpha"}, {"from", 0}, {"to", 1}, {"duration", 1.2}},
    })}});
    p.add(fade);
    Obj loading = panel("Loading Panel", fill(), rgba(0.03, 0.04, 0.07, 1), true).id("hudLoading").inactive();
    loading.add(label("Title", at(0.5, 0.5, 0, 90, 800, 80), "CORVADINE", 64, MiddleCenter, true));
    loading.add(label("Loading", at(0.5, 0.5, 0, 10, 600, 40), "LOADING", 28, MiddleCenter, true, rgba(1, 0.6, 0.2)));
    loading.add(panel("Bar Back", at(0.5, 0.5, 0, -50, 620, 18), rgba(1, 1, 1, 0.12)));
    // The bar uses the same rectangle as its backing, so the orange grows over it from 0.
    loading.add(bar("Loading Bar", "hudLoadingBar", at(0.5, 0.5, 0, -50, 620, 18), kOrange, 0));
    p.add(loading);
    return p;
}

// Connects the GameUI component to the panels by id. The keys are field names and have to stay
// spelled as they are, and a new id in a panel needs the same change here.
json gameUiFields(const CoursePlan& plan) {
    // Three lists read side by side: entry s is the time limit, picture and text of the same star.
    // The plan must hold at least three star times.
    json stars = json::array(), starTexts = json::array(), times = json::array();
    for (int s = 0; s < 3; ++s) {
        stars.push_back("finishStar" + std::to_string(s));
        starTexts.push_back("finishStarTime" + std::to_string(s));
        times.push_back(plan.starTimes[s]);
    }
    return {
        {"panels",
         {{"gameStart", {{"root", "startRoot"}, {"startTimeUI", "countdownText"}, {"loading", "hudLoading"},
                         {"loadingBar", "hudLoadingBar"}, {"FadeBackGround", "fade"}}},
          {"gamePlay", {{"root", "playRoot"}, {"wrongWay", "wrongWay"}, {"driftWheel", "driftWheel"}, {"brakeWarning", "brakeWarning"},
                        {"bestTime", "bestTime"}, {"driftCoins", "driftCoins"}, {"driftText", "driftText"},
                        {"driftXText", "driftXText"}, {"penaltyText", "penaltyText"}, {"currentTime", "currentTime"},
                        {"buttonsUI", "steerButtons"}, {"accelUI", "tiltPanel"}}},
          {"gamePuased", {{"root", "pauseRoot"}, {"audioToggle", "hudAudioToggle"}, {"musicToggle", "hudMusicToggle"}}},
          {"gameFinish", {{"root", "finishRoot"}, {"timeText", "finishTime"}, {"penaltyText", "finishPenalty"},
                          {"totalText", "finishTotal"}, {"bestTimeText", "finishBest"}, {"driftCoinsText", "finishCoins"},
                          {"newBest", "finishNewBest"},
                          {"starClass", {{"starTimes", times}, {"stars", stars}, {"starTimeTexts", starTexts}}}}}}},
        {"sounds", {{"music", "courseMusic"}, {"countDown", "course/countdown"}, {"countStart", "course/countdownStart"}}},
        {"levelNumber", kMenuLevel},
    };
}

// The rules of the course, taken from the plan the venue is built from. The centre line is sampled
// every 4 and flattened to height 0.
json courseFields(const CoursePlan& plan) {
    json line = json::array();
    for (const Vec3& p : plan.Sample(4)) line.push_back(v3(p.x, 0, p.z));
    json gates = json::array();
    // Gates keep the order of the plan, and the ids come from the same functions the venue uses,
    // so entry g is the gate built from the same distance.
    for (size_t g = 0; g < plan.gates.size(); ++g)
        gates.push_back({{"gate", GateId(static_cast<int>(g))}, {"light", GateLightId(static_cast<int>(g))}});
    json corners = json::array();
    for (const PlanCorner& c : plan.corners) {
        // The warning runs over the last stretch before the turn-in.
        const double from = std::fmod(c.entry - 55 + plan.length, plan.length);
        const double to = std::fmod(c.entry - 3 + plan.length, plan.length);
        corners.push_back({{"from", r3(from)}, {"to", r3(to)}, {"speedKmh", c.speedKmh}});
    }
    // The gate width is the space between the two wall lines, which is narrower than the distance
    // between the posts.
    return {{"centreLine", line},      {"halfWidth", plan.halfWidth}, {"offCourseMargin", 1.0},
            {"gates", gates},          {"gateWidth", 2 * plan.barrierOffset()},
            {"corners", corners},      {"laps", 1},
            {"barrierPenalty", 2.0},   {"checkpointText", "checkpointText"}};
}

}  // namespace

// Builds the half that changes with the player: cars, camera, managers, sounds and HUD. It has no
// ground or start point, so it needs the venue level beside it.
json RunLevel(const CoursePlan& plan) {
    json level = {{"format", "corvadine-level"}, {"version", 1}, {"name", "drift_course_player"}};
    level["layers"] = {{"10", "Player"}};
    json assets = garagegen::VehicleAssets();
    // Appended to the vehicle assets, so the cars below find their looks and sounds in one list.
    for (auto& a : playergen::CarSoundAssets()) assets.push_back(a);
    assets.push_back({{"id", "course/music"}, {"type", "AudioClip"}, {"file", "audio/music.wav"}});
    assets.push_back({{"id", "course/countdown"}, {"type", "AudioClip"}, {"file", "audio/countdown.wav"}});
    assets.push_back({{"id", "course/countdownStart"}, {"type", "AudioClip"}, {"file", "audio/countdown_start.wav"}});
    assets.push_back({{"id", "course/brakeWarning"}, {"type", "Texture"}, {"file", "textures/brake_warning.png"}});
    assets.push_back({{"id", "course/wrongWay"}, {"type", "Texture"}, {"file", "textures/wrong_way.png"}});
    assets.push_back({{"id", "course/star"}, {"type", "Texture"}, {"file", "textures/star.png"}});
    assets.push_back({{"id", "course/driftRing"}, {"type", "Texture"}, {"file", "textures/drift_ring.png"}});
    level["assets"] = assets;

    json objects = json::array();
    const int cars = static_cast<int>(garagegen::kVehicles.size());
    // One car for every entry in the vehicle table. The index i also picks the car id and smoke
    // material given to the manager.
    for (int i = 0; i < cars; ++i) objects.push_back(playergen::DrivableCar(i));

    const CoursePose start = plan.At(plan.startPose);
    // The camera begins 9 behind the start pose and 4 above it, looking 15 degrees down. For a
    // start at the origin facing +z that is (0, 4, -9).
    const Vec3 eye = start.position - start.forward() * 9.0f + Vec3(0, 4, 0);
    Obj camera("Vehicle Camera");
    camera.id("vehicleCamera").tag("MainCamera").pos(eye.x, eye.y, eye.z).rot(15, r3(start.heading), 0);
    // It clears to the sky's gradient and sun before it draws the venue.
    camera.comp("Camera", {{"fieldOfView", 60}, {"farClipPlane", 900}, {"clearFlags", 2}, {"backgroundColor", rgba(0.56, 0.72, 0.9)}});
    camera.comp("ChaseCamera");
    camera.comp("AudioListener");
    camera.comp("AudioSource", {{"playOnAwake", false}});
    objects.push_back(camera.j);
    // The pool every tyre lays its marks in while it slides.
    objects.push_back(Obj("Tyre Marks").id("tyreMarks").comp("SkidMarks", json::object()).j);

    Obj manager("Vehicle Manager");
    // Parallel lists: position i in both belongs to car i, so they are filled in one loop.
    json working = json::array(), smoke = json::array();
    for (int i = 0; i < cars; ++i) {
        working.push_back(playergen::PlayerCarId(i));
        smoke.push_back(garagegen::SmokeMaterialId(i));
    }
    manager.id("vehicleManager");
    // The values are ids of other objects. "startPoint" is made by VenueLevel, "vehicleCamera"
    // just above.
    manager.comp("VehicleManager", {{"WorkingCar", working}, {"SmokeMaterial", smoke}, {"startPoint", "startPoint"},
                                    {"VechicleCamera", "vehicleCamera"}, {"DashBoardVehicle", "dashboard"},
                                    {"mobileControls", "mobileControls"}});
    objects.push_back(manager.j);
    objects.push_back(Obj("Drift Detector").id("driftDetector").comp("DriftDetector").j);
    objects.push_back(Obj("Course Music").id("courseMusic")
                          .comp("AudioSource", {{"clip", "course/music"}, {"loop", true}, {"playOnAwake", true}, {"volume", 0.35}})
                          .j);

    Obj hud("HUD Canvas");
    hud.id("gameUI");
    // Sizes and offsets in the panels are in units of this 1280 by 720 layout.
    hud.comp("Canvas", {{"referenceResolution", v2(1280, 720)}, {"matchWidthOrHeight", 0.5}});
    hud.comp("GameUI", gameUiFields(plan));
    // Later panels lie over earlier ones, so the start panel goes last: its fade and loading
    // screen have to cover the rest of the HUD.
    hud.add(playPanel());
    hud.add(pausePanel());
    hud.add(finishPanel());
    hud.add(startPanel());
    objects.push_back(hud.j);
    // After the HUD, whose checkpoint text it writes.
    objects.push_back(Obj("Course").id("course").comp("DriftCourse", courseFields(plan)).j);
    level["objects"] = objects;
    return level;
}

}  // namespace coursegen
