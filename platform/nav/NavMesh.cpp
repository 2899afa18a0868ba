#include "platform/nav/NavMesh.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/Log.h"

namespace cv {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'N', 'M'};
constexpr uint32_t kFileVersion = 1;
constexpr int kMaxPathPolys = 4096;
constexpr int kMaxCorners = 512;
constexpr unsigned short kWalkFlag = 1;

struct FileHeader {
    char magic[4];
    uint32_t version;
    uint32_t tileCount;
    dtNavMeshParams params;
};

struct TileHeader {
    uint32_t tileRef;
    int32_t dataSize;
};

// Area bit i of a mask selects polygons with flag bit i; every polygon we
// build is area 0 with flag bit 0.
void setFilter(dtQueryFilter& f, int areaMask) {
    f.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xFFFF));
    f.setExcludeFlags(0);
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct RecastScratch {
    rcHeightfield* hf = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    ~RecastScratch() {
        rcFreeHeightField(hf);
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
        rcFreePolyMeshDetail(dmesh);
    }
};

}  // namespace

struct NavMeshData::Impl {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    mutable bool warnedInvalid = false;

    ~Impl() { reset(); }
    void reset() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        query = nullptr;
        mesh = nullptr;
    }
    bool initQuery() {
        query = dtAllocNavMeshQuery();
        if (!query || dtStatusFailed(query->init(mesh, 4096))) {
            reset();
            return false;
        }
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

    // One tile of the mesh; nullptr data when the tile holds nothing walkable.
    bool buildTile(const NavMeshBuildSettings& s, const float* verts, int nverts, const std::vector<int>& tris,
                   const float* bmin, const float* bmax, int tx, int ty, int tileCells, unsigned char** outData,
                   int* outSize) {
        *outData = nullptr;
        *outSize = 0;
        rcContext ctx(false);
        rcConfig cfg;
        std::memset(&cfg, 0, sizeof(cfg));
        cfg.cs = s.cellSize;
        cfg.ch = s.cellHeight;
        cfg.walkableSlopeAngle = s.agentSlope;
        cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
        cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
        cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
        cfg.maxEdgeLen = static_cast<int>(s.maxEdgeLength / cfg.cs);
        cfg.maxSimplificationError = s.maxSimplificationError;
        cfg.minRegionArea = static_cast<int>(s.minRegionArea / (cfg.cs * cfg.cs));
        cfg.mergeRegionArea = static_cast<int>(s.mergeRegionArea / (cfg.cs * cfg.cs));
        cfg.maxVertsPerPoly = 6;
        cfg.tileSize = tileCells;
        cfg.borderSize = cfg.walkableRadius + 3;
        cfg.width = cfg.tileSize + cfg.borderSize * 2;
        cfg.height = cfg.tileSize + cfg.borderSize * 2;
        // "No height detail" as a sample spacing longer than any tile: the Recast
        // shipped here crashes building detail meshes with a spacing of 0.
        cfg.detailSampleDist = s.detailSampleDistance < 0.9f * cfg.cs ? 4.0f * s.tileSize : s.detailSampleDistance;
        cfg.detailSampleMaxError = s.detailSampleMaxError;
        const float tcs = tileCells * cfg.cs;
        cfg.bmin[0] = bmin[0] + tx * tcs - cfg.borderSize * cfg.cs;
        cfg.bmin[1] = bmin[1];
        cfg.bmin[2] = bmin[2] + ty * tcs - cfg.borderSize * cfg.cs;
        cfg.bmax[0] = bmin[0] + (tx + 1) * tcs + cfg.borderSize * cfg.cs;
        cfg.bmax[1] = bmax[1];
        cfg.bmax[2] = bmin[2] + (ty + 1) * tcs + cfg.borderSize * cfg.cs;

        RecastScratch r;
        r.hf = rcAllocHeightfield();
        if (!r.hf || !rcCreateHeightfield(&ctx, *r.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
            return false;
        const int ntris = static_cast<int>(tris.size() / 3);
        std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, tris.data(), ntris, areas.data());
        if (!rcRasterizeTriangles(&ctx, verts, nverts, tris.data(), areas.data(), ntris, *r.hf, cfg.walkableClimb))
            return false;
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *r.hf);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.hf);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *r.hf);
        r.chf = rcAllocCompactHeightfield();
        if (!r.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.hf, *r.chf)) return false;
        if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *r.chf)) return false;
        if (!rcBuildDistanceField(&ctx, *r.chf)) return false;
        if (!rcBuildRegions(&ctx, *r.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) return false;
        r.cset = rcAllocContourSet();
        if (!r.cset || !rcBuildContours(&ctx, *r.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *r.cset)) return false;
        if (r.cset->nconts == 0) return true;
        r.pmesh = rcAllocPolyMesh();
        if (!r.pmesh || !rcBuildPolyMesh(&ctx, *r.cset, cfg.maxVertsPerPoly, *r.pmesh)) return false;
        r.dmesh = rcAllocPolyMeshDetail();
        if (!r.dmesh ||
            !rcBuildPolyMeshDetail(&ctx, *r.pmesh, *r.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *r.dmesh))
            return false;
        if (r.pmesh->npolys == 0) return true;
        if (r.pmesh->nverts >= 0xffff) {
            Log::Error("NavMesh.Build: a tile has too many vertices; use a smaller tileSize");
            return false;
        }
        for (int i = 0; i < r.pmesh->npolys; ++i) {
            r.pmesh->areas[i] = 0;
            r.pmesh->flags[i] = kWalkFlag;
        }
        dtNavMeshCreateParams p;
        std::memset(&p, 0, sizeof(p));
        p.verts = r.pmesh->verts;
        p.vertCount = r.pmesh->nverts;
        p.polys = r.pmesh->polys;
        p.polyAreas = r.pmesh->areas;
        p.polyFlags = r.pmesh->flags;
        p.polyCount = r.pmesh->npolys;
        p.nvp = r.pmesh->nvp;
        p.detailMeshes = r.dmesh->meshes;
        p.detailVerts = r.dmesh->verts;
        p.detailVertsCount = r.dmesh->nverts;
        p.detailTris = r.dmesh->tris;
        p.detailTriCount = r.dmesh->ntris;
        p.walkableHeight = s.agentHeight;
        p.walkableRadius = s.agentRadius;
        p.walkableClimb = s.agentClimb;
        p.tileX = tx;
        p.tileY = ty;
        p.tileLayer = 0;
        rcVcopy(p.bmin, r.pmesh->bmin);
        rcVcopy(p.bmax, r.pmesh->bmax);
        p.cs = cfg.cs;
        p.ch = cfg.ch;
        p.buildBvTree = true;
        return dtCreateNavMeshData(&p, outData, outSize);
    }
};

NavMeshData::NavMeshData() : impl_(std::make_unique<Impl>()) {}
NavMeshData::~NavMeshData() = default;

bool NavMeshData::valid() const { return impl_->query != nullptr; }

int NavMeshData::tileCount() const {
    if (!impl_->mesh) return 0;
    int n = 0;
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

bool NavMeshData::Build(const std::vector<Vec3>& vertices, const std::vector<int>& triangles,
                        const NavMeshBuildSettings& s) {
    impl_->reset();
    const size_t ntri = triangles.size() / 3;
    if (ntri == 0) {
        Log::Error("NavMesh.Build: no triangles to build from");
        return false;
    }
    if (triangles.size() % 3 != 0) Log::Warning("NavMesh.Build: the triangle list does not divide by three; the rest is ignored");
    if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.tileSize > 0) || !(s.agentHeight > 0) || s.agentRadius < 0 ||
        s.agentClimb < 0) {
        Log::Error("NavMesh.Build: cell size, cell height, tile size and agent height must be positive");
        return false;
    }
    float bmin[3] = {1e30f, 1e30f, 1e30f}, bmax[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < ntri * 3; ++i) {
        const int idx = triangles[i];
        if (idx < 0 || static_cast<size_t>(idx) >= vertices.size() || !finite(vertices[static_cast<size_t>(idx)])) {
            Log::Error("NavMesh.Build: triangle " + std::to_string(i / 3) + " names a missing or invalid vertex");
            return false;
        }
        const Vec3& v = vertices[static_cast<size_t>(idx)];
        for (int k = 0; k < 3; ++k) {
            bmin[k] = std::min(bmin[k], v[k]);
            bmax[k] = std::max(bmax[k], v[k]);
        }
    }
    bmax[1] += s.agentHeight;  // headroom above the highest walkable surface
    std::vector<float> verts;
    verts.reserve(vertices.size() * 3);
    for (const Vec3& v : vertices) {
        verts.push_back(v.x);
        verts.push_back(v.y);
        verts.push_back(v.z);
    }
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, s.cellSize, &gw, &gh);
    const int tileCells = std::max(8, static_cast<int>(s.tileSize / s.cellSize));
    const int tw = (gw + tileCells - 1) / tileCells;
    const int th = (gh + tileCells - 1) / tileCells;
    const float tcs = tileCells * s.cellSize;
    int tileBits = 0;
    while ((1 << tileBits) < tw * th) ++tileBits;
    if (tileBits > 14) {
        Log::Error("NavMesh.Build: the area needs too many tiles; use a larger tileSize");
        return false;
    }
    const int polyBits = 22 - tileBits;

    dtNavMeshParams params;
    std::memset(&params, 0, sizeof(params));
    rcVcopy(params.orig, bmin);
    params.tileWidth = tcs;
    params.tileHeight = tcs;
    params.maxTiles = 1 << tileBits;
    params.maxPolys = 1 << polyBits;
    impl_->mesh = dtAllocNavMesh();
    if (!impl_->mesh || dtStatusFailed(impl_->mesh->init(&params))) {
        Log::Error("NavMesh.Build: Detour could not set up the mesh");
        impl_->reset();
        return false;
    }

    // Triangles by the tiles their footprint (plus the border) touches.
    const float border = (std::ceil(s.agentRadius / s.cellSize) + 3) * s.cellSize;
    std::vector<std::vector<int>> buckets(static_cast<size_t>(tw * th));
    for (size_t t = 0; t < ntri; ++t) {
        float mn[2] = {1e30f, 1e30f}, mx[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 3; ++k) {
            const Vec3& v = vertices[static_cast<size_t>(triangles[t * 3 + k])];
            mn[0] = std::min(mn[0], v.x);
            mx[0] = std::max(mx[0], v.x);
            mn[1] = std::min(mn[1], v.z);
            mx[1] = std::max(mx[1], v.z);
        }
        const int x0 = std::clamp(static_cast<int>(std::floor((mn[0] - border - bmin[0]) / tcs)), 0, tw - 1);
        const int x1 = std::clamp(static_cast<int>(std::floor((mx[0] + border - bmin[0]) / tcs)), 0, tw - 1);
        const int y0 = std::clamp(static_cast<int>(std::floor((mn[1] - border - bmin[2]) / tcs)), 0, th - 1);
        const int y1 = std::clamp(static_cast<int>(std::floor((mx[1] + border - bmin[2]) / tcs)), 0, th - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                auto& b = buckets[static_cast<size_t>(y * tw + x)];
                b.push_back(triangles[t * 3]);
                b.push_back(triangles[t * 3 + 1]);
                b.push_back(triangles[t * 3 + 2]);
            }
    }
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            const auto& tris = buckets[static_cast<size_t>(y * tw + x)];
            if (tris.empty()) continue;
            unsigned char* data = nullptr;
            int size = 0;
            if (!impl_->buildTile(s, verts.data(), static_cast<int>(vertices.size()), tris, bmin, bmax, x, y, tileCells,
                                  &data, &size)) {
                Log::Error("NavMesh.Build: Recast failed on tile " + std::to_string(x) + "," + std::to_string(y));
                dtFree(data);
                impl_->reset();
                return false;
            }
            if (!data) continue;
            if (dtStatusFailed(impl_->mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
                dtFree(data);
                Log::Error("NavMesh.Build: Detour refused a tile");
                impl_->reset();
                return false;
            }
        }
    if (polygonCount() == 0) {
        Log::Error("NavMesh.Build: nothing walkable for an agent of this size");
        impl_->reset();
        return false;
    }
    return impl_->initQuery();
}

bool NavMeshData::Save(const std::string& path) const {
    if (!impl_->mesh) {
        Log::Error("NavMesh.Save: there is no navigation mesh to save");
        return false;
    }
    const dtNavMesh* m = impl_->mesh;
    FileHeader h;
    std::memcpy(h.magic, kMagic, 4);
    h.version = kFileVersion;
    h.tileCount = static_cast<uint32_t>(tileCount());
    h.params = *m->getParams();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        Log::Error("NavMesh.Save: cannot write " + path);
        return false;
    }
    out.write(reinterpret_cast<const char*>(&h), sizeof(h));
    for (int i = 0; i < m->getMaxTiles(); ++i) {
        const dtMeshTile* t = m->getTile(i);
        if (!t || !t->header || !t->dataSize) continue;
        TileHeader th{static_cast<uint32_t>(m->getTileRef(t)), t->dataSize};
        out.write(reinterpret_cast<const char*>(&th), sizeof(th));
        out.write(reinterpret_cast<const char*>(t->data), t->dataSize);
    }
    out.flush();
    if (!out) {
        Log::Error("NavMesh.Save: writing " + path + " failed");
        return false;
    }
    return true;
}

bool NavMeshData::Load(const std::string& path) {
    impl_->reset();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::Error("NavMesh.Load: cannot open " + path);
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FileHeader h;
    if (bytes.size() < sizeof(h)) {
        Log::Error("NavMesh.Load: " + path + " is too short to be a navigation mesh");
        return false;
    }
    std::memcpy(&h, bytes.data(), sizeof(h));
    if (std::memcmp(h.magic, kMagic, 4) != 0) {
        Log::Error("NavMesh.Load: " + path + " is not a navigation mesh file");
        return false;
    }
    if (h.version != kFileVersion) {
        Log::Error("NavMesh.Load: " + path + " has format version " + std::to_string(h.version) + ", expected " +
                   std::to_string(kFileVersion));
        return false;
    }
    impl_->mesh = dtAllocNavMesh();
    if (!impl_->mesh || dtStatusFailed(impl_->mesh->init(&h.params))) {
        Log::Error("NavMesh.Load: " + path + " holds unusable mesh parameters");
        impl_->reset();
        return false;
    }
    size_t at = sizeof(h);
    for (uint32_t i = 0; i < h.tileCount; ++i) {
        TileHeader th;
        if (bytes.size() - at < sizeof(th)) {
            Log::Error("NavMesh.Load: " + path + " is truncated");
            impl_->reset();
            return false;
        }
        std::memcpy(&th, bytes.data() + at, sizeof(th));
        at += sizeof(th);
        if (th.dataSize <= 0 || bytes.size() - at < static_cast<size_t>(th.dataSize)) {
            Log::Error("NavMesh.Load: " + path + " is truncated");
            impl_->reset();
            return false;
        }
        auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<size_t>(th.dataSize), DT_ALLOC_PERM));
        std::memcpy(data, bytes.data() + at, static_cast<size_t>(th.dataSize));
        at += static_cast<size_t>(th.dataSize);
        if (dtStatusFailed(impl_->mesh->addTile(data, th.dataSize, DT_TILE_FREE_DATA, th.tileRef, nullptr))) {
            dtFree(data);
            Log::Error("NavMesh.Load: " + path + " holds a damaged tile");
            impl_->reset();
            return false;
        }
    }
    if (!impl_->initQuery()) {
        Log::Error("NavMesh.Load: Detour could not query " + path);
        return false;
    }
    return true;
}

bool NavMeshData::SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) const {
    hit = NavMeshHit{};
    if (!impl_->ready("SamplePosition")) return false;
    if (!(maxDistance > 0) || !finite(source)) return false;
    dtQueryFilter filter;
    setFilter(filter, areaMask);
    const float ext[3] = {maxDistance, maxDistance, maxDistance};
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(impl_->query->findNearestPoly(&source.x, ext, &filter, &ref, nearest)) || !ref) return false;
    const Vec3 p(nearest[0], nearest[1], nearest[2]);
    const float d = glm::length(p - source);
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
    setFilter(filter, areaMask);
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(impl_->query->findNearestPoly(&source.x, &queryExtents.x, &filter, &ref, nearest)) || !ref)
        return false;
    float dist = 0, pos[3], normal[3];
    if (dtStatusFailed(impl_->query->findDistanceToWall(ref, nearest, edgeSearchRadius, &filter, &dist, pos, normal)))
        return false;
    if (dist >= edgeSearchRadius) return false;
    hit.hit = true;
    hit.position = Vec3(pos[0], pos[1], pos[2]);
    hit.normal = Vec3(normal[0], normal[1], normal[2]);
    hit.distance = dist;
    hit.mask = 1;
    return true;
}

bool NavMeshData::CalculatePath(const Vec3& source, const Vec3& target, int areaMask, NavMeshPath& path) const {
    path.ClearCorners();
    if (!impl_->ready("CalculatePath")) return false;
    if (!finite(source) || !finite(target)) return false;
    dtQueryFilter filter;
    setFilter(filter, areaMask);
    dtNavMeshQuery& q = *impl_->query;
    dtPolyRef startRef = 0, endRef = 0;
    float spos[3], epos[3];
    if (dtStatusFailed(q.findNearestPoly(&source.x, &queryExtents.x, &filter, &startRef, spos)) || !startRef) return false;
    if (dtStatusFailed(q.findNearestPoly(&target.x, &queryExtents.x, &filter, &endRef, epos)) || !endRef) return false;
    std::vector<dtPolyRef> polys(kMaxPathPolys);
    int npolys = 0;
    const dtStatus st = q.findPath(startRef, endRef, spos, epos, &filter, polys.data(), &npolys, kMaxPathPolys);
    if (dtStatusFailed(st) || npolys == 0) return false;
    bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || polys[static_cast<size_t>(npolys - 1)] != endRef;
    if (polys[static_cast<size_t>(npolys - 1)] != endRef)
        q.closestPointOnPoly(polys[static_cast<size_t>(npolys - 1)], &target.x, epos, nullptr);
    std::vector<float> straight(kMaxCorners * 3);
    std::vector<unsigned char> flags(kMaxCorners);
    std::vector<dtPolyRef> refs(kMaxCorners);
    int n = 0;
    const dtStatus ss = q.findStraightPath(spos, epos, polys.data(), npolys, straight.data(), flags.data(), refs.data(),
                                           &n, kMaxCorners);
    if (dtStatusFailed(ss) || n == 0) return false;
    if (dtStatusDetail(ss, DT_BUFFER_TOO_SMALL)) partial = true;
    path.corners.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) path.corners.emplace_back(straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]);
    path.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
    return true;
}

// ---------------------------------------------------------------- active mesh

namespace {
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

void NavMesh::SetActive(std::shared_ptr<NavMeshData> data) {
    g_active = std::move(data);
    g_warnedNone = false;
}

NavMeshData* NavMesh::active() { return g_active.get(); }

bool NavMesh::SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) {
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
