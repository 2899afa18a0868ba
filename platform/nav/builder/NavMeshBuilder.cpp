/*
 * Turns a triangle list into a tiled Detour mesh for one agent size. It validates the input, lays
 * a grid of square tiles over the bounds, and sorts the triangles into the tiles they touch. Each
 * tile then goes through Recast, from voxels to regions, contours and polygons, and is added to
 * the Detour mesh. The result is emptied at the start and takes the finished mesh at the end, so a
 * failure on the way leaves it empty.
 */
#include "platform/nav/builder/NavMeshBuilder.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/Log.h"

namespace cv {

namespace {

// A polygon of area a carries flag bit a (up to 15): what the queries' area
// masks select. Recast keeps area a as a + 1 (0 is its unwalkable) and its
// own walkable mark for triangles given no area.
constexpr int kMaxArea = 15;
// Area 3 gives flag 8. The clamp keeps the shift within the 16 flag bits.
unsigned short flagOf(int area) { return static_cast<unsigned short>(1u << std::clamp(area, 0, kMaxArea)); }

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Holds the intermediate Recast results of one tile and frees them on each return path, including
// those where later stages are still null.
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

int countPolygons(const dtNavMesh& m) {
    int n = 0;
    for (int i = 0; i < m.getMaxTiles(); ++i)
        if (const dtMeshTile* t = m.getTile(i); t && t->header) n += t->header->polyCount;
    return n;
}

// One tile of the mesh; nullptr data when the tile holds nothing walkable.
bool buildTile(const NavMeshBuildSettings& s, const float* verts, int nverts, const std::vector<int>& tris,
               const std::vector<unsigned char>& triAreas, const float* bmin, const float* bmax, int tx, int ty, int tileCells, unsigned char** outData,
               int* outSize) {
    *outData = nullptr;
    *outSize = 0;
    // False turns off Recast's own logging and timers; failures are reported through return
    // values.
    rcContext ctx(false);
    rcConfig cfg;
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentSlope;
    // Rounded against the agent, so the voxel mesh does not promise more room than there is: with
    // 0.5 high cells, a height of 1.8 becomes 4 cells and a climb of 0.9 becomes 1. The radius is
    // rounded up too.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(s.maxEdgeLength / cfg.cs);
    cfg.maxSimplificationError = s.maxSimplificationError;
    // Areas are given in world units squared and Recast wants cells: an area of 2 with cells of
    // 0.5 is 2 / 0.25 = 8 cells.
    cfg.minRegionArea = static_cast<int>(s.minRegionArea / (cfg.cs * cfg.cs));
    cfg.mergeRegionArea = static_cast<int>(s.mergeRegionArea / (cfg.cs * cfg.cs));
    // Detour stores at most 6 corners per polygon and refuses tiles built with more.
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = tileCells;
    // The padding takes in geometry from neighbouring tiles, so that eroding by the radius does
    // not eat into the tile at its seams. A radius of 3 cells gives a border of 6, and a tile of
    // 64 cells is then built 76 wide.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;
    // "No height detail" as a sample spacing longer than any tile: the Recast
    // shipped here crashes building detail meshes with a spacing of 0.
    cfg.detailSampleDist = s.detailSampleDistance < 0.9f * cfg.cs ? 4.0f * s.tileSize : s.detailSampleDistance;
    cfg.detailSampleMaxError = s.detailSampleMaxError;
    const float tcs = tileCells * cfg.cs;
    // The box is the tile's own square grown by the border. With tiles 32 wide and a border of 3,
    // tile 2 spans 64 to 96 from the origin and is built from 61 to 99. Height is not tiled.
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
    // Marks the triangles that are flat enough; steeper ones keep area 0, which Recast treats as
    // unwalkable.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, tris.data(), ntris, areas.data());
    // The caller's area replaces the walkable mark, shifted by one so that area 0 becomes 1 and is
    // not taken for unwalkable. triAreas runs parallel to the triangles in tris.
    for (size_t i = 0; i < areas.size() && i < triAreas.size(); ++i)
        if (areas[i] != RC_NULL_AREA) areas[i] = static_cast<unsigned char>(triAreas[i] + 1);
    if (!rcRasterizeTriangles(&ctx, verts, nverts, tris.data(), areas.data(), ntris, *r.hf, cfg.walkableClimb))
        return false;
    // Order matters: this pass makes low steps walkable again, and the next two then take away
    // ledges and places with too little headroom, including any it just restored.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *r.hf);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *r.hf);
    r.chf = rcAllocCompactHeightfield();
    if (!r.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.hf, *r.chf)) return false;
    // Shrinks the walkable area by the agent's radius, so paths can treat the agent as a point and
    // follow the mesh edge.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *r.chf)) return false;
    // The region builder floods outward using these distances, so they must be computed first. It
    // also keeps the border cells out of the tile's regions.
    if (!rcBuildDistanceField(&ctx, *r.chf)) return false;
    if (!rcBuildRegions(&ctx, *r.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) return false;
    r.cset = rcAllocContourSet();
    if (!r.cset || !rcBuildContours(&ctx, *r.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *r.cset)) return false;
    // A tile with no contours has no walkable ground. That counts as success with null data, and
    // the caller skips the tile.
    if (r.cset->nconts == 0) return true;
    r.pmesh = rcAllocPolyMesh();
    if (!r.pmesh || !rcBuildPolyMesh(&ctx, *r.cset, cfg.maxVertsPerPoly, *r.pmesh)) return false;
    r.dmesh = rcAllocPolyMeshDetail();
    if (!r.dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *r.pmesh, *r.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *r.dmesh))
        return false;
    if (r.pmesh->npolys == 0) return true;
    // Vertex indexes are 16 bits wide and 0xffff is reserved to mean none.
    if (r.pmesh->nverts >= 0xffff) {
        Log::Error("NavMesh.Build: a tile has too many vertices; use a smaller tileSize");
        return false;
    }
    // Undoes the shift: Recast area 4 becomes area 3 with flag 8. Recast leaves the flags at zero,
    // and a polygon without flags would match no query mask.
    for (int i = 0; i < r.pmesh->npolys; ++i) {
        const unsigned char a = r.pmesh->areas[i];
        const int area = a == RC_WALKABLE_AREA || a == RC_NULL_AREA ? 0 : a - 1;
        r.pmesh->areas[i] = static_cast<unsigned char>(area);
        r.pmesh->flags[i] = flagOf(area);
    }
    dtNavMeshCreateParams p;
    // Zeroing leaves the fields not set below empty, so the tile has no off-mesh connections.
    std::memset(&p, 0, sizeof(p));
    // These pointers borrow from r, which is freed on return; dtCreateNavMeshData copies what it
    // needs into one new block.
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
    // In world units here, unlike the cell counts in cfg.
    p.walkableHeight = s.agentHeight;
    p.walkableRadius = s.agentRadius;
    p.walkableClimb = s.agentClimb;
    p.tileX = tx;
    p.tileY = ty;
    p.tileLayer = 0;
    // The polygon mesh's bounds leave out the border, unlike cfg.bmin and cfg.bmax, so the tile
    // meets its neighbours edge to edge.
    rcVcopy(p.bmin, r.pmesh->bmin);
    rcVcopy(p.bmax, r.pmesh->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    // The block comes from dtAlloc and belongs to the caller, who hands it to Detour or frees it
    // with dtFree.
    return dtCreateNavMeshData(&p, outData, outSize);
}

}  // namespace

bool BuildNavMesh(const std::vector<Vec3>& vertices, const std::vector<int>& triangles,
                  const std::vector<int>& triangleAreas, const NavMeshBuildSettings& s,
                  NavMeshData& out) {
    out.Clear();
    // Counts whole triples; one or two leftover indexes are never read.
    const size_t ntri = triangles.size() / 3;
    if (ntri == 0) {
        Log::Error("NavMesh.Build: no triangles to build from");
        return false;
    }
    if (triangles.size() % 3 != 0) Log::Warning("NavMesh.Build: the triangle list does not divide by three; the rest is ignored");
    // The negated comparisons refuse NaN as well as zero and negatives. Radius and climb may be
    // zero.
    if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.tileSize > 0) || !(s.agentHeight > 0) || s.agentRadius < 0 ||
        s.agentClimb < 0) {
        Log::Error("NavMesh.Build: cell size, cell height, tile size and agent height must be positive");
        return false;
    }
    // Starts inside out so that the first vertex sets both ends. Just the vertices that triangles
    // name are checked and counted in the bounds.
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
    // The vertices are flattened in their original order, so the triangle indexes stay valid for
    // each tile.
    std::vector<float> verts;
    verts.reserve(vertices.size() * 3);
    for (const Vec3& v : vertices) {
        verts.push_back(v.x);
        verts.push_back(v.y);
        verts.push_back(v.z);
    }
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, s.cellSize, &gw, &gh);
    // At least 8 cells, however small the tile size. A tile size of 32 with cells of 0.25 gives
    // 128.
    const int tileCells = std::max(8, static_cast<int>(s.tileSize / s.cellSize));
    // Rounded up so that a part tile at the far edge is covered: 300 cells in tiles of 128 give
    // (300 + 127) / 128 = 3.
    const int tw = (gw + tileCells - 1) / tileCells;
    const int th = (gh + tileCells - 1) / tileCells;
    // The true width in whole cells, which may be less than tileSize: a size of 10 with cells of
    // 0.3 gives 33 cells, or 9.9. Placement must use this width.
    const float tcs = tileCells * s.cellSize;
    int tileBits = 0;
    while ((1 << tileBits) < tw * th) ++tileBits;
    if (tileBits > 14) {
        Log::Error("NavMesh.Build: the area needs too many tiles; use a larger tileSize");
        return false;
    }
    // Tiles and polygons share 22 bits, which leaves 10 of a 32-bit reference for the salt Detour
    // requires. A 3 by 3 grid needs 4 tile bits (16 slots) and leaves 18, room for 262144 polygons
    // per tile; the limit of 14 tile bits leaves 8, room for 256.
    const int polyBits = 22 - tileBits;

    dtNavMeshParams params;
    std::memset(&params, 0, sizeof(params));
    rcVcopy(params.orig, bmin);
    params.tileWidth = tcs;
    params.tileHeight = tcs;
    params.maxTiles = 1 << tileBits;
    params.maxPolys = 1 << polyBits;
    std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> held(dtAllocNavMesh(), dtFreeNavMesh);
    if (!held || dtStatusFailed(held->init(&params))) {
        Log::Error("NavMesh.Build: Detour could not set up the mesh");
        return false;
    }

    // Triangles by the tiles their footprint (plus the border) touches.
    const float border = (std::ceil(s.agentRadius / s.cellSize) + 3) * s.cellSize;
    // Indexed by y * tw + x. The second list holds one area for each three indexes in the first,
    // and the two must be filled together.
    std::vector<std::vector<int>> buckets(static_cast<size_t>(tw * th));
    std::vector<std::vector<unsigned char>> bucketAreas(static_cast<size_t>(tw * th));
    for (size_t t = 0; t < ntri; ++t) {
        float mn[2] = {1e30f, 1e30f}, mx[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 3; ++k) {
            const Vec3& v = vertices[static_cast<size_t>(triangles[t * 3 + k])];
            mn[0] = std::min(mn[0], v.x);
            mx[0] = std::max(mx[0], v.x);
            mn[1] = std::min(mn[1], v.z);
            mx[1] = std::max(mx[1], v.z);
        }
        // The reach includes the same border buildTile pads with, or tiles would lack the geometry
        // at their seams. With tiles 32 wide and a border of 3, a triangle from 30 to 31 gives
        // floor(27 / 32) = 0 and floor(34 / 32) = 1, so it goes to both tiles. The clamp keeps the
        // outer reach inside the grid.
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
                // The area list may be shorter than the triangle list; triangles past its end get
                // area 0.
                const int area = t < triangleAreas.size() ? triangleAreas[t] : 0;
                bucketAreas[static_cast<size_t>(y * tw + x)].push_back(static_cast<unsigned char>(std::clamp(area, 0, kMaxArea)));
            }
    }
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            const auto& tris = buckets[static_cast<size_t>(y * tw + x)];
            if (tris.empty()) continue;
            unsigned char* data = nullptr;
            int size = 0;
            if (!buildTile(s, verts.data(), static_cast<int>(vertices.size()), tris,
                           bucketAreas[static_cast<size_t>(y * tw + x)], bmin, bmax, x, y, tileCells, &data, &size)) {
                Log::Error("NavMesh.Build: Recast failed on tile " + std::to_string(x) + "," + std::to_string(y));
                dtFree(data);
                return false;
            }
            if (!data) continue;
            // Detour owns the data once it accepts the tile; until then it must be freed here. A
            // reference of 0 lets Detour pick the slot.
            if (dtStatusFailed(held->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
                dtFree(data);
                Log::Error("NavMesh.Build: Detour refused a tile");
                return false;
            }
        }
    // Tiles without walkable ground were skipped quietly, so a mesh with nothing in it is caught
    // here.
    if (countPolygons(*held) == 0) {
        Log::Error("NavMesh.Build: nothing walkable for an agent of this size");
        return false;
    }
    // Released before the call because Adopt takes ownership even when it fails; keeping the
    // holder would free the mesh twice.
    if (!out.Adopt(held.release())) {
        Log::Error("NavMesh.Build: Detour could not query the mesh");
        return false;
    }
    return true;
}

}  // namespace cv
