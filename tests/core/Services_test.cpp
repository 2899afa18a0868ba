// Maths, random numbers, the log and fields/operations by name.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Random.h"
#include "platform/core/Registry.h"

using namespace cv;

// Checks the helpers that game code calls directly, each test standing alone and making its own
// Engine when it needs objects. The registry tests work on Dial, whose members are reached through
// SetField, GetField and CallOperation by the names listed at its registration. Values go in as
// JSON, are checked against the member's type and then stored or passed on; a refusal returns
// false, with the reason left in the context's error list or in an optional string.
TEST(MathUtil, RoundingAndAngles) {
    // Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    const struct { float v; int r; } rounds[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {2.4f, 2}, {2.6f, 3}};
    for (auto& c : rounds) EXPECT_EQ(math::RoundToInt(c.v), c.r) << c.v;
    // From 350 to 10 the short way is +20, so halfway is 360; the result is not wrapped back to 0.
    EXPECT_FLOAT_EQ(math::LerpAngle(350, 10, 0.5f), 360);  // the short way round
    EXPECT_FLOAT_EQ(math::MoveTowardsAngle(350, 10, 5), 355);
    // The difference is target minus current, 340, brought into the half-turn range as -20.
    EXPECT_FLOAT_EQ(math::DeltaAngle(10, 350), -20);
    EXPECT_FLOAT_EQ(math::MoveTowards(1, 10, 4), 5);
    EXPECT_FLOAT_EQ(math::MoveTowards(9, 10, 4), 10) << "never overshoots";
    EXPECT_FLOAT_EQ(math::Lerp(0, 10, 1.5f), 10) << "t is clamped";
    EXPECT_TRUE(math::Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(math::Approximately(1.0f, 1.001f));
    // A vector this short has no dependable direction, so the result is zero instead of a blown-up
    // unit vector.
    EXPECT_EQ(math::Normalized(Vec3(0, 0, 5e-6f)), Vec3(0));
}

TEST(MathUtil, EulerAnglesFollowTheGameAxes) {
    // Yaw turns +Z toward +X; pitch tips +Z down; roll tips +X up.
    const Vec3 f = math::Euler(0, 90, 0) * math::kForward;
    EXPECT_NEAR(f.x, 1, 1e-5);
    EXPECT_NEAR(f.z, 0, 1e-5);
    const Vec3 down = math::Euler(90, 0, 0) * math::kForward;
    EXPECT_NEAR(down.y, -1, 1e-5);
    const Vec3 r = math::Euler(0, 0, 90) * math::kRight;
    EXPECT_NEAR(r.y, 1, 1e-5);
    const Vec3 angles[] = {{10, 20, 30}, {350, 5, 0}, {0, 270, 45}, {80, 100, 10}};
    for (const Vec3& e : angles) {
        const Quat q = math::Euler(e);
        // Different angle triples can describe one rotation, so the round trip is compared as
        // quaternions and not angle by angle.
        const Quat back = math::Euler(math::EulerAngles(q));
        // q and -q are the same rotation, so the sign of the dot product is dropped; 1 means the
        // rotations match.
        EXPECT_NEAR(std::fabs(glm::dot(q, back)), 1.0f, 1e-5) << e.x << "," << e.y << "," << e.z;
    }
    const Quat look = math::LookRotation(Vec3(1, 0, 0));
    EXPECT_NEAR(math::EulerAngles(look).y, 90, 1e-3);
}

TEST(MathUtil, ColourEqualityUsesTheEngineTolerance) {
    // A difference of 0.000001 in one channel still counts as equal, while 0.0001 below does not.
    EXPECT_EQ(Color(0, 0, 0, 0), Color(0, 0, 0, 0.000001f));
    EXPECT_NE(Color(0, 0, 0, 0), Color(0, 0, 0, 0.0001f));
    const Color mid = LerpColor(Color(0, 0, 0, 0), Color(1, 1, 1, 1), 0.25f);
    EXPECT_FLOAT_EQ(mid.g, 0.25f);
}

TEST(RandomNumbers, SeededAndWithinRange) {
    Random::InitState(42);
    std::vector<int> first;
    for (int i = 0; i < 20; ++i) first.push_back(Random::Range(0, 5));
    // Seeding again with the same number restarts the sequence, so the next 20 draws must repeat
    // the first 20.
    Random::InitState(42);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Random::Range(0, 5), first[i]);
    bool sawTop = false;
    for (int i = 0; i < 5000; ++i) {
        const int v = Random::Range(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 3) << "the upper bound is exclusive";
        const float f = Random::Range(1.0f, 2.0f);
        // Unlike the integer form, the float form may return its upper bound.
        EXPECT_GE(f, 1.0f);
        EXPECT_LE(f, 2.0f);
        // 2 is the largest value the range -3 to 3 can give. With six possible values and 5000
        // draws, missing it would mean the top is never produced.
        sawTop = sawTop || v == 2;
    }
    EXPECT_TRUE(sawTop);
    // An empty range returns its bound instead of failing.
    EXPECT_EQ(Random::Range(4, 4), 4);
}

namespace {
struct Panels {
    Ref<GameObject> pause;
    std::vector<int> counts;
};
// Registering the record lets a component field of this type be set from a nested JSON object,
// with errors that name the inner field.
REGISTER_RECORD(Panels, FIELDS(pause, counts))

enum class Mode { A, B, C };

struct Dial : Component {
    int level = 1;
    float speed = 0;
    bool on = false;
    std::string label;
    Mode mode = Mode::A;
    Vec3 offset{0};
    Color tint = Color::White();
    Panels panels;
    std::string lastCall;
    void Reset() { lastCall = "Reset"; }
    void SetLevel(int v) { level = v; lastCall = "SetLevel"; }
    void Name(std::string s) { label = s; }
    void Toggle(bool v) { on = v; }
    Task Later() { lastCall = "Later"; co_return; }
};
}  // namespace

// lastCall is left out of the fields, as it only serves the tests as a trace of which operation
// ran.
REGISTER_COMPONENT(Dial, FIELDS(level, speed, on, label, mode, offset, tint, panels),
                   OPERATIONS(Reset, SetLevel, Name, Toggle, Later));

TEST(Registry, FieldsByNameWithErrorsThatSayWhere) {
    Engine engine;
    GameObject* pause = engine.CreateObject("PausePanel");
    auto* d = engine.CreateObject("Dial")->AddComponent<Dial>();
    FieldContext ctx;
    // Turns a JSON value into an object. Returning null is how an unknown name is reported, and
    // SetField then fails with "unknown object".
    ctx.resolveObject = [&](const Json& j) { return j == "PausePanel" ? pause : nullptr; };
    EXPECT_TRUE(SetField(*d, "level", 3, ctx));
    EXPECT_TRUE(SetField(*d, "speed", 2.5, ctx));
    EXPECT_TRUE(SetField(*d, "mode", 2, ctx));
    EXPECT_TRUE(SetField(*d, "offset", Json::array({1, 2, 3}), ctx));
    // Three numbers are enough for a colour; alpha is then 1.
    EXPECT_TRUE(SetField(*d, "tint", Json::array({1, 0, 0}), ctx));
    EXPECT_TRUE(SetField(*d, "panels", Json{{"pause", "PausePanel"}, {"counts", {4, 5}}}, ctx));
    EXPECT_TRUE(ctx.errors.empty());
    EXPECT_EQ(d->level, 3);
    EXPECT_EQ(d->mode, Mode::C);
    EXPECT_EQ(d->offset, Vec3(1, 2, 3));
    EXPECT_EQ(d->tint, Color(1, 0, 0, 1));
    EXPECT_EQ(d->panels.pause.get(), pause);
    EXPECT_EQ(d->panels.counts, (std::vector<int>{4, 5}));
    // An object reference is written back as the object's name, so the value read equals the one
    // that was set.
    EXPECT_EQ(*GetField(*d, "panels"), (Json{{"pause", "PausePanel"}, {"counts", {4, 5}}}));

    // The large numbers are chosen to look valid if converted carelessly: 4294967297 is 2^32 + 1
    // and would wrap to 1 in 32 bits, and 2^40 would wrap to 0, which is Mode::A. 3e9 exceeds the
    // largest int, and 1e39 the largest float.
    const struct { const char* field; Json value; const char* message; } bad[] = {
        {"level", "three", "expected an integer"},
        {"level", 2.5, "expected an integer"},
        {"offset", Json::array({1, 2}), "3-vector"},
        {"panels", Json{{"pause", "Nowhere"}}, ".pause: unknown object"},
        {"panels", Json{{"counts", {1, "x"}}}, ".counts[1]: expected an integer"},
        {"panels", Json{{"colour", 1}}, ".colour: unknown field"},
        {"nosuch", 1, "no field 'nosuch'"},
        // Out of range: checked before any conversion, which would be undefined or wrap.
        {"level", 4294967297LL, "integer out of range"},
        {"level", 3e9, "integer out of range"},
        {"speed", 1e39, "number out of range"},
        {"offset", Json::array({1, 1e39, 3}), "element 1 is not a number in range"},
        {"mode", 1LL << 40, "expected an enumeration value"},
    };
    for (auto& b : bad) {
        // Each case works on its own copy of the context, so one case's error cannot be counted in
        // the next.
        FieldContext c2 = ctx;
        c2.errors.clear();
        c2.path = "objects[0].fields";
        EXPECT_FALSE(SetField(*d, b.field, b.value, c2)) << b.field;
        ASSERT_EQ(c2.errors.size(), 1u) << b.field;
        EXPECT_NE(c2.errors[0].find(b.message), std::string::npos) << c2.errors[0];
    }
}

TEST(Registry, OperationsByNameWithArguments) {
    Engine engine;
    auto* d = engine.CreateObject("Dial")->AddComponent<Dial>();
    std::string why;
    // A null argument stands for no argument.
    EXPECT_TRUE(CallOperation(*d, "Reset", nullptr));
    EXPECT_EQ(d->lastCall, "Reset");
    EXPECT_TRUE(CallOperation(*d, "SetLevel", 9));
    EXPECT_EQ(d->level, 9);
    EXPECT_TRUE(CallOperation(*d, "Name", "Blue"));
    EXPECT_EQ(d->label, "Blue");
    EXPECT_TRUE(CallOperation(*d, "Toggle", true));
    EXPECT_TRUE(d->on);
    EXPECT_TRUE(CallOperation(*d, "Later", nullptr));
    EXPECT_EQ(d->lastCall, "Later") << "a task operation is started on the component";
    // Reset takes nothing, so being handed a value is refused, not ignored.
    EXPECT_FALSE(CallOperation(*d, "Reset", 3, &why));
    EXPECT_FALSE(CallOperation(*d, "SetLevel", 4294967297LL, &why)) << "a whole number that does not fit an int";
    EXPECT_FALSE(CallOperation(*d, "SetLevel", 2.5, &why));
    // Still 9, so neither refused call reached SetLevel, not even with a wrapped or truncated
    // number.
    EXPECT_EQ(d->level, 9);
    EXPECT_FALSE(CallOperation(*d, "Missing", nullptr, &why));
    EXPECT_NE(why.find("no operation 'Missing'"), std::string::npos);
    EXPECT_EQ(engine.FindComponentByClass("Dial"), d);
}

TEST(EngineLog, CaptureSeesEntriesWithTheirContext) {
    Engine engine;
    GameObject* go = engine.CreateObject("Car");
    // Created before the messages are logged, so that both are captured.
    LogCapture log;
    Log::Warning("Fuel is low", go);
    Log::Error("Something else");
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0].context, "Car");
    EXPECT_EQ(log.entries()[0].level, LogLevel::Warning);
    EXPECT_EQ(log.count("Fuel"), 1);
}

TEST(References, TransformReferencesFollowTheirObject) {
    struct Follower : Component {
        Ref<Transform> target;
    };
    Registry::Add([] {
        ClassInfo ci;
        ci.name = "Follower";
        ci.type = typeid(Follower);
        ci.clone = [](const Component& c) { return std::make_unique<Follower>(static_cast<const Follower&>(c)); };
        RecordBuilder<Follower> b(ci);
        b.field("target", &Follower::target);
        return ci;
    }());
    Engine engine;
    GameObject* tmpl = engine.CreateTemplate("Rig");
    GameObject* wheel = engine.CreateTemplate("Wheel", &tmpl->transform());
    // The target lies inside the template's own tree, so the copy's reference must lead to the
    // copied wheel.
    tmpl->AddComponent<Follower>()->target = &wheel->transform();
    GameObject* copy = Instantiate(tmpl);
    Transform* copied = copy->GetComponent<Follower>()->target.get();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->gameObject()->transform().parent(), &copy->transform()) << "points into the copy";
    FieldContext ctx;
    // This resolver ignores the name it is given and returns the copy, so the test covers turning
    // an object into its Transform, not looking it up.
    ctx.resolveObject = [&](const Json&) { return copy; };
    auto* f = copy->GetComponent<Follower>();
    EXPECT_TRUE(SetField(*f, "target", "Rig(Clone)", ctx));
    EXPECT_EQ(f->target.get(), &copy->transform());
    EXPECT_EQ(*GetField(*f, "target"), "Rig(Clone)");
    // The target was moved to the copy's root above, so removing the copied wheel does not affect
    // it. The pointer copied must not be used after this.
    engine.DestroyImmediate(copied->gameObject());
    f->target = &copy->transform();
    GameObject* other = engine.CreateObject("Other");
    Ref<Transform> t = &other->transform();
    Destroy(other);
    // Destroy takes effect at the end of a frame, so the reference can read absent only after this
    // Tick.
    engine.Tick(0.02f);
    EXPECT_FALSE(t) << "reads absent once its object is gone";
}
