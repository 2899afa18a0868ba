// The exact cast geometry on its own: one Bullet shape at a pose, a ray or a
// moving sphere, against answers worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <btBulletCollisionCommon.h>

#include "platform/physics/CastGeometry.h"

using namespace cv::physics_detail;

namespace {

// Every case is set up in the shape's own space and run through this pose,
// so the expected answers move with it.
const btTransform kPose(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(10, 2, -4));

struct Expect {
    bool hit = false;
    float t = 0;
    btVector3 point{0, 0, 0}, normal{0, 0, 0};  // shape space
};
const Expect kMiss{};

void Check(const ShapeHit& got, bool hit, const Expect& e) {
    ASSERT_EQ(hit, e.hit);
    if (!hit) return;
    EXPECT_NEAR(got.t, e.t, 1e-4f);
    EXPECT_LT((got.point - kPose * e.point).length(), 1e-4f);
    EXPECT_LT((got.normal - kPose.getBasis() * e.normal).length(), 1e-4f);
}

struct SweepCase {
    const char* what;
    btVector3 from, dir;  // shape space; dir of unit length
    float radius, maxT;
    Expect expect;
};

void RunSweeps(const btCollisionShape& shape, const SweepCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const SweepCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ShapeHit hit;
        hit.t = c.maxT;
        const bool got = SweepSphere(shape, kPose, kPose * c.from, kPose.getBasis() * c.dir, c.radius, hit);
        Check(hit, got, c.expect);
    }
}

TEST(CastGeometry, RaysEnterBoxesAndSpheresExactly) {
    const btBoxShape box(btVector3(1, 2, 3));
    const btSphereShape ball(1.5f);
    const btCapsuleShape capsule(1, 2);
    struct Case {
        const char* what;
        const btCollisionShape* shape;
        btVector3 from, dir;
        Expect expect;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"box face head on", &box, {6, 0, 0}, {-1, 0, 0}, {true, 5, {1, 0, 0}, {1, 0, 0}}},
        {"box face at a slant", &box, {0, -4, -8}, {0, s, s}, {true, 5 / s, {0, 1, -3}, {0, 0, -1}}},
        {"box missed", &box, {6, 2.5f, 0}, {-1, 0, 0}, kMiss},
        {"box behind the ray", &box, {6, 0, 0}, {1, 0, 0}, kMiss},
        {"box from inside", &box, {0.5f, 0, 0}, {1, 0, 0}, kMiss},
        {"sphere head on", &ball, {0, 0, -4}, {0, 0, 1}, {true, 2.5f, {0, 0, -1.5f}, {0, 0, -1}}},
        {"sphere off centre", &ball, {0.9f, 5, 0}, {0, -1, 0}, {true, 5 - 1.2f, {0.9f, 1.2f, 0}, {0.6f, 0.8f, 0}}},
        {"sphere from inside", &ball, {0, 0, 0}, {0, 0, 1}, kMiss},
        {"another kind of shape", &capsule, {6, 0, 0}, {-1, 0, 0}, kMiss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShapeHit hit;
        const bool got = RayEntry(*c.shape, kPose, kPose * c.from, kPose.getBasis() * c.dir, hit);
        Check(hit, got, c.expect);
    }
    EXPECT_TRUE(HasExactRay(box) && HasExactRay(ball));
    EXPECT_FALSE(HasExactRay(capsule) || HasExactSweep(capsule));

    EXPECT_TRUE(ContainsPoint(box, kPose, kPose * btVector3(0.9f, -1.9f, 2.9f)));
    EXPECT_FALSE(ContainsPoint(box, kPose, kPose * btVector3(1.1f, 0, 0)));
    EXPECT_TRUE(ContainsPoint(ball, kPose, kPose * btVector3(1, 1, 0)));
    EXPECT_FALSE(ContainsPoint(ball, kPose, kPose * btVector3(1.1f, 1.1f, 0)));
    EXPECT_FALSE(ContainsPoint(capsule, kPose, kPose.getOrigin()));
}

TEST(CastGeometry, SpheresSweptAgainstABoxTouchFacesEdgesAndCorners) {
    const btBoxShape box(btVector3(1, 1, 1));
    // Along -X at 0.3 above the top face, a ball of 0.5 meets the top edge
    // when (x - 1)² + 0.3² = 0.5², and with 0.3 to the side too, the corner
    // when (x - 1)² + 2 · 0.3² = 0.5².
    const float edgeX = 1.4f, cornerX = 1 + std::sqrt(0.07f);
    const SweepCase cases[] = {
        {"face", {5, 0, 0}, {-1, 0, 0}, 0.5f, 100, {true, 3.5f, {1, 0, 0}, {1, 0, 0}}},
        {"edge", {5, 1.3f, 0}, {-1, 0, 0}, 0.5f, 100, {true, 5 - edgeX, {1, 1, 0}, {0.8f, 0.6f, 0}}},
        {"corner", {5, 1.3f, 1.3f}, {-1, 0, 0}, 0.5f, 100,
         {true, 5 - cornerX, {1, 1, 1}, btVector3(cornerX - 1, 0.3f, 0.3f) / 0.5f}},
        {"passes over", {5, 1.6f, 0}, {-1, 0, 0}, 0.5f, 100, kMiss},
        {"stops short", {5, 0, 0}, {-1, 0, 0}, 0.5f, 3.4f, kMiss},
        {"starts touching", {1.4f, 0, 0}, {1, 0, 0}, 0.5f, 100, kMiss},
    };
    RunSweeps(box, cases, std::size(cases));
}

TEST(CastGeometry, SpheresSweptAgainstBallsAndMeshes) {
    const btSphereShape ball(1);
    const SweepCase ballCases[] = {
        {"head on", {0, 0, 6}, {0, 0, -1}, 0.5f, 100, {true, 4.5f, {0, 0, 1}, {0, 0, 1}}},
        {"grazing miss", {1.6f, 0, 6}, {0, 0, -1}, 0.5f, 100, kMiss},
    };
    RunSweeps(ball, ballCases, std::size(ballCases));

    // A 10 m square of two triangles at y = 0, front face up.
    btTriangleMesh tris;
    tris.addTriangle({0, 0, 0}, {0, 0, 10}, {10, 0, 10});
    tris.addTriangle({0, 0, 0}, {10, 0, 10}, {10, 0, 0});
    const btBvhTriangleMeshShape mesh(&tris, true);
    const SweepCase meshCases[] = {
        {"face from above", {5, 5, 5}, {0, -1, 0}, 0.5f, 100, {true, 4.5f, {5, 0, 5}, {0, 1, 0}}},
        {"face from below", {5, -5, 5}, {0, 1, 0}, 0.5f, 100, {true, 4.5f, {5, 0, 5}, {0, -1, 0}}},
        {"outer edge", {15, 0.3f, 5}, {-1, 0, 0}, 0.5f, 100, {true, 4.6f, {10, 0, 5}, {0.8f, 0.6f, 0}}},
        {"beside the mesh", {15, 5, 5}, {0, -1, 0}, 0.5f, 100, kMiss},
        {"starts touching", {5, 0.3f, 5}, {0, 1, 0}, 0.5f, 100, kMiss},
    };
    RunSweeps(mesh, meshCases, std::size(meshCases));
}

}  // namespace
