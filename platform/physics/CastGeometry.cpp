/*
 * Casts rays and moving spheres against single Bullet shapes by direct formulas, and tests whether
 * a point lies inside one. The public functions bring the query into the shape's own space, choose
 * a helper by shape type, and the two casts give point and normal back in world space. The sweeps
 * build on each other: point, then segment, then box and triangle. Directions must have unit
 * length, as the formulas take t for a distance. For a sweep hit.t is also an input, the farthest
 * distance that still counts.
 */
#include "platform/physics/CastGeometry.h"

#include <algorithm>
#include <cmath>

#include <btBulletCollisionCommon.h>

#include "platform/physics/BulletConvert.h"

namespace cv::physics_detail {

namespace {

// Each sweep below works in the shape's own space: a sphere of radius r
// moving from o along the unit direction d, its first touch at a distance t
// in [0, hit.t].

// First t >= 0 at which the moving centre comes within r of point c.
bool sweepToPoint(const btVector3& o, const btVector3& d, float r, const btVector3& c, float& t) {
    // Solves |m + t d| = r, which for unit d is t² + 2bt + k = 0, and takes the smaller root. With
    // the point 5 ahead and r = 1: b = -5, k = 24, disc = 1, so t = 4.
    const btVector3 m = o - c;
    const float b = m.dot(d), k = m.dot(m) - r * r;
    if (k <= 0) return false;  // already touching
    const float disc = b * b - k;
    // b > 0 means the centre moves away from the point; a negative disc means it passes at more
    // than r.
    if (b > 0 || disc < 0) return false;
    t = -b - std::sqrt(disc);
    return t >= 0;
}

// First t at which the centre comes within r of segment a-b.
bool sweepToSegment(const btVector3& o, const btVector3& d, float r, const btVector3& a, const btVector3& b, float& t) {
    bool any = false;
    float best = 1e30f, tt;
    const btVector3 seg = b - a, m = o - a;
    const float dd = seg.dot(seg), md = m.dot(seg), nd = d.dot(seg);
    // Touch with the endless cylinder around the line: qa t² + 2 qb t + qc = 0, scaled by dd to
    // avoid a division. For a segment from 0 to (0,0,2), o = (-5,0,1), d = +x and r = 1, qa = 4,
    // qb = -20, qc = 96, disc = 16 and tt = 4.
    const float qa = dd - nd * nd, qb = dd * m.dot(d) - nd * md, qc = dd * (m.dot(m) - r * r) - md * md;
    // Leaves out a segment without length, a sweep parallel to it (qa near 0) and a start within
    // the cylinder (qc not positive).
    if (dd > 1e-12f && qa > 1e-9f && qc > 0) {
        const float disc = qb * qb - qa * qc;
        if (disc >= 0) {
            tt = (-qb - std::sqrt(disc)) / qa;
            // Where along the segment the touch lies, 0 at a and 1 at b; outside that range it is
            // on the cylinder but past an end.
            const float sp = (md + tt * nd) / dd;
            if (tt >= 0 && sp >= 0 && sp <= 1) {
                best = tt;
                any = true;
            }
        }
    }
    // The ends count as points of their own, which rounds the cylinder off into a capsule.
    if (sweepToPoint(o, d, r, a, tt) && tt < best) { best = tt; any = true; }
    if (sweepToPoint(o, d, r, b, tt) && tt < best) { best = tt; any = true; }
    if (any) t = best;
    return any;
}

// Clamps each axis: for h = (1,1,1), (3, 0.5, -2) becomes (1, 0.5, -1). A point inside the box is
// its own nearest point, so its distance is 0.
btVector3 closestOnBox(const btVector3& p, const btVector3& h) {
    return btVector3(std::clamp(p.x(), -h.x(), h.x()), std::clamp(p.y(), -h.y(), h.y()), std::clamp(p.z(), -h.z(), h.z()));
}

// Box of half extents h at the origin.
bool sweepSphereBox(const btVector3& o, const btVector3& d, float r, const btVector3& h, ShapeHit& hit) {
    // A sphere that starts touching or inside the box gives no hit.
    if ((o - closestOnBox(o, h)).length2() <= r * r) return false;
    // Entry into the box grown by r; exact on faces, corrected near edges and
    // corners, where the grown box is rounded.
    const btVector3 e = h + btVector3(r, r, r);
    // Starting t1 at hit.t rejects a box entered only beyond the allowed distance. For h = 1 and r
    // = 0.5 on each axis, a sphere from x = -5 along +x enters at t0 = 3.5.
    float t0 = 0, t1 = hit.t;
    for (int k = 0; k < 3; ++k) {
        // Parallel to this pair of faces: no division by nearly zero, just a test that the start
        // lies between them.
        if (std::fabs(d[k]) < 1e-9f) {
            if (o[k] < -e[k] || o[k] > e[k]) return false;
            continue;
        }
        float a = (-e[k] - o[k]) / d[k], b = (e[k] - o[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    if (t0 > t1) return false;
    const btVector3 p = o + d * t0;
    int outside = 0, corner[3];
    for (int k = 0; k < 3; ++k) {
        // Per axis, the side on which the centre lies beyond the true box. With h = 1, (-1.2, 1.3,
        // 0) gives -1, 1, 0: two axes outside, so the edge along z. Three outside mean a corner,
        // where three edges are tried; one means a flat face, and t0 stands.
        corner[k] = p[k] < -h[k] ? -1 : (p[k] > h[k] ? 1 : 0);
        outside += corner[k] != 0;
    }
    float t = t0;
    if (outside >= 2) {
        // Edge or corner region: the nearest of the edges around it.
        bool any = false;
        float best = 1e30f;
        for (int axis = 0; axis < 3; ++axis) {
            if (outside == 2 && corner[axis] != 0) continue;  // the edge runs along the free axis
            btVector3 a, b;
            for (int k = 0; k < 3; ++k) {
                const float c = corner[k] == 0 ? 0.0f : corner[k] * h[k];
                a[k] = b[k] = c;
            }
            a[axis] = -h[axis];
            b[axis] = h[axis];
            float tt;
            if (sweepToSegment(o, d, r, a, b, tt) && tt < best) { best = tt; any = true; }
        }
        // Without a touch there, t0 only met the square corner of the grown box, which counts as a
        // miss.
        if (!any || best > hit.t) return false;
        t = best;
    }
    const btVector3 c = o + d * t;
    hit.t = t;
    hit.point = closestOnBox(c, h);
    hit.normal = (c - hit.point).normalized();
    return true;
}

// Triangle a, b, c (either side).
bool sweepSphereTriangle(const btVector3& o, const btVector3& d, float r, const btVector3& a, const btVector3& b,
                         const btVector3& c, ShapeHit& hit) {
    btVector3 n = (b - a).cross(c - a);
    const float len = n.length();
    // The cross product's length is twice the area; a triangle shrunk to a line has no usable
    // normal.
    if (len < 1e-12f) return false;
    n /= len;
    auto inside = [&](const btVector3& q) {
        return (b - a).cross(q - a).dot(n) >= 0 && (c - b).cross(q - b).dot(n) >= 0 && (a - c).cross(q - c).dot(n) >= 0;
    };
    float dist = n.dot(o - a);
    if (dist < 0) {  // the side the sphere comes from
        n = -n;
        dist = -dist;
    }
    if (dist <= r && inside(o - n * dist)) return false;  // already touching the face
    bool any = false;
    float best = hit.t;
    const float toward = -n.dot(d);
    if (dist > r && toward > 1e-9f) {
        // The gap dist - r closes at the rate `toward`: a centre 3 from the plane with r = 1 and
        // toward = 0.5 gets there at t = 4.
        const float t = (dist - r) / toward;
        if (t <= best && inside(o + d * t - n * (dist - toward * t))) {
            best = t;
            any = true;
        }
    }
    // A face touch cannot come later than an edge touch, as the edges lie in the same plane, so
    // they are only tried without one.
    if (!any) {
        float t;
        const btVector3* v[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k)
            if (sweepToSegment(o, d, r, *v[k], *v[(k + 1) % 3], t) && t <= best) {
                best = t;
                any = true;
            }
    }
    if (!any) return false;
    const btVector3 centre = o + d * best;
    // The touched point: the centre's foot on the plane when it falls in the
    // triangle, else the nearest point of the nearest edge.
    btVector3 q = centre - n * n.dot(centre - a);
    if (!inside(q)) {
        float bestD = 1e30f;
        const btVector3* v[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            const btVector3 e0 = *v[k], e1 = *v[(k + 1) % 3], e = e1 - e0;
            // Share of the edge at which its nearest point to the centre lies, held to the ends.
            // The lower bound on the divisor prevents a division by zero.
            const float s = std::clamp((centre - e0).dot(e) / std::max(e.length2(), 1e-12f), 0.0f, 1.0f);
            const btVector3 cand = e0 + e * s;
            if ((centre - cand).length2() < bestD) {
                bestD = (centre - cand).length2();
                q = cand;
            }
        }
    }
    hit.t = best;
    hit.point = q;
    // With the centre practically on the touched point there is no direction between them, so the
    // plane's normal is used.
    hit.normal = (centre - q).length2() > 1e-12f ? (centre - q).normalized() : n;
    return true;
}

// Gathers the nearest touch over the triangles Bullet hands in. The caller fills o, d, r and hit;
// hit.t starts as the farthest distance allowed.
struct SphereTriangles : btTriangleCallback {
    btVector3 o, d;
    float r;
    ShapeHit hit;
    bool any = false;
    void processTriangle(btVector3* tri, int, int) override {
        // Each test starts from the best hit so far, so a farther triangle is turned down inside
        // the sweep.
        ShapeHit h = hit;
        if (sweepSphereTriangle(o, d, r, tri[0], tri[1], tri[2], h) && h.t <= hit.t) {
            hit = h;
            any = true;
        }
    }
};

// Where a ray from o along d enters a box of half extents h at the origin:
// the distance, the face's axis and its sign. False when it misses or starts
// inside.
bool boxEntry(const btVector3& o, const btVector3& d, const btVector3& h, float& tmin, int& axis, float& sign) {
    tmin = -1e30f;
    float tmax = 1e30f;
    axis = -1;
    sign = 0;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) < 1e-9f) {
            if (o[k] < -h[k] || o[k] > h[k]) return false;
            continue;
        }
        // Distances to the two faces of this axis. With h = 1, o = (0,0,5) and d = -z they are 6
        // and 4; swapped, the entry is 4 through the +z face, so sign = 1.
        float t1 = (-h[k] - o[k]) / d[k], t2 = (h[k] - o[k]) / d[k];
        float sg = -1;
        if (t1 > t2) {
            std::swap(t1, t2);
            sg = 1;
        }
        // The box is entered where the last of the three slabs is, so the largest entry distance
        // decides the face.
        if (t1 > tmin) {
            tmin = t1;
            axis = k;
            sign = sg;
        }
        tmax = std::min(tmax, t2);
    }
    // A negative tmin means the start is inside or the box lies behind.
    return axis >= 0 && tmin <= tmax && tmin >= 0;
}

}  // namespace

// Takes boxes and spheres only. Unlike SweepSphere it does not read hit.t as a limit, so a caller
// with a maximum distance has to compare the result itself. hit stays unchanged on a miss.
bool RayEntry(const btCollisionShape& s, const btTransform& pose, const btVector3& from, const btVector3& dir,
              ShapeHit& hit) {
    const btVector3 o = pose.invXform(from);
    // The transposed rotation is its inverse, so this turns the direction without moving or
    // stretching it.
    const btVector3 d = pose.getBasis().transpose() * dir;
    float t;
    btVector3 local;
    if (s.getShapeType() == BOX_SHAPE_PROXYTYPE) {
        const btVector3 h = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
        float sign;
        int axis;
        if (!boxEntry(o, d, h, t, axis, sign)) return false;
        local = btVector3(0, 0, 0);
        local[axis] = sign;
    } else if (s.getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        const float r = static_cast<const btSphereShape&>(s).getRadius();
        const float b = o.dot(d), c = o.dot(o) - r * r, disc = b * b - c;
        // c < 0 means the ray starts inside the sphere, which is no entry.
        if (c < 0 || disc < 0) return false;
        t = -b - std::sqrt(disc);
        if (t < 0) return false;
        local = o + d * t;
    } else {
        return false;
    }
    hit.t = t;
    hit.point = from + dir * t;
    hit.normal = bt(glm::normalize(gv(pose.getBasis() * local)));
    return true;
}

// Strictly inside: a point on the surface does not count, and shapes other than boxes and spheres
// contain nothing.
bool ContainsPoint(const btCollisionShape& s, const btTransform& pose, const btVector3& p) {
    const btVector3 local = pose.invXform(p);
    switch (s.getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            const btVector3 h = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
            return std::fabs(local.x()) < h.x() && std::fabs(local.y()) < h.y() && std::fabs(local.z()) < h.z();
        }
        case SPHERE_SHAPE_PROXYTYPE:
            return local.length() < static_cast<const btSphereShape&>(s).getRadius();
        default:
            return false;
    }
}

bool SweepSphere(const btCollisionShape& s, const btTransform& pose, const btVector3& from, const btVector3& dir,
                 float r, ShapeHit& hit) {
    const btVector3 o = pose.invXform(from);
    const btVector3 d = pose.getBasis().transpose() * dir;
    // Worked on as a copy, so the caller's hit survives a miss.
    ShapeHit local = hit;
    bool ok = false;
    switch (s.getShapeType()) {
        case BOX_SHAPE_PROXYTYPE:
            ok = sweepSphereBox(o, d, r, static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin(), local);
            break;
        case SPHERE_SHAPE_PROXYTYPE: {
            // A sphere against a sphere is a point against the two radii added together; the
            // touched point then lies at the shape's own radius.
            const float rr = static_cast<const btSphereShape&>(s).getRadius() + r;
            float t;
            ok = sweepToPoint(o, d, rr, btVector3(0, 0, 0), t) && t <= local.t;
            if (ok) {
                local.t = t;
                local.normal = (o + d * t).normalized();
                local.point = local.normal * static_cast<const btSphereShape&>(s).getRadius();
            }
            break;
        }
        case TRIANGLE_MESH_SHAPE_PROXYTYPE: {
            SphereTriangles cb;
            cb.o = o;
            cb.d = d;
            cb.r = r;
            cb.hit = local;
            // Bullet walks its tree with this box moved from o to o + d * local.t, so hit.t must
            // come in as a finite distance.
            const btVector3 ext(r, r, r);
            // Only walks the tree; Bullet's signature wants a mutable shape.
            const_cast<btBvhTriangleMeshShape&>(static_cast<const btBvhTriangleMeshShape&>(s))
                .performConvexcast(&cb, o, o + d * local.t, -ext, ext);
            ok = cb.any;
            if (ok) local = cb.hit;
            break;
        }
        default:
            return false;
    }
    if (!ok) return false;
    hit.t = local.t;
    hit.point = pose * local.point;
    hit.normal = pose.getBasis() * local.normal;
    return true;
}

}  // namespace cv::physics_detail
