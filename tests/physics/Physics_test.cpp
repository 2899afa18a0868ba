/*
 * Builds small scenes in a real Engine with a PhysicsWorld and checks what game code can observe:
 * cast results, trigger and collision callbacks, body motion and wheel behaviour. A test places
 * objects, advances the engine in fixed frames and compares the outcome with hand-worked numbers,
 * with Bullet's own answer or with a second algorithm. The fixtures stack: the wheel fixture
 * starts from the plain one, adds a ground and lets a car settle before its test begins. Static
 * switches and the layer matrix on Physics sit outside the fixture's engine, so they are shared
 * beyond a single scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"

using namespace cv;

namespace {

// Durations below are written as frame counts of this length: 50 frames are one second. The drag
// and angular acceleration checks also count one frame as exactly one physics step.
constexpr float kDt = 0.02f;

// Attached to an object to log the callbacks it receives. Tags are copied as strings and
// collisions by value, so a test can read them long after the callback has returned.
struct Recorder : Component {
    std::vector<std::string> enters, exits;
    std::vector<Collision> hits;
    void OnTriggerEnter(Collider& o) override { enters.push_back(o.gameObject()->tag); }
    void OnTriggerExit(Collider& o) override { exits.push_back(o.gameObject()->tag); }
    void OnCollisionEnter(Collision& c) override { hits.push_back(c); }
};

// Googletest constructs this anew for every test, so objects and bodies from one scene do not
// reach the next.
class PhysicsTest : public ::testing::Test {
protected:
    Engine engine;
    PhysicsWorld* world = nullptr;
    void SetUp() override { world = engine.AddModule(std::make_unique<PhysicsWorld>()); }

    // The size is the full extent, not the half extent: a box at z = 10 with depth 1 has its near
    // face at 9.5. There is no Rigidbody here, so the box stays put unless the test adds one.
    GameObject* Box(const std::string& name, Vec3 pos, Vec3 size, int layer = 0, bool trigger = false) {
        GameObject* go = engine.CreateObject(name);
        go->layer = layer;
        go->transform().SetPosition(pos);
        auto* c = go->AddComponent<BoxCollider>();
        c->size = size;
        c->isTrigger = trigger;
        return go;
    }
    // Centred half its thickness down, so its top face is exactly y = 0 and a unit cube rests with
    // its centre at 0.5.
    GameObject* Ground() { return Box("Ground", {0, -0.5f, 0}, {400, 1, 400}); }
    void Steps(int n) { engine.RunFrames(n, kDt); }
};

// ------------------------------------------------------------------ casts

TEST_F(PhysicsTest, RayAndSphereCastsHonourMasksAndSkipTriggers) {
    Ground();
    Box("Wall", {0, 1, 10}, {4, 2, 1}, 8);
    GameObject* ball = engine.CreateObject("Ball");
    ball->layer = 9;
    ball->transform().SetPosition({0, 1, 20});
    ball->AddComponent<SphereCollider>()->radius = 1;
    // The zone spans z 4.5 to 5.5, in front of the wall. A cast that counted triggers would stop
    // there, at 4.5 instead of 9.5.
    Box("Zone", {0, 1, 5}, {4, 2, 1}, 0, /*trigger=*/true);
    GameObject* ramp = engine.CreateObject("Ramp");  // one upward-facing triangle at y = 3, x in 20..30
    // The winding gives the upward normal: (0, 0, 10) x (10, 0, 0) points along +Y. Swapping two
    // indices would exchange the results of the front face and back face cases.
    ramp->AddComponent<MeshCollider>()->SetMesh({{20, 3, 0}, {20, 3, 10}, {30, 3, 0}}, {0, 1, 2});

    // A mask has one bit for each layer, so layer 8 is 1 << 8, and a mask of 0 can match nothing.
    const uint32_t wallOnly = 1u << 8, ballOnly = 1u << 9, all = Physics::kAllLayers;
    struct Case {
        const char* what;
        bool sphere;
        Vec3 origin, dir;
        float dist;
        uint32_t mask;
        const char* expect;  // nullptr: no hit
        float expectDistance;
    };
    // Distances run from the origin to the surface: the wall at 10 - 0.5 = 9.5, the ball at 20 - 1
    // = 19. A sphere cast reports how far its centre travels, so its radius of 0.5 comes off as
    // well: 9.0 and 18.5.
    const Case cases[] = {
        {"ray meets the wall first", false, {0, 1, 0}, {0, 0, 1}, 100, all, "Wall", 9.5f},
        {"ray masked to the ball passes the wall", false, {0, 1, 0}, {0, 0, 1}, 100, ballOnly, "Ball", 19.0f},
        {"ray shorter than the gap", false, {0, 1, 0}, {0, 0, 1}, 9.0f, all, nullptr, 0},
        {"ray down to the ground", false, {3, 5, 0}, {0, -1, 0}, 10, all, "Ground", 5.0f},
        {"ray with no layer", false, {0, 1, 0}, {0, 0, 1}, 100, 0, nullptr, 0},
        {"unnormalised direction", false, {0, 1, 0}, {0, 0, 7}, 100, wallOnly, "Wall", 9.5f},
        {"zero direction", false, {0, 1, 0}, {0, 0, 0}, 100, all, nullptr, 0},
        {"negative distance", false, {0, 1, 0}, {0, 0, 1}, -1, all, nullptr, 0},
        {"ray from inside the wall skips it", false, {0, 1, 10}, {0, 0, 1}, 100, wallOnly, nullptr, 0},
        {"mesh front face from above", false, {25, 10, 2}, {0, -1, 0}, 20, all, "Ramp", 7.0f},
        {"mesh back face from below", false, {25, 2, 2}, {0, 1, 0}, 20, all, nullptr, 0},
        {"sphere cast stops earlier by its radius", true, {0, 1, 0}, {0, 0, 1}, 100, wallOnly, "Wall", 9.0f},
        {"sphere cast masked to the ball", true, {0, 1, 0}, {0, 0, 1}, 100, ballOnly, "Ball", 18.5f},
        {"sphere cast off to the side misses", true, {6, 1, 0}, {0, 0, 1}, 100, wallOnly | ballOnly, nullptr, 0},
        {"sphere cast with zero direction", true, {0, 1, 0}, {0, 0, 0}, 100, all, nullptr, 0},
        {"sphere cast with zero distance", true, {0, 1, 0}, {0, 0, 1}, 0, all, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaycastHit hit;
        const bool got = c.sphere ? Physics::SphereCast(c.origin, 0.5f, c.dir, hit, c.dist, c.mask)
                                  : Physics::Raycast(c.origin, c.dir, hit, c.dist, c.mask);
        // This must stop the test on a mismatch, because the checks below read the collider from
        // the hit and build a string from the expected name, which is null for a miss.
        ASSERT_EQ(got, c.expect != nullptr);
        if (!got) continue;
        EXPECT_EQ(hit.gameObject()->name, c.expect);
        EXPECT_NEAR(hit.distance, c.expectDistance, 0.02f);
        EXPECT_NEAR(glm::length(hit.normal), 1.0f, 1e-3f);
    }
    RaycastHit hit;
    // Leaves out distance and mask to cover the defaults. The ground has no Rigidbody, so the hit
    // has a collider but a null body.
    ASSERT_TRUE(Physics::Raycast({3, 5, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
    EXPECT_EQ(hit.rigidbody(), nullptr);
}

// The exact sweeps for boxes, spheres and meshes agree with Bullet's general
// convex cast on a jumble of turned boxes, balls and a bumpy mesh, for casts
// that meet faces, edges and corners from every side.
TEST_F(PhysicsTest, ExactSphereSweepsAgreeWithTheGeneralCast) {
    // The fixed seed repeats the scene and the casts from run to run. The draws share one
    // sequence, so adding or removing one changes everything after it, and with it the hit and
    // graze counts checked at the end.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 12; ++i) {
        // Centres lie at heights 0 to 10 with sides of 2 to 5, 1 to 3 and 2 to 5. They may
        // overlap, which gives the casts crowded edges and corners to meet.
        GameObject* b = Box("Box", {u(rng) * 20, u(rng) * 5 + 5, u(rng) * 20}, {2 + 3 * std::fabs(u(rng)), 1 + 2 * std::fabs(u(rng)), 2 + 3 * std::fabs(u(rng))});
        b->transform().SetRotation(math::Euler(u(rng) * 40, u(rng) * 180, u(rng) * 40));
    }
    for (int i = 0; i < 6; ++i) {
        GameObject* s = engine.CreateObject("Ball");
        s->transform().SetPosition({u(rng) * 20, u(rng) * 5 + 5, u(rng) * 20});
        s->AddComponent<SphereCollider>()->radius = 1 + std::fabs(u(rng));
    }
    std::vector<Vec3> v;
    std::vector<int> t;
    // 11 x 11 vertices, 5 apart, from -25 to 25 on both axes, with heights within 1 of zero.
    for (int z = 0; z <= 10; ++z)
        for (int x = 0; x <= 10; ++x) v.emplace_back(x * 5.0f - 25, std::sin(x * 1.3f) * std::cos(z * 0.7f), z * 5.0f - 25);
    for (int z = 0; z < 10; ++z)
        for (int x = 0; x < 10; ++x) {
            // a is a corner of the cell and c the one a row further along Z, 11 vertices on. The
            // first cell has a = 0 and c = 11 and yields 0, 11, 12 and 0, 12, 1, both wound to
            // face up.
            const int a = z * 11 + x, c = a + 11;
            t.insert(t.end(), {a, c, c + 1, a, c + 1, a + 1});
        }
    engine.CreateObject("Ground")->AddComponent<MeshCollider>()->SetMesh(v, t);
    Steps(1);
    int compared = 0, hits = 0, grazes = 0;
    for (int i = 0; i < 400; ++i) {
        const Vec3 o{u(rng) * 30, 2 + std::fabs(u(rng)) * 12, u(rng) * 30};
        // The shift of -0.3 tilts the casts downwards on average, towards the boxes and the
        // ground. The direction is left unnormalised, so it has to be normalised again before the
        // graze check.
        const Vec3 d{u(rng), u(rng) - 0.3f, u(rng)};
        const float r = 0.2f + std::fabs(u(rng));
        RaycastHit exact, general;
        Physics::exactSphereSweeps = true;
        const bool a = Physics::SphereCast(o, r, d, exact, 60.0f, Physics::kAllLayers);
        Physics::exactSphereSweeps = false;
        const bool b = Physics::SphereCast(o, r, d, general, 60.0f, Physics::kAllLayers);
        // The switch is static, so it has to go back to true here, or later casts in this process
        // would use the general sweep.
        Physics::exactSphereSweeps = true;
        ++compared;
        // Bullet's cast stops within a tolerance of the touch, so a grazing
        // touch (moving almost along the surface) may be seen by one only.
        if (a != b) {
            const RaycastHit& only = a ? exact : general;
            // A dot product of 0.25 is about 14.5 degrees off the surface. A hit seen by one sweep
            // alone at a steeper angle than that is a real disagreement, not a tolerance effect.
            EXPECT_LT(std::fabs(glm::dot(glm::normalize(d), only.normal)), 0.25f)
                << "cast " << i << ": only " << (a ? "the exact" : "the general") << " sweep hit "
                << only.collider->gameObject()->name << " at " << only.distance;
            ++grazes;
            continue;
        }
        if (!a) continue;
        ++hits;
        EXPECT_NEAR(exact.distance, general.distance, 0.05f) << "cast " << i;
        EXPECT_EQ(exact.collider, general.collider) << "cast " << i;
        EXPECT_NEAR(glm::dot(exact.normal, general.normal), 1.0f, 0.05f) << "cast " << i;
        EXPECT_LT(glm::length(exact.point - general.point), 0.1f) << "cast " << i;
    }
    // Without a minimum number of hits the test would pass even if both sweeps missed everything.
    EXPECT_GT(hits, 100);
    EXPECT_LE(grazes, 4);
    EXPECT_EQ(compared, 400);
}

// Both boxes belong to the single body on their parent, so a hit has to name the child whose box
// was struck while its rigidbody is the parent's. Casting from both ends shows that the answer
// follows the geometry and not the order in which the children were added.
TEST_F(PhysicsTest, CastsHitTheRightColliderOfABodyWithSeveral) {
    GameObject* car = engine.CreateObject("Car");
    car->AddComponent<Rigidbody>()->isKinematic = true;
    GameObject* front = engine.CreateObject("Front", &car->transform());
    front->transform().SetLocalPosition({0, 0, 2});
    front->AddComponent<BoxCollider>();
    front->tag = "Player_1";
    GameObject* back = engine.CreateObject("Back", &car->transform());
    back->transform().SetLocalPosition({0, 0, -2});
    back->AddComponent<BoxCollider>();
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 10}, {0, 0, -1}, hit));
    EXPECT_EQ(hit.gameObject(), front);
    EXPECT_EQ(hit.rigidbody(), car->GetComponent<Rigidbody>());
    ASSERT_TRUE(Physics::Raycast({0, 0, -10}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.gameObject(), back);
}

// ------------------------------------------------------------------ contacts

TEST_F(PhysicsTest, TriggerIsEnteredOnceAndReportsBothTags) {
    Ground();
    // Spans y 0 to 2. The car's box starts with its bottom at 3.5, clear above it, and comes to
    // rest with its centre at 0.5, so there is one crossing into the marker and none out.
    GameObject* marker = Box("Marker", {0, 1, 0}, {4, 2, 4}, 0, true);
    marker->tag = "Mission_1";
    auto* markerRec = marker->AddComponent<Recorder>();
    GameObject* car = Box("Car", {0, 4, 0}, {1, 1, 1});
    car->tag = "Player_1";
    car->AddComponent<Rigidbody>();
    auto* carRec = car->AddComponent<Recorder>();

    Steps(100);  // falls into the marker and comes to rest inside it
    EXPECT_EQ(markerRec->enters, std::vector<std::string>{"Player_1"});
    EXPECT_EQ(carRec->enters, std::vector<std::string>{"Mission_1"});
    EXPECT_TRUE(markerRec->exits.empty());
    EXPECT_TRUE(markerRec->hits.empty());   // a trigger never collides
    ASSERT_EQ(carRec->hits.size(), 1u);     // the ground
    EXPECT_EQ(carRec->hits[0].gameObject->name, "Ground");

    // Height 0.5 is the car's resting height on the ground, so it leaves the marker without a new
    // fall. The marker reaches only 2 from the middle, far short of 20.
    car->transform().SetPosition({20, 0.5f, 0});  // a teleport out of the marker
    Steps(3);
    EXPECT_EQ(markerRec->exits, std::vector<std::string>{"Player_1"});
    EXPECT_EQ(markerRec->enters.size(), 1u);
}

TEST_F(PhysicsTest, CollisionReportCarriesOtherObjectVelocityAndContacts) {
    GameObject* ground = Ground();
    ground->layer = 3;
    auto* groundRec = ground->AddComponent<Recorder>();
    // An empty parent without a body, so that the report's root and its gameObject are different
    // objects.
    GameObject* root = engine.CreateObject("Traffic");
    GameObject* car = Box("Body", {0, 5.5f, 0}, {1, 1, 1});
    car->transform().SetParent(&root->transform());
    car->tag = "Player";
    car->layer = 6;
    car->AddComponent<Rigidbody>()->mass = 1000;
    auto* carRec = car->AddComponent<Recorder>();

    // The box's bottom is 5 m up and takes sqrt(2 · 5 / 9.81), about 1.01 s or 50 frames, to land.
    // The other 30 frames would show a second enter report if resting contact produced one.
    Steps(80);
    ASSERT_EQ(groundRec->hits.size(), 1u);
    ASSERT_EQ(carRec->hits.size(), 1u);
    const Collision& g = groundRec->hits[0];
    EXPECT_EQ(g.gameObject, car);
    EXPECT_EQ(g.root, root);
    EXPECT_EQ(g.tag, "Player");
    EXPECT_EQ(g.layer, 6);
    EXPECT_EQ(g.rigidbody, car->GetComponent<Rigidbody>());
    // A 5 m fall: about sqrt(2 g h) = 9.9 m/s at impact.
    EXPECT_NEAR(glm::length(g.relativeVelocity), 9.9f, 0.6f);
    ASSERT_GE(g.contactCount(), 1);
    EXPECT_NEAR(g.GetContact(0).point.y, 0.0f, 0.1f);
    const Collision& c = carRec->hits[0];
    EXPECT_EQ(c.gameObject, ground);
    EXPECT_EQ(c.rigidbody, nullptr);
    // The two sides of one impact see opposite relative velocities, so the reports must agree
    // except for the sign.
    EXPECT_NEAR(c.relativeVelocity.y, -g.relativeVelocity.y, 1e-4f);
    EXPECT_GT(c.GetContact(0).normal.y, 0.9f);  // from the ground up to the car
}

TEST_F(PhysicsTest, KinematicBodyPushesDynamicBody) {
    Ground();
    GameObject* pusher = Box("Pusher", {-3, 0.5f, 0}, {1, 1, 1});
    pusher->AddComponent<Rigidbody>()->isKinematic = true;
    GameObject* crate = Box("Crate", {0, 0.5f, 0}, {1, 1, 1});
    auto* rb = crate->AddComponent<Rigidbody>();
    rb->mass = 10;
    Steps(10);
    // The pusher's face starts at -2.5 and travels 4 m to 1.5. The crate is half a metre deep from
    // its centre, so it should end at 2.0 or beyond; the check allows 0.2 of overlap.
    for (int i = 0; i < 100; ++i) {  // 2 m/s along +X, moved by its transform
        pusher->transform().SetPosition(pusher->transform().position() + Vec3(0.04f, 0, 0));
        engine.Tick(kDt);
    }
    EXPECT_NEAR(pusher->transform().position().x, 1.0f, 1e-3f);
    EXPECT_GT(crate->transform().position().x, 1.8f);  // stays ahead of the pusher's face
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.1f);
}

TEST_F(PhysicsTest, LayerMatrixLetsObjectsPassThrough) {
    Ground();
    GameObject* ghost = Box("Ghost", {0, 2, 0}, {1, 1, 1}, 7);
    ghost->AddComponent<Rigidbody>();
    GameObject* solid = Box("Solid", {5, 2, 0}, {1, 1, 1}, 8);
    solid->AddComponent<Rigidbody>();
    // Set as (7, 0) and read back as (0, 7), because a pair of layers has no order. Layer 8 keeps
    // colliding with the ground and serves as the control.
    Physics::IgnoreLayerCollision(7, 0);
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(0, 7));
    Steps(60);
    // At -2 the ghost's top is at -1.5, already beneath the underside of the 1 m thick ground, so
    // it went through and did not merely sink in.
    EXPECT_LT(ghost->transform().position().y, -2.0f);
    EXPECT_NEAR(solid->transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, BodySettingsTakeEffect) {
    Ground();
    GameObject* a = Box("Floating", {0, 5, 0}, {1, 1, 1});
    auto* floating = a->AddComponent<Rigidbody>();
    floating->useGravity = false;
    GameObject* b = Box("Spinner", {5, 5, 0}, {1, 1, 1});
    auto* spinner = b->AddComponent<Rigidbody>();
    spinner->useGravity = false;
    spinner->constraints = RigidbodyConstraints::FreezeRotationZ;
    // With no angular drag, the frozen axis is what must remove the spin, which lies entirely on
    // Z.
    spinner->angularDrag = 0;
    Steps(1);
    spinner->SetAngularVelocity({0, 0, 3});
    floating->SetVelocity({1, 0, 0});
    Steps(50);
    EXPECT_NEAR(a->transform().position().y, 5.0f, 1e-3f);
    EXPECT_NEAR(a->transform().position().x, 1.0f, 0.03f);
    EXPECT_NEAR(glm::length(spinner->angularVelocity()), 0.0f, 1e-4f);

    // Centre of mass: defaults to the collider centre, settable, and a force
    // off the centre turns the body.
    EXPECT_NEAR(glm::length(floating->centerOfMass()), 0.0f, 1e-5f);
    floating->SetCenterOfMass({0, -0.4f, 0});
    EXPECT_NEAR(floating->centerOfMass().y, -0.4f, 1e-5f);
    floating->SetVelocity({0, 0, 0});
    // The lever is 1 m up and the force points along +Z, so the torque is (0, 1, 0) x (0, 0, 10) =
    // (10, 0, 0): a turn about X along with a push along Z.
    floating->AddForceAtPosition({0, 0, 10}, floating->worldCenterOfMass() + Vec3(0, 1, 0));
    Steps(1);
    EXPECT_GT(std::fabs(floating->angularVelocity().x), 0.01f);
    EXPECT_GT(floating->velocity().z, 0.0f);

    // Drag: v *= 1 / (1 + drag dt) each step.
    floating->SetAngularVelocity({0, 0, 0});
    floating->SetVelocity({10, 0, 0});
    floating->drag = 5;
    Steps(1);
    // 10 / 1.1 = 9.091. The tolerance is tight enough to tell this formula from exponential decay,
    // which would give 9.048.
    EXPECT_NEAR(floating->velocity().x, 10.0f / (1.0f + 5 * kDt), 1e-3f);
}

// Level files set the centre of mass by field name, as the loader does: the
// fields before the object comes alive. A post 4 m tall tipped by 25 degrees
// falls over with its weight at its middle and rights itself with the weight
// low. A script turning automatic back on moves the weight back to the middle
// at the next step (the post itself stays put), and tipped again it falls.
TEST_F(PhysicsTest, CentreOfMassFieldsAreSetByName) {
    Ground();
    auto post = [&](float x, const Json& fields) {
        engine.BeginBuild();
        GameObject* go = Box("Post", {x, 2.0f, 0}, {1, 4, 1});
        go->transform().SetRotation(math::Euler(0, 0, 25));
        // Tipped by 25 degrees, the lowest corner is 2 · cos 25 + 0.5 · sin 25 = 2.02 below the
        // centre. At height 2.0 it would start inside the ground; at 2.2 it is about 0.18 clear.
        go->transform().SetPosition(go->transform().position() + Vec3(0, 0.2f, 0));  // clear of the ground
        auto* rb = go->AddComponent<Rigidbody>();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            FieldContext ctx;
            EXPECT_TRUE(SetField(*rb, it.key(), it.value(), ctx)) << it.key();
        }
        engine.EndBuild();
        return rb;
    };
    Rigidbody* middle = post(0, Json::object());
    // A post tips over once its weight passes the edge of its base, 0.5 from the middle. With the
    // weight 2 m up that happens at atan(0.5 / 2) = 14 degrees, so 25 is too far; at 0.2 m up it
    // takes 68 degrees, so the post swings back.
    Rigidbody* low = post(10, {{"automaticCenterOfMass", false}, {"customCenterOfMass", {0, -1.8, 0}}});
    EXPECT_EQ(GetField(*middle, "automaticCenterOfMass"), Json(true));
    EXPECT_NEAR(glm::distance(low->centerOfMass(), Vec3(0, -1.8f, 0)), 0.0f, 1e-5f);
    Steps(150);
    EXPECT_LT(middle->transform().up().y, 0.3f);  // lying on the ground
    EXPECT_GT(low->transform().up().y, 0.99f);    // upright again

    FieldContext ctx;
    ASSERT_TRUE(SetField(*low, "automaticCenterOfMass", Json(true), ctx));
    // Moving the centre of mass shifts the point the simulation tracks by 1.8 m. The object's
    // transform must absorb that shift, so the position is compared across the step.
    const Vec3 before = low->transform().position();
    Steps(1);
    EXPECT_LT(glm::distance(low->transform().position(), before), 0.01f);
    low->transform().SetPositionAndRotation(before + Vec3(0, 0.2f, 0), math::Euler(0, 0, 25));
    Steps(150);
    EXPECT_LT(low->transform().up().y, 0.3f);
    EXPECT_NEAR(glm::length(low->centerOfMass()), 0.0f, 1e-4f);
}

// A 2 x 1 x 4 m box of 12 kg has the principal moments 17, 20 and 5 kg m²
// about its own X, Y and Z. An angular impulse turns it by its inverse
// inertia tensor at its rotation, as Bullet does for a bare body of that box.
Vec3 BulletSpinOfTheBox(const Quat& rotation, const Vec3& impulse) {
    // Bullet takes half extents, so this is the 2 x 1 x 4 box.
    btBoxShape shape(btVector3(1, 0.5f, 2));
    btVector3 inertia;
    shape.calculateLocalInertia(12, inertia);
    btRigidBody body(12, nullptr, &shape, inertia);
    body.setWorldTransform(btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w)));
    // The world-space inverse inertia depends on the rotation, so it has to be refreshed after the
    // transform is set and before the impulse uses it. No world is stepping this body to do it.
    body.updateInertiaTensor();
    body.applyTorqueImpulse(btVector3(impulse.x, impulse.y, impulse.z));
    const btVector3 w = body.getAngularVelocity();
    return {w.x(), w.y(), w.z()};
}

TEST_F(PhysicsTest, AngularImpulsesGoThroughTheInertiaTensor) {
    struct Case {
        const char* what;
        Vec3 euler;  // the box's rotation, degrees
        Vec3 impulse;
        Vec3 spin;   // by hand; NaN: Bullet's answer only
        int constraints = RigidbodyConstraints::None;
    };
    const float nan = std::nanf("");
    // The hand values divide the impulse by the moment of the axis it acts on: 3.4 / 17, 4 / 20
    // and 1 / 5 are all 0.2. After a quarter turn about Y, world X lies along the box's Z, so the
    // small moment 5 applies there.
    const Case cases[] = {
        {"about its X", {0, 0, 0}, {3.4f, 0, 0}, {0.2f, 0, 0}},
        {"about its Y", {0, 0, 0}, {0, 4, 0}, {0, 0.2f, 0}},
        {"about its long Z", {0, 0, 0}, {0, 0, 1}, {0, 0, 0.2f}},
        {"turned a quarter, world X is its Z", {0, 90, 0}, {1, 0, 0}, {0.2f, 0, 0}},
        {"turned 30 and 40 degrees", {30, 40, 0}, {2, -1, 3}, {nan, nan, nan}},
        {"X frozen", {0, 0, 0}, {3.4f, 4, 0}, {0, 0.2f, 0}, RigidbodyConstraints::FreezeRotationX},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Ten metres apart, so that the slabs, 2 wide and 4 long, do not touch.
        GameObject* go = Box("Slab", {i * 10.0f, 10, 0}, {2, 1, 4});
        go->transform().SetRotation(math::Euler(c.euler.x, c.euler.y, c.euler.z));
        auto* rb = go->AddComponent<Rigidbody>();
        rb->mass = 12;
        rb->useGravity = false;
        rb->constraints = c.constraints;
        rb->AddTorque(c.impulse, ForceMode::Impulse);  // before the body's first step
        const Vec3 got = rb->angularVelocity();
        Vec3 bullet = BulletSpinOfTheBox(go->transform().rotation(), c.impulse);
        // The bare Bullet body knows nothing of constraints. Clearing X afterwards is enough
        // because this case is unrotated, where the tensor is diagonal and X does not feed the
        // other axes.
        if (c.constraints & RigidbodyConstraints::FreezeRotationX) bullet.x = 0;
        EXPECT_LT(glm::length(got - bullet), 1e-4f) << got.x << " " << got.y << " " << got.z;
        // Testing X alone is enough: a case has either all three hand values or none.
        if (!std::isnan(c.spin.x)) {
            EXPECT_LT(glm::length(got - c.spin), 1e-4f);
        }
    }

    // An angular acceleration goes through the tensor the other way: one step
    // of it gives the body that acceleration times the step, whatever the axis.
    GameObject* go = Box("Tilted", {0, 10, 30}, {2, 1, 4});
    go->transform().SetRotation(math::Euler(30, 40, 0));
    auto* rb = go->AddComponent<Rigidbody>();
    rb->mass = 12;
    rb->useGravity = false;
    rb->angularDrag = 0;
    Steps(1);
    rb->AddTorque({1, -2, 0.5f}, ForceMode::Acceleration);
    Steps(1);
    // The expected spin is (0.02, -0.04, 0.01). Dropping the tensor on the way in would scale each
    // axis by a different inverse moment and bend this direction.
    EXPECT_LT(glm::length(rb->angularVelocity() - Vec3(1, -2, 0.5f) * kDt), 1e-4f);
}

TEST_F(PhysicsTest, MissingBodiesAreLoggedAndHarmless) {
    LogCapture log;
    GameObject* loose = engine.CreateObject("LooseWheel");
    auto* wheel = loose->AddComponent<WheelCollider>();
    wheel->motorTorque = 500;
    Ground();
    // Several frames, so that a warning repeated on each one would break the count of 1 below.
    Steps(5);
    EXPECT_TRUE(log.contains("'LooseWheel' has no Rigidbody"));
    EXPECT_EQ(log.count("'LooseWheel' has no Rigidbody"), 1);
    EXPECT_FALSE(wheel->isGrounded());
    WheelHit hit;
    EXPECT_FALSE(wheel->GetGroundHit(hit));
    EXPECT_EQ(wheel->attachedRigidbody(), nullptr);
    EXPECT_EQ(RequireRigidbody(loose), nullptr);
    EXPECT_TRUE(log.contains("'LooseWheel' has no Rigidbody"));
    EXPECT_EQ(RequireRigidbody(nullptr), nullptr);
}

// ------------------------------------------------------------------ wheels

struct TestCar {
    GameObject* root;
    Rigidbody* body;
    WheelCollider* wheels[4];  // front left, front right, rear left, rear right
    WheelCollider& fl() { return *wheels[0]; }
    WheelCollider& fr() { return *wheels[1]; }
    WheelCollider& rl() { return *wheels[2]; }
    WheelCollider& rr() { return *wheels[3]; }
    // Signed speed along the car's nose: sideways sliding does not count, and rolling backwards is
    // negative.
    float speed() const { return glm::dot(body->velocity(), root->transform().forward()); }
};

TestCar MakeCar(Engine& engine, Vec3 at) {
    TestCar car{};
    car.root = engine.CreateObject("TestCar");
    car.root->transform().SetPosition(at);
    car.body = car.root->AddComponent<Rigidbody>();
    car.body->mass = 1200;
    car.body->angularDrag = 0.05f;
    auto* box = car.root->AddComponent<BoxCollider>();
    // The box spans 0.4 to 1.0 above the car's origin, which leaves room for the wheels below it.
    // The centre of mass is then set to 0.3, lower than the box, which helps the car stay upright
    // in turns.
    box->center = {0, 0.7f, 0};
    box->size = {1.8f, 0.6f, 4.2f};
    car.body->SetCenterOfMass({0, 0.3f, 0});
    // The order matters: indices 0 and 1 are the front pair and 2 and 3 the rear pair, and both
    // the named accessors and Drive rely on it.
    const Vec3 pos[4] = {{-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}, {-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}};
    for (int i = 0; i < 4; ++i) {
        GameObject* w = engine.CreateObject("Wheel" + std::to_string(i), &car.root->transform());
        w->transform().SetLocalPosition(pos[i]);
        car.wheels[i] = w->AddComponent<WheelCollider>();
    }
    return car;
}

class WheelTest : public PhysicsTest {
protected:
    TestCar car;
    // The base SetUp has to come first, since it adds the physics world. The 150 frames give the
    // suspension 3 s to settle, so a test starts with the car at rest.
    void SetUp() override {
        PhysicsTest::SetUp();
        Ground();
        car = MakeCar(engine, {0, 0.3f, 0});
        Steps(150);
    }
    // Motor torque goes to the rear wheels, steering to the front, and the brake to all four with
    // rearBrake added at the back. Values stay on the wheels until the next call, which overwrites
    // all of them: Drive(0, 1500, 0) also cuts the motor and straightens the wheels.
    void Drive(float torque, float brake, float steer, float rearBrake = 0) {
        for (int i = 0; i < 4; ++i) {
            car.wheels[i]->motorTorque = i >= 2 ? torque : 0;
            car.wheels[i]->brakeTorque = i >= 2 ? brake + rearBrake : brake;
            car.wheels[i]->steerAngle = i < 2 ? steer : 0;
        }
    }
    // Advances the simulation as well as measuring, so some tests call it just to let time pass.
    // Wheels off the ground are skipped, and the result is 0 if none ever touched it.
    float MaxSideSlip(int steps) {
        float worst = 0;
        for (int i = 0; i < steps; ++i) {
            engine.Tick(kDt);
            for (auto* w : car.wheels) {
                WheelHit h;
                if (w->GetGroundHit(h)) worst = std::max(worst, std::fabs(h.sidewaysSlip));
            }
        }
        return worst;
    }
};

TEST_F(WheelTest, RestsAtItsSuspensionHeight) {
    // Each wheel carries a quarter of the weight: (c - 0.5 · 0.3) · 35000 = 1200 · 9.81 / 4.
    const float expected = 0.15f + 1200 * 9.81f / 4 / 35000;
    // A quarter of the weight is 2943 N, which gives 0.15 + 0.084 = 0.234 of compression. The
    // car's origin then rests at 0.35 - 0.234 = 0.116.
    for (auto* w : car.wheels) {
        WheelHit hit;
        ASSERT_TRUE(w->GetGroundHit(hit));
        EXPECT_NEAR(w->compression(), expected, 0.02f);
        EXPECT_NEAR(hit.force, 1200 * 9.81f / 4, 200.0f);
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
        Vec3 p;
        Quat q;
        w->GetWorldPose(p, q);
        EXPECT_NEAR(p.y, w->radius, 1e-3f);  // the visual wheel sits on the ground
    }
    EXPECT_NEAR(car.root->transform().position().y, 0.35f - expected, 0.02f);
    EXPECT_LT(glm::length(car.body->velocity()), 0.02f);
    EXPECT_EQ(car.rl().attachedRigidbody(), car.body);
}

TEST_F(WheelTest, AcceleratesStraightThenBrakesToAStop) {
    Drive(800, 0, 0);
    const float straightSlip = MaxSideSlip(200);  // 4 s
    EXPECT_GT(car.speed(), 10.0f);
    EXPECT_LT(straightSlip, 0.05f);
    EXPECT_NEAR(car.root->transform().position().x, 0.0f, 0.1f);
    WheelHit hit;
    ASSERT_TRUE(car.rl().GetGroundHit(hit));
    EXPECT_GT(hit.forwardSlip, 0.0f);
    EXPECT_GT(car.rl().rpm(), 0.0f);

    // The car must stay stopped, not just pass through zero: brakes that pushed it into reverse
    // would show as a negative speed, which the absolute value catches.
    Drive(0, 1500, 0);
    MaxSideSlip(250);
    EXPECT_LT(std::fabs(car.speed()), 0.1f);
    EXPECT_GT(car.root->transform().position().z, 20.0f);
}

TEST_F(WheelTest, HandbrakeTurnSlidesTheRearOut) {
    Drive(800, 0, 0);
    const float straightSlip = MaxSideSlip(200);
    ASSERT_GT(car.speed(), 12.0f);
    EXPECT_LT(straightSlip, 0.05f);

    // Only the rear wheels brake while the front ones steer by 30 degrees and roll freely, so the
    // rear loses its grip first.
    Drive(0, 0, 30, /*rearBrake=*/6000);
    int run = 0, best = 0;
    for (int i = 0; i < 100; ++i) {
        engine.Tick(kDt);
        WheelHit hit;
        const bool sliding = car.rr().GetGroundHit(hit) && std::fabs(hit.sidewaysSlip) > 0.25f;
        // Looks for an unbroken slide: one frame of grip resets the run. The best run is kept
        // because the slide may be over before the 100 frames are, and 10 frames mean 0.2 s.
        run = sliding ? run + 1 : 0;
        best = std::max(best, run);
    }
    EXPECT_GE(best, 10);
    EXPECT_GT(car.root->transform().up().y, 0.8f);  // still on its wheels
}

TEST_F(WheelTest, DragOf200StopsADrivenCar) {
    Drive(800, 0, 0);
    MaxSideSlip(150);
    ASSERT_GT(car.speed(), 8.0f);
    // By the drag rule each step divides the speed by 1 + 200 · 0.02 = 5, so 8 m/s falls to 0.064
    // in three steps. The motor torque is still applied, so the drag has to hold the car against
    // it.
    car.body->drag = 200;
    Steps(50);
    EXPECT_LT(std::fabs(car.speed()), 0.3f);
}

TEST_F(WheelTest, DisabledWheelsLetTheBodyDrop) {
    for (auto* w : car.wheels) w->SetEnabled(false);
    // The origin drops from about 0.12 to -0.4, which takes roughly a third of a second. The rest
    // of the second lets the box settle.
    Steps(50);
    EXPECT_FALSE(car.fl().isGrounded());
    // Resting on its box now: the box bottom is 0.4 above the object's origin.
    EXPECT_NEAR(car.root->transform().position().y, -0.4f, 0.05f);
}

}  // namespace
