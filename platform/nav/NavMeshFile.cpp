/*
 * Writes a Detour mesh to disk as raw structs and tile blocks, and turns such bytes back into a
 * mesh. Reading goes in two passes: the first walks the records, copies each tile to aligned
 * memory and checks its counts and indexes; the second creates the mesh and adds the tiles. Detour
 * therefore gets no tile until the last one has passed, and a refusal at any point logs a reason
 * and returns null. The mesh parameters must be checked before the tiles, because they bound the
 * tile count and the polygons per tile.
 */
#include "platform/nav/NavMeshFile.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <memory>
#include <fstream>
#include <vector>

#include "platform/core/FileRead.h"
#include "platform/core/Log.h"

namespace cv::nav_detail {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'N', 'M'};
// The reader accepts exactly this number. The headers are stored as memory images, so a change to
// their fields or order needs a new one, or older files would be misread.
constexpr uint32_t kFileVersion = 1;

// Written and read byte for byte: 4 + 4 + 4 bytes and Detour's 28 bytes of parameters make 40,
// with no padding between them.
struct FileHeader {
    char magic[4];
    uint32_t version;
    uint32_t tileCount;
    dtNavMeshParams params;
};

// Comes directly before each tile's data; dataSize counts the data alone, without these 8 bytes.
struct TileHeader {
    uint32_t tileRef;
    int32_t dataSize;
};

// Unused slots have a null header. The reader expects as many tile records as this count says.
uint32_t countTiles(const dtNavMesh& m) {
    uint32_t n = 0;
    for (int i = 0; i < m.getMaxTiles(); ++i)
        if (const dtMeshTile* t = m.getTile(i); t && t->header) ++n;
    return n;
}

}  // namespace

// Overwrites the target in place, so a write that fails midway leaves a cut file behind and the
// earlier contents are lost.
bool WriteNavMeshFile(const dtNavMesh& m, const std::string& path) {
    FileHeader h;
    std::memcpy(h.magic, kMagic, 4);
    h.version = kFileVersion;
    h.tileCount = countTiles(m);
    h.params = *m.getParams();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        Log::Error("NavMesh.Save: cannot write " + path);
        return false;
    }
    out.write(reinterpret_cast<const char*>(&h), sizeof(h));
    for (int i = 0; i < m.getMaxTiles(); ++i) {
        const dtMeshTile* t = m.getTile(i);
        if (!t || !t->header || !t->dataSize) continue;
        // The reference carries the tile's slot and salt. Storing it lets the loaded tile take the
        // same slot, so its polygon references stay as they were.
        TileHeader th{static_cast<uint32_t>(m.getTileRef(t)), t->dataSize};
        out.write(reinterpret_cast<const char*>(&th), sizeof(th));
        out.write(reinterpret_cast<const char*>(t->data), t->dataSize);
    }
    // Buffered bytes may fail to reach the disk only now, so the stream is flushed before its
    // state is tested.
    out.flush();
    if (!out) {
        Log::Error("NavMesh.Save: writing " + path + " failed");
        return false;
    }
    return true;
}

namespace {

// Detour reads a tile in place, trusting every count and index in it: a
// count past the data runs off the heap, an index past its array reads or
// writes whatever is there. So each is checked against the data first, the
// way Detour lays a tile out: header, vertices, polygons, links, detail
// meshes, detail vertices, detail triangles, bounding-volume tree, off-mesh
// connections, each padded to four bytes.
constexpr int kMaxCount = 1 << 20;

// Rounds up to a multiple of four, as Detour pads its sections: 5 becomes 8, and 8 stays 8.
size_t align4(size_t n) { return (n + 3) & ~size_t(3); }
bool finiteAll(const float* f, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}
// Does no bounds check. The section must already be known to lie inside the data, and base must be
// aligned for T.
template <class T>
const T* at(const unsigned char* base, size_t offset) {
    return reinterpret_cast<const T*>(base + offset);
}

// Returns an empty string for a tile that passes, otherwise a phrase that completes "tile N ..."
// in the log. The order matters: counts are bounded first, then the total size, and only then are
// the arrays read.
std::string checkTile(const unsigned char* data, size_t size, const dtNavMeshParams& params) {
    if (size < align4(sizeof(dtMeshHeader))) return "is shorter than a tile header";
    dtMeshHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC) return "is not Detour tile data";
    if (h.version != DT_NAVMESH_VERSION) return "is Detour tile data of version " + std::to_string(h.version);
    // Bounding each count to 0 through 1048576 keeps the size sums and the later 3 * count
    // products from overflowing.
    const int counts[] = {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount,
                          h.detailTriCount, h.bvNodeCount, h.offMeshConCount};
    for (int c : counts)
        if (c < 0 || c > kMaxCount) return "has a count of " + std::to_string(c);
    if (h.polyCount > params.maxPolys) return "has more polygons than the mesh allows";
    // Detour chains the links into a free list and writes to entry maxLinkCount - 1, which with
    // zero links would fall before the array.
    if (h.maxLinkCount < 1) return "has no room for links";
    // Compared by subtraction so that no sum can overflow. With 10 polygons and a base of 8, at
    // most 2 connections fit.
    if (h.offMeshBase < 0 || h.offMeshBase > h.polyCount || h.offMeshConCount > h.polyCount - h.offMeshBase)
        return "has off-mesh connections outside its polygons";
    if (!finiteAll(h.bmin, 3) || !finiteAll(h.bmax, 3) || !std::isfinite(h.walkableHeight) ||
        !std::isfinite(h.walkableRadius) || !std::isfinite(h.walkableClimb) || !std::isfinite(h.bvQuantFactor) ||
        (h.bvNodeCount > 0 && !(h.bvQuantFactor > 0)))
        return "has bounds that are not numbers";

    // These offsets must follow the section order and padding of Detour's addTile exactly; a
    // section out of place would have the checks below read the wrong bytes.
    size_t off = align4(sizeof(dtMeshHeader));
    const size_t vertsAt = off;
    off += align4(sizeof(float) * 3 * size_t(h.vertCount));
    const size_t polysAt = off;
    off += align4(sizeof(dtPoly) * size_t(h.polyCount));
    // The links get no offset because Detour rebuilds them when the tile is added, so their stored
    // contents don't matter.
    off += align4(sizeof(dtLink) * size_t(h.maxLinkCount));
    const size_t detailAt = off;
    off += align4(sizeof(dtPolyDetail) * size_t(h.detailMeshCount));
    const size_t detailVertsAt = off;
    off += align4(sizeof(float) * 3 * size_t(h.detailVertCount));
    const size_t detailTrisAt = off;
    off += align4(4 * size_t(h.detailTriCount));
    const size_t bvAt = off;
    off += align4(sizeof(dtBVNode) * size_t(h.bvNodeCount));
    const size_t conAt = off;
    off += align4(sizeof(dtOffMeshConnection) * size_t(h.offMeshConCount));
    // From here on each section lies inside the data. Bytes left over after the last section are
    // accepted.
    if (off > size) return "is shorter than its counts say (" + std::to_string(off) + " bytes for " + std::to_string(size) + ")";

    if (!finiteAll(at<float>(data, vertsAt), 3 * h.vertCount)) return "has a vertex that is not a number";
    if (!finiteAll(at<float>(data, detailVertsAt), 3 * h.detailVertCount)) return "has a detail vertex that is not a number";
    const dtPoly* polys = at<dtPoly>(data, polysAt);
    const dtPolyDetail* details = at<dtPolyDetail>(data, detailAt);
    const unsigned char* tris = data + detailTrisAt;
    for (int i = 0; i < h.polyCount; ++i) {
        const dtPoly& p = polys[i];
        const bool offMesh = p.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
        // An off-mesh connection is stored as a two-corner polygon; a ground polygon has 3 to 6
        // corners.
        if (offMesh ? p.vertCount != 2 : (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON))
            return "has polygon " + std::to_string(i) + " with " + std::to_string(p.vertCount) + " corners";
        for (int j = 0; j < p.vertCount; ++j) {
            if (p.verts[j] >= h.vertCount) return "has polygon " + std::to_string(i) + " naming a vertex it lacks";
            // Neighbours are numbered from 1, with 0 for an open border. In a tile of 10 polygons
            // the value 10 names polygon 9 and is valid, while 11 is refused. Values with
            // DT_EXT_LINK set mark a tile side instead of a polygon.
            const unsigned short n = p.neis[j];
            if (n != 0 && !(n & DT_EXT_LINK) && n > h.polyCount)
                return "has polygon " + std::to_string(i) + " next to a polygon it lacks";
        }
        // Connections have no detail mesh. For ground polygons, detail mesh i belongs to polygon
        // i, so the index must exist.
        if (offMesh) continue;
        if (i >= h.detailMeshCount) return "has polygon " + std::to_string(i) + " without its detail mesh";
        const dtPolyDetail& d = details[i];
        // Widened before adding, since a 32-bit base near its maximum would wrap to a small sum
        // and pass.
        if (size_t(d.vertBase) + d.vertCount > size_t(h.detailVertCount) || size_t(d.triBase) + d.triCount > size_t(h.detailTriCount))
            return "has a detail mesh outside its detail data";
        // The closest point on a polygon is looked for along the boundary
        // edges of its detail triangles: a polygon needs some.
        bool boundary = false;
        for (int t = 0; t < d.triCount; ++t) {
            const unsigned char* tri = tris + 4 * (size_t(d.triBase) + t);
            for (int k = 0; k < 3; ++k) {
                // Indexes below the polygon's corner count name its corners, and higher ones its
                // own detail vertices. With 4 corners and 2 detail vertices, 0 to 5 are valid and
                // 6 is refused.
                if (tri[k] >= p.vertCount + d.vertCount) return "has a detail triangle naming a vertex it lacks";
                // The fourth byte holds two flag bits per edge, the lower one marking a boundary
                // edge. A value of 4 shifted right by 2 gives 1, so edge 1 is on the boundary.
                boundary = boundary || ((tri[3] >> (2 * k)) & 1) != 0;
            }
        }
        if (!boundary) return "has polygon " + std::to_string(i) + " whose detail mesh has no edge";
    }
    const dtBVNode* nodes = at<dtBVNode>(data, bvAt);
    for (int i = 0; i < h.bvNodeCount; ++i) {
        const int n = nodes[i].i;
        // A leaf names a polygon; any other node says how far to skip.
        if (n >= 0 ? n >= h.polyCount : int64_t(i) - n > h.bvNodeCount)
            return "has a broken bounding-volume tree";
    }
    const dtOffMeshConnection* cons = at<dtOffMeshConnection>(data, conAt);
    for (int i = 0; i < h.offMeshConCount; ++i) {
        const dtOffMeshConnection& c = cons[i];
        // The index is tested before it is used to look up the polygon's type.
        if (c.poly >= h.polyCount || polys[c.poly].getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
            return "has an off-mesh connection without its polygon";
        if (!finiteAll(c.pos, 6) || !std::isfinite(c.rad) || c.rad < 0) return "has an off-mesh connection that is not a number";
    }
    return "";
}

// Returns an empty string, or a phrase that follows "holds " in the log. The polygon limit it
// accepts is the one checkTile later holds each tile to.
std::string checkParams(const dtNavMeshParams& p, uint32_t tileCount) {
    // Queries walk every tile cell their box covers: tiles of a millimetre
    // would have them walk for ever.
    auto sane = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (!sane(p.orig[0], -1e7f, 1e7f) || !sane(p.orig[1], -1e7f, 1e7f) || !sane(p.orig[2], -1e7f, 1e7f) ||
        !sane(p.tileWidth, 1, 1e5f) || !sane(p.tileHeight, 1, 1e5f))
        return "mesh parameters that are not sizes (tiles 1 m to 100 km across)";
    if (p.maxTiles < 1 || p.maxTiles > (1 << 16) || p.maxPolys < 1 || p.maxPolys > kMaxCount)
        return "room for " + std::to_string(p.maxTiles) + " tiles of " + std::to_string(p.maxPolys) + " polygons";
    if (tileCount > static_cast<uint32_t>(p.maxTiles)) return std::to_string(tileCount) + " tiles in room for " + std::to_string(p.maxTiles);
    return "";
}

}  // namespace

dtNavMesh* ReadNavMeshFile(const std::string& path) {
    // 64 MiB, passed to the file read as its size limit.
    constexpr size_t kMaxFileBytes = size_t(64) << 20;  // the city's is 140 kB
    std::string bytes, why;
    if (!ReadWholeFile(path, kMaxFileBytes, bytes, &why)) {
        Log::Error("NavMesh.Load: cannot open " + path + ": " + why);
        return nullptr;
    }
    return ReadNavMeshBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path);
}

dtNavMesh* ReadNavMeshBytes(const unsigned char* bytes, size_t size, const std::string& name) {
    auto refuse = [&](const std::string& why) -> dtNavMesh* {
        Log::Error("NavMesh.Load: " + name + " " + why);
        return nullptr;
    };
    FileHeader h;
    if (size < sizeof(h)) return refuse("is too short to be a navigation mesh");
    // The bytes may start at any address, so headers are copied out instead of being read through
    // a cast pointer.
    std::memcpy(&h, bytes, sizeof(h));
    if (std::memcmp(h.magic, kMagic, 4) != 0) return refuse("is not a navigation mesh file");
    if (h.version != kFileVersion)
        return refuse("has format version " + std::to_string(h.version) + ", expected " + std::to_string(kFileVersion));
    if (std::string why = checkParams(h.params, h.tileCount); !why.empty()) return refuse("holds " + why);
    // Every tile is read and checked before Detour sees any of it.
    struct Tile { TileHeader th; size_t at; };
    // Holds each tile's header and offset, not its data, so the caller's bytes must stay in place
    // until the second pass has copied them.
    std::vector<Tile> tiles;
    size_t at = sizeof(h);
    for (uint32_t i = 0; i < h.tileCount; ++i) {
        TileHeader th;
        // at never passes size, so size - at cannot wrap; at + sizeof(th) > size would need its
        // own overflow check.
        if (size - at < sizeof(th)) return refuse("is truncated");
        std::memcpy(&th, bytes + at, sizeof(th));
        at += sizeof(th);
        // Zero and negative sizes are refused before the cast to size_t.
        if (th.dataSize <= 0 || size - at < static_cast<size_t>(th.dataSize)) return refuse("is truncated");
        // The data is copied to aligned memory for checking as Detour will read it.
        std::vector<unsigned char> aligned(bytes + at, bytes + at + th.dataSize);
        if (std::string why = checkTile(aligned.data(), aligned.size(), h.params); !why.empty())
            return refuse("holds a damaged tile: tile " + std::to_string(i) + " " + why);
        tiles.push_back({th, at});
        at += static_cast<size_t>(th.dataSize);
    }
    if (at != size) return refuse("has " + std::to_string(size - at) + " bytes after its last tile");

    // Each refusal below frees the partly filled mesh, with the tiles it already owns, through
    // this holder.
    std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> held(dtAllocNavMesh(), dtFreeNavMesh);
    // Detour can still refuse sizes that passed checkParams: with 32-bit references, 16384 tiles
    // of 4096 polygons take 14 + 12 bits and leave 6 for the salt, where it wants at least 10.
    if (!held || dtStatusFailed(held->init(&h.params))) return refuse("holds unusable mesh parameters");
    for (const Tile& t : tiles) {
        // A zero reference lets Detour choose the slot. Any other one restores its salt, and a
        // salt of 0 in slot 0 would make polygon 0's reference equal to the null reference.
        // Decoding needs the bit widths set by init.
        if (t.th.tileRef != 0 && held->decodePolyIdSalt(t.th.tileRef) == 0) return refuse("holds a tile reference without a salt");
        // Must come from dtAlloc, because with DT_TILE_FREE_DATA Detour frees the block itself.
        auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<size_t>(t.th.dataSize), DT_ALLOC_PERM));
        if (!data) return refuse("is too large to load");
        std::memcpy(data, bytes + t.at, static_cast<size_t>(t.th.dataSize));
        if (dtStatusFailed(held->addTile(data, t.th.dataSize, DT_TILE_FREE_DATA, t.th.tileRef, nullptr))) {
            // A refused tile still belongs to this function; the tiles added earlier are freed
            // with the mesh.
            dtFree(data);
            return refuse("holds a damaged tile (two in one place, or a reference out of range)");
        }
    }
    return held.release();
}

}  // namespace cv::nav_detail
