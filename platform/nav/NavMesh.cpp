/*
 * Keeps one Detour mesh together with the query object that searches it, and answers
 * nearest-point, nearest-edge and path questions in the engine's own types. Load, LoadBytes and
 * Adopt free the mesh held before, store the new one and then set up its query; a mesh whose query
 * cannot be set up is dropped again. A question first checks that a query exists, builds a filter
 * from the area mask and costs, and places its points on the mesh before searching. The static
 * functions at the end forward to one shared active mesh. Searches write to the query object's
 * node pool, so calls on the same mesh must not overlap between threads.
 */
#include "platform/nav/NavMesh.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cmath>

#include "platform/core/Log.h"
#include "platform/nav/NavMeshFile.h"

namespace cv {

namespace {

// A longer polygon corridor or corner list is cut at these sizes, and CalculatePath then reports
// the path as partial.
constexpr int kMaxPathPolys = 4096;
constexpr int kMaxCorners = 512;

// Area bit i of a mask selects polygons with flag bit i; the builder gives a
// polygon of area i flag bit i.
void setFilter(dtQueryFilter& f, int areaMask, const float* costs) {
    // Polygon flags are 16 bits wide, so a mask of -1 becomes 0xFFFF and selects areas 0 to 15,
    // while a mask of 5 (binary 101) selects areas 0 and 2.
    f.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xFFFF));
    f.setExcludeFlags(0);
    for (int i = 0; i < NavMeshData::kAreas; ++i) f.setAreaCost(i, costs[i]);
}

// Queries reject NaN and infinity up front, since Detour turns coordinates into integer tile
// positions.
bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// The query points into the mesh, so the two are made and freed together: a non-null query implies
// a non-null mesh.
struct NavMeshData::Impl {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    // Limits the missing-mesh error to one line for callers that ask each frame. It is mutable
    // because the const queries set it.
    mutable bool warnedInvalid = false;
    float costs[NavMeshData::kAreas];
    Impl() {
        for (float& c : costs) c = 1.0f;
    }

    ~Impl() { reset(); }
    // Frees the query before the mesh it refers to; both Detour calls accept null. The costs stay,
    // so area costs set before a load still apply after it.
    void reset() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        query = nullptr;
        mesh = nullptr;
    }
    // Gives the search a pool of 4096 nodes. On failure the mesh is freed as well, so callers must
    // not use or free their pointer to it afterwards.
    bool initQuery() {
        query = dtAllocNavMeshQuery();
        if (!query || dtStatusFailed(query->init(mesh, 4096))) {
            reset();
            return false;
        }
        // A working mesh rearms the error, so a later Clear followed by a query is logged again.
        warnedInvalid = false;
        return true;
    }
    bool ready(const char* what) const {
        if (query) return true;
        if (!warnedInvalid) {
            warnedInvalid = true;
            Log::Error(std::string("NavMesh.") + what + ": no navigation mesh has been built or loaded");
        }
        return false;
    }
};

NavMeshData::NavMeshData() : impl_(std::make_unique<Impl>()) {}
NavMeshData::~NavMeshData() = default;

bool NavMeshData::valid() const { return impl_->query != nullptr; }

int NavMeshData::tileCount() const {
    if (!impl_->mesh) return 0;
    int n = 0;
    // The const pointer matters: Detour makes just the const overload of getTile public. Unused
    // slots have a null header, so the slots are counted one by one.
    const dtNavMesh* m = impl_->mesh;
    for (int i = 0; i < m->getMaxTiles(); ++i)
        if (const dtMeshTile* t = m->getTile(i); t && t->header) ++n;
    return n;
}

int NavMeshData::polygonCount() const {
    if (!impl_->mesh) return 0;
    int n = 0;
    const dtNavMesh* m = impl_->mesh;
    for (int i = 0; i < m->getMaxTiles(); ++i)
        if (const dtMeshTile* t = m->getTile(i); t && t->header) n += t->header->polyCount;
    return n;
}

// Ownership passes here even when this returns false, because a failed initQuery frees the mesh.
// The mesh held before is gone in either case.
bool NavMeshData::Adopt(dtNavMesh* mesh) {
    impl_->reset();
    impl_->mesh = mesh;
    return mesh && impl_->initQuery();
}

void NavMeshData::Clear() { impl_->reset(); }

// An area outside 0 to 15 is ignored. A cost of 0.5, NaN or infinity is stored as 1.
void NavMeshData::SetAreaCost(int area, float cost) {
    if (area < 0 || area >= kAreas) return;
    // Detour's search needs every cost at least 1 to stay right.
    impl_->costs[area] = std::isfinite(cost) && cost >= 1.0f ? cost : 1.0f;
}

float NavMeshData::GetAreaCost(int area) const { return area >= 0 && area < kAreas ? impl_->costs[area] : 1.0f; }

bool NavMeshData::Save(const std::string& path) const {
    if (!impl_->mesh) {
        Log::Error("NavMesh.Save: there is no navigation mesh to save");
        return false;
    }
    return nav_detail::WriteNavMeshFile(*impl_->mesh, path);
}

bool NavMeshData::Load(const std::string& path) {
    // The old mesh goes first, so a failed load leaves this empty and does not fall back to the
    // earlier mesh.
    impl_->reset();
    impl_->mesh = nav_detail::ReadNavMeshFile(path);
    if (!impl_->mesh) return false;
    if (!impl_->initQuery()) {
        Log::Error("NavMesh.Load: Detour could not query " + path);
        impl_->reset();
        return false;
    }
    return true;
}

bool NavMeshData::LoadBytes(const std::string& bytes, const std::string& name) {
    impl_->reset();
    // The reader copies the tile data it keeps, so the string may be freed once this returns.
    impl_->mesh = nav_detail::ReadNavMeshBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
    if (!impl_->mesh) return false;
    if (!impl_->initQuery()) {
        Log::Error("NavMesh.Load: Detour could not query " + name);
        impl_->reset();
        return false;
    }
    return true;
}

bool NavMeshData::SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) const {
    hit = NavMeshHit{};
    if (!impl_->ready("SamplePosition")) return false;
    // Written as a negated comparison so that a NaN distance is refused along with zero and
    // negatives.
    if (!(maxDistance > 0) || !finite(source)) return false;
    dtQueryFilter filter;
    setFilter(filter, areaMask, impl_->costs);
    const float ext[3] = {maxDistance, maxDistance, maxDistance};
    dtPolyRef ref = 0;
    float nearest[3];
    // Detour reports success with a zero reference when no polygon lies in the box, and nearest
    // then holds nothing usable, so the reference is tested before nearest is read.
    if (dtStatusFailed(impl_->query->findNearestPoly(&source.x, ext, &filter, &ref, nearest)) || !ref) return false;
    const Vec3 p(nearest[0], nearest[1], nearest[2]);
    const float d = glm::length(p - source);
    // The search box reaches further than the distance at its corners. With maxDistance 2, a point
    // offset by 1.5 on each axis lies in the box but is about 2.6 away, so it is dropped here.
    if (d > maxDistance) return false;
    hit.hit = true;
    hit.position = p;
    hit.distance = d;
    hit.mask = 1;
    return true;
}

bool NavMeshData::FindClosestEdge(const Vec3& source, NavMeshHit& hit, int areaMask) const {
    hit = NavMeshHit{};
    if (!impl_->ready("FindClosestEdge")) return false;
    if (!finite(source)) return false;
    dtQueryFilter filter;
    setFilter(filter, areaMask, impl_->costs);
    dtPolyRef ref = 0;
    float nearest[3];
    // The edge search needs a start polygon, so the source is first moved onto the mesh. The
    // distance returned is measured from that placed point, not from the source.
    if (dtStatusFailed(impl_->query->findNearestPoly(&source.x, &queryExtents.x, &filter, &ref, nearest)) || !ref)
        return false;
    float dist = 0, pos[3], normal[3];
    if (dtStatusFailed(impl_->query->findDistanceToWall(ref, nearest, edgeSearchRadius, &filter, &dist, pos, normal)))
        return false;
    // With no wall in reach Detour hands back the search radius itself as the distance, and pos
    // and normal mean nothing, so a distance equal to the radius counts as no hit.
    if (dist >= edgeSearchRadius) return false;
    hit.hit = true;
    hit.position = Vec3(pos[0], pos[1], pos[2]);
    hit.normal = Vec3(normal[0], normal[1], normal[2]);
    hit.distance = dist;
    hit.mask = 1;
    return true;
}

// Works in two stages: findPath gives the corridor of polygons between the placed ends, then
// findStraightPath pulls a line tight through it to get the corners. The path is reset first, so
// each early return leaves it invalid and empty.
bool NavMeshData::CalculatePath(const Vec3& source, const Vec3& target, int areaMask, NavMeshPath& path) const {
    path.ClearCorners();
    if (!impl_->ready("CalculatePath")) return false;
    if (!finite(source) || !finite(target)) return false;
    dtQueryFilter filter;
    setFilter(filter, areaMask, impl_->costs);
    dtNavMeshQuery& q = *impl_->query;
    dtPolyRef startRef = 0, endRef = 0;
    float spos[3], epos[3];
    if (dtStatusFailed(q.findNearestPoly(&source.x, &queryExtents.x, &filter, &startRef, spos)) || !startRef) return false;
    if (dtStatusFailed(q.findNearestPoly(&target.x, &queryExtents.x, &filter, &endRef, epos)) || !endRef) return false;
    std::vector<dtPolyRef> polys(kMaxPathPolys);
    int npolys = 0;
    const dtStatus st = q.findPath(startRef, endRef, spos, epos, &filter, polys.data(), &npolys, kMaxPathPolys);
    if (dtStatusFailed(st) || npolys == 0) return false;
    // When the target cannot be reached Detour still succeeds, with a corridor to the polygon it
    // got nearest by. A last polygon other than endRef shows this.
    bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || polys[static_cast<size_t>(npolys - 1)] != endRef;
    // The end must lie on the corridor, so it moves to the point of the last polygon closest to
    // the original target.
    if (polys[static_cast<size_t>(npolys - 1)] != endRef)
        q.closestPointOnPoly(polys[static_cast<size_t>(npolys - 1)], &target.x, epos, nullptr);
    std::vector<float> straight(kMaxCorners * 3);
    std::vector<unsigned char> flags(kMaxCorners);
    std::vector<dtPolyRef> refs(kMaxCorners);
    int n = 0;
    const dtStatus ss = q.findStraightPath(spos, epos, polys.data(), npolys, straight.data(), flags.data(), refs.data(),
                                           &n, kMaxCorners);
    if (dtStatusFailed(ss) || n == 0) return false;
    // More than 512 corners: the list stops short of the end, so a complete corridor still gives a
    // partial path.
    if (dtStatusDetail(ss, DT_BUFFER_TOO_SMALL)) partial = true;
    path.corners.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) path.corners.emplace_back(straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]);
    path.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
    return true;
}

// ---------------------------------------------------------------- active mesh

namespace {
// Shared ownership keeps the active mesh alive while it is set here, even after the code that
// loaded it lets go.
std::shared_ptr<NavMeshData> g_active;
bool g_warnedNone = false;
NavMeshData* activeOrComplain(const char* what) {
    if (g_active) return g_active.get();
    if (!g_warnedNone) {
        g_warnedNone = true;
        Log::Error(std::string("NavMesh.") + what + ": no navigation mesh is active");
    }
    return nullptr;
}
}  // namespace

// Null leaves no mesh active. Either way the error is rearmed, so the next query without a mesh is
// logged once more.
void NavMesh::SetActive(std::shared_ptr<NavMeshData> data) {
    g_active = std::move(data);
    g_warnedNone = false;
}

// A borrowed pointer: a later SetActive may free the mesh, so it should not be kept.
NavMeshData* NavMesh::active() { return g_active.get(); }

bool NavMesh::SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) {
    // Reset here as well as in the member function, which does not run when no mesh is active; a
    // stale hit would otherwise remain.
    hit = NavMeshHit{};
    NavMeshData* d = activeOrComplain("SamplePosition");
    return d && d->SamplePosition(source, hit, maxDistance, areaMask);
}

bool NavMesh::FindClosestEdge(const Vec3& source, NavMeshHit& hit, int areaMask) {
    hit = NavMeshHit{};
    NavMeshData* d = activeOrComplain("FindClosestEdge");
    return d && d->FindClosestEdge(source, hit, areaMask);
}

bool NavMesh::CalculatePath(const Vec3& source, const Vec3& target, int areaMask, NavMeshPath& path) {
    path.ClearCorners();
    NavMeshData* d = activeOrComplain("CalculatePath");
    return d && d->CalculatePath(source, target, areaMask, path);
}

}  // namespace cv
