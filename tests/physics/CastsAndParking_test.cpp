// Casts that cut the ray short at every hit find what Bullet's own world
// casts find, in a crowded scene of turned boxes, balls, a bumpy ground, a
// body of two boxes and triggers; and kinematic bodies without collisions
// leave Bullet's world until they need it, coming back where their
// transform went with what changed on them meanwhile.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/physics/CastGeometry.h"
#include "platform/physics/PhysicsWorld.h"

using namespace cv;

namespace {

constexpr float kDt = 0.02f;

class Casts : public ::testing::Test {
protected:
    Engine engine;
    PhysicsWorld* world = nullptr;
    std::mt19937 rng{21};
    std::uniform_real_distribution<float> u{-1, 1};

    void SetUp() override { world = engine.AddModule(std::make_unique<PhysicsWorld>()); }
    void TearDown() override { Physics::earlyOutCasts = true; }

    GameObject* Box(const std::string& name, Vec3 pos, Vec3 size) {
        GameObject* go = engine.CreateObject(name);
        go->transform().SetPosition(pos);
        go->AddComponent<BoxCollider>()->size = size;
        return go;
    }

    void Crowd() {
        for (int i = 0; i < 60; ++i) {
            GameObject* b = Box("Box" + std::to_string(i), {u(rng) * 40, u(rng) * 6 + 6, u(rng) * 40},
                                {1 + 4 * std::fabs(u(rng)), 1 + 3 * std::fabs(u(rng)), 1 + 4 * std::fabs(u(rng))});
            b->transform().SetRotation(math::Euler(u(rng) * 40, u(rng) * 180, u(rng) * 40));
        }
        for (int i = 0; i < 20; ++i) {
            GameObject* s = engine.CreateObject("Ball" + std::to_string(i));
            s->transform().SetPosition({u(rng) * 40, u(rng) * 6 + 6, u(rng) * 40});
            s->AddComponent<SphereCollider>()->radius = 0.5f + 2 * std::fabs(u(rng));
        }
        std::vector<Vec3> v;
        std::vector<int> t;
        for (int z = 0; z <= 20; ++z)
            for (int x = 0; x <= 20; ++x) v.emplace_back(x * 5.0f - 50, std::sin(x * 1.1f) * std::cos(z * 0.6f), z * 5.0f - 50);
        for (int z = 0; z < 20; ++z)
            for (int x = 0; x < 20; ++x) {
                const int a = z * 21 + x, c = a + 21;
                t.insert(t.end(), {a, c, c + 1, a, c + 1, a + 1});
            }
        engine.CreateObject("Ground")->AddComponent<MeshCollider>()->SetMesh(v, t);
        // A kinematic car of two boxes: Bullet's compound answers for it.
        GameObject* car = engine.CreateObject("Car");
        car->transform().SetPosition({3, 2, -4});
        car->transform().SetRotation(math::Euler(0, 30, 0));
        car->AddComponent<Rigidbody>()->isKinematic = true;
        for (int i = 0; i < 2; ++i) {
            GameObject* part = engine.CreateObject(i ? "Cabin" : "Chassis", &car->transform());
            part->transform().SetLocalPosition({0, i * 1.0f, i * -0.5f});
            part->AddComponent<BoxCollider>()->size = i ? Vec3(1.6f, 0.8f, 2) : Vec3(1.8f, 0.6f, 4.2f);
        }
        GameObject* zone = Box("Zone", {0, 3, 0}, {10, 4, 10});
        zone->GetComponent<BoxCollider>()->isTrigger = true;
        engine.RunFrames(2, kDt);
    }

    struct Cast {
        Vec3 origin, dir;
        float radius;
    };
    std::vector<Cast> RandomCasts(int n) {
        std::vector<Cast> out;
        for (int i = 0; i < n; ++i)
            out.push_back({{u(rng) * 45, 1.5f + std::fabs(u(rng)) * 14, u(rng) * 45}, {u(rng), u(rng) - 0.35f, u(rng)}, 0.2f + std::fabs(u(rng))});
        return out;
    }
};

// What Bullet's own world cast says, triggers left out as ours leave them out.
struct BulletRay : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return !(co->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) && ClosestRayResultCallback::needsCollision(proxy);
    }
};
struct BulletSweep : btCollisionWorld::ClosestConvexResultCallback {
    using ClosestConvexResultCallback::ClosestConvexResultCallback;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
        return !(co->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) && ClosestConvexResultCallback::needsCollision(proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;  // starts inside: ours ignore it too
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
    }
};

}  // namespace

TEST_F(Casts, EarlyOutRaysAgreeWithBulletsWorldRayTest) {
    Crowd();
    btCollisionWorld& bw = world->bulletWorld();
    int hits = 0, misses = 0, grazes = 0;
    for (const Cast& c : RandomCasts(600)) {
        const Vec3 d = glm::normalize(c.dir);
        const btVector3 from(c.origin.x, c.origin.y, c.origin.z), to = from + btVector3(d.x, d.y, d.z) * 80.0f;
        BulletRay ref(from, to);
        ref.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
        bw.rayTest(from, to, ref);
        RaycastHit ours, old;
        const bool a = Physics::Raycast(c.origin, c.dir, ours, 80.0f, Physics::kAllLayers);
        Physics::earlyOutCasts = false;
        const bool b = Physics::Raycast(c.origin, c.dir, old, 80.0f, Physics::kAllLayers);
        Physics::earlyOutCasts = true;
        // A ray that starts inside a box or ball does not hit it, where Bullet's
        // meets its far side (a normal along the ray) or stops at once.
        const Vec3 refNormal(ref.m_hitNormalWorld.x(), ref.m_hitNormalWorld.y(), ref.m_hitNormalWorld.z());
        if (ref.hasHit() && (ref.m_closestHitFraction < 1e-4f || glm::dot(refNormal, d) > 0)) continue;
        // Bullet's own box and ball ray test stops within a tolerance: near an
        // edge it may meet a box that the ray passes by. The exact geometry
        // decides those.
        const btCollisionShape* shape = ref.hasHit() ? ref.m_collisionObject->getCollisionShape() : nullptr;
        if (shape && physics_detail::HasExactRay(*shape)) {
            physics_detail::ShapeHit h;
            if (!physics_detail::RayEntry(*shape, ref.m_collisionObject->getWorldTransform(), from, btVector3(d.x, d.y, d.z), h)) {
                ++grazes;
                continue;
            }
        }
        ASSERT_EQ(a, ref.hasHit()) << c.origin.x << " " << c.origin.y << " " << c.origin.z;
        ASSERT_EQ(a, b);
        if (!a) {
            ++misses;
            continue;
        }
        ++hits;
        EXPECT_NEAR(ours.distance, ref.m_closestHitFraction * 80.0f, 0.03f);
        EXPECT_EQ(ours.collider, old.collider);
        EXPECT_NEAR(ours.distance, old.distance, 1e-4f);
        EXPECT_NEAR(glm::dot(ours.normal, glm::normalize(refNormal)), 1.0f, 0.02f);
    }
    EXPECT_GT(hits, 250);
    EXPECT_GT(misses, 10);
    EXPECT_LE(grazes, 4);
}

TEST_F(Casts, EarlyOutSphereSweepsAgreeWithBulletsWorldSweep) {
    Crowd();
    btCollisionWorld& bw = world->bulletWorld();
    int hits = 0, grazes = 0, compared = 0;
    for (const Cast& c : RandomCasts(400)) {
        const Vec3 d = glm::normalize(c.dir);
        btSphereShape sphere(c.radius);
        const btTransform from(btQuaternion::getIdentity(), btVector3(c.origin.x, c.origin.y, c.origin.z));
        const btTransform to(btQuaternion::getIdentity(), from.getOrigin() + btVector3(d.x, d.y, d.z) * 60.0f);
        BulletSweep ref(from.getOrigin(), to.getOrigin());
        bw.convexSweepTest(&sphere, from, to, ref, 0.0f);
        RaycastHit ours;
        const bool a = Physics::SphereCast(c.origin, c.radius, c.dir, ours, 60.0f, Physics::kAllLayers);
        ++compared;
        if (a != ref.hasHit()) {
            // Bullet stops within a tolerance of the touch: a graze may be seen by one only.
            const Vec3 n = a ? ours.normal
                             : glm::normalize(Vec3(ref.m_hitNormalWorld.x(), ref.m_hitNormalWorld.y(), ref.m_hitNormalWorld.z()));
            EXPECT_LT(std::fabs(glm::dot(d, n)), 0.25f);
            ++grazes;
            continue;
        }
        if (!a) continue;
        ++hits;
        // Bullet's general cast stops within a tolerance that grows with the shapes.
        EXPECT_NEAR(ours.distance, ref.m_closestHitFraction * 60.0f, 0.1f);
        EXPECT_LT(glm::length(ours.point - Vec3(ref.m_hitPointWorld.x(), ref.m_hitPointWorld.y(), ref.m_hitPointWorld.z())), 0.15f);
    }
    EXPECT_EQ(compared, 400);
    EXPECT_GT(hits, 200);
    EXPECT_LE(grazes, 6);
}

TEST_F(Casts, KinematicBodiesWithoutCollisionsAreParkedUntilNeeded) {
    Box("Ground", {0, -0.5f, 0}, {200, 1, 200});
    GameObject* car = engine.CreateObject("Car");
    car->transform().SetPosition({0, 1, 10});
    auto* body = car->AddComponent<Rigidbody>();
    body->isKinematic = true;
    auto* box = car->AddComponent<BoxCollider>();
    box->size = {2, 2, 4};
    engine.RunFrames(2, kDt);
    const int objects = world->bulletWorld().getNumCollisionObjects();
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 1, 0}, {0, 0, 1}, hit, 50));
    EXPECT_EQ(hit.gameObject(), car);

    body->detectCollisions = false;
    engine.RunFrames(1, kDt);
    EXPECT_EQ(world->parkedBodyCount(), 1);
    EXPECT_EQ(world->bulletWorld().getNumCollisionObjects(), objects - 1);
    EXPECT_FALSE(Physics::Raycast({0, 1, 0}, {0, 0, 1}, hit, 50));
    EXPECT_EQ(body->velocity(), Vec3(0));

    // Moved and reshaped while away: it comes back where it went, as it is now.
    body->SetPosition({0, -10000, 0});
    engine.RunFrames(5, kDt);
    body->SetPosition({0, 1, 20});
    box->size = {2, 2, 8};
    car->transform().SetLocalScale({1, 1, 0.5f});
    engine.RunFrames(3, kDt);
    EXPECT_EQ(world->parkedBodyCount(), 1);
    body->detectCollisions = true;
    engine.RunFrames(1, kDt);
    EXPECT_EQ(world->parkedBodyCount(), 0);
    EXPECT_EQ(world->bulletWorld().getNumCollisionObjects(), objects);
    ASSERT_TRUE(Physics::Raycast({0, 1, 0}, {0, 0, 1}, hit, 50));
    EXPECT_EQ(hit.gameObject(), car);
    EXPECT_NEAR(hit.distance, 18.0f, 0.01f);  // 8 long at half scale: its face at 20 - 2

    // Back to a body with physics: it falls and lands on the ground.
    body->isKinematic = false;
    engine.RunFrames(100, kDt);
    EXPECT_NEAR(car->transform().position().y, 1.0f, 0.1f);
    // A dynamic body whose collisions are off stays in the world: it still moves.
    body->detectCollisions = false;
    engine.RunFrames(1, kDt);
    EXPECT_EQ(world->parkedBodyCount(), 0);
}

TEST_F(Casts, AColliderRebuildsWhenItsScaleChangesFromAbove) {
    GameObject* root = engine.CreateObject("Root");
    GameObject* wall = Box("Wall", {0, 0, 10}, {2, 2, 2});
    wall->transform().SetParent(&root->transform());
    engine.RunFrames(1, kDt);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 50));
    EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
    root->transform().SetLocalScale(Vec3(2));  // the wall now 4 across, at z = 20
    engine.RunFrames(1, kDt);
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 50));
    EXPECT_NEAR(hit.distance, 18.0f, 1e-3f);
}
