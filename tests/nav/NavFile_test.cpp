// Navigation mesh files that are damaged, cut or lie about their contents:
// each is refused with its reason before Detour reads any of it, and the
// mesh stays empty, answering every query safely.
#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include "TestDirs.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/Log.h"
#include "platform/nav/NavMesh.h"
#include "platform/nav/builder/NavMeshBuilder.h"

namespace fs = std::filesystem;
using namespace cv;

namespace {

// The file as written: a header, then per tile its reference, size and data.
constexpr size_t kFileHeader = 4 + 4 + 4 + sizeof(dtNavMeshParams);
// Four bytes of reference, then four of data size; the size of the first tile is thus at
// kFileHeader + 4.
constexpr size_t kTileHeader = 8;
// Follows two four-byte words, the second of which, at 4, is the format version.
constexpr size_t kTileCountAt = 8;
constexpr size_t kParamsAt = 12;

// Builds the mesh once and hands out copies. An empty string means the build failed, which the
// test checks before it uses any offset.
std::string goodFile() {
    static const std::string bytes = [] {
        // A road with a bend over several tiles, as the city has.
        std::vector<Vec3> v;
        std::vector<int> t;
        // Two triangles sharing the diagonal from b to b + 2. The corners are ordered so that both
        // face up, +y.
        auto quad = [&](float x0, float z0, float x1, float z1) {
            const int b = static_cast<int>(v.size());
            v.insert(v.end(), {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}});
            t.insert(t.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        };
        quad(0, 0, 8, 60);
        // Overlaps the first strip in the square from (0, 52) to (8, 60), which joins the two into
        // one bent road.
        quad(0, 52, 60, 60);
        NavMeshBuildSettings s;
        s.tileSize = 32;
        NavMeshData mesh;
        if (!BuildNavMesh(v, t, s, mesh)) return std::string();
        const fs::path dir = testdirs::Fresh("corvadine-navfile");
        // Goes through the real Save, so the offsets above are tried against what the writer puts
        // in a file.
        mesh.Save((dir / "good.nav").string());
        std::ifstream in(dir / "good.nav", std::ios::binary);
        std::string out((std::istreambuf_iterator<char>(in)), {});
        fs::remove_all(dir);
        return out;
    }();
    return bytes;
}

// Overwrites sizeof(T) bytes in place, so callers name T to match the width of the field. It
// copies bytes because a field may sit at an address not aligned for T. The string must already
// reach past at + sizeof(T).
template <class T>
void put(std::string& b, size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}
template <class T>
T get(const std::string& b, size_t at) {
    T v;
    std::memcpy(&v, &b[at], sizeof v);
    return v;
}
// Where the first tile's data starts, and its parts.
size_t tile0() { return kFileHeader + kTileHeader; }
size_t header(size_t field) { return tile0() + field; }
// Rounds up to a multiple of four, as Detour pads each part of a tile: 9 becomes 12, 12 stays 12.
size_t align4(size_t n) { return (n + 3) & ~size_t(3); }
int count(const std::string& b, size_t field) { return get<int>(b, header(field)); }
// The parts of a tile lie one after another with no table of offsets, so each start is the sum of
// the parts before it. Here these are the header and the vertices, three floats or 12 bytes each.
// The counts come from the bytes themselves, so an offset has to be worked out before a count is
// damaged.
size_t polys(const std::string& b) {
    return tile0() + align4(sizeof(dtMeshHeader)) + align4(12 * size_t(count(b, offsetof(dtMeshHeader, vertCount))));
}
// Skips the polygons and then the links, whose space is reserved by maxLinkCount.
size_t details(const std::string& b) {
    return polys(b) + align4(sizeof(dtPoly) * size_t(count(b, offsetof(dtMeshHeader, polyCount)))) +
           align4(sizeof(dtLink) * size_t(count(b, offsetof(dtMeshHeader, maxLinkCount))));
}
// Skips the detail meshes, their extra vertices at 12 bytes each and their triangles at 4 bytes
// each.
size_t bvTree(const std::string& b) {
    return details(b) + align4(sizeof(dtPolyDetail) * size_t(count(b, offsetof(dtMeshHeader, detailMeshCount)))) +
           align4(12 * size_t(count(b, offsetof(dtMeshHeader, detailVertCount)))) +
           align4(4 * size_t(count(b, offsetof(dtMeshHeader, detailTriCount))));
}

}  // namespace

TEST(NavFile, DamagedFilesAreRefusedBeforeDetourSeesThem) {
    const std::string good = goodFile();
    ASSERT_FALSE(good.empty());
    {
        // The undamaged bytes must load, or the refusals below would prove nothing about the
        // damage.
        NavMeshData ok;
        ASSERT_TRUE(ok.LoadBytes(good, "good.nav"));
        ASSERT_GE(ok.tileCount(), 2) << "the cases below need a second tile";
        ASSERT_GT(count(good, offsetof(dtMeshHeader, bvNodeCount)), 0) << "and a bounding-volume tree";
    }
    const int firstSize = get<int32_t>(good, kFileHeader + 4);
    // The damage works on a private copy of the good file; the message is a part of the logged
    // reason, not the whole line.
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* message;
    };
    // Each case spoils one thing and leaves the rest valid, so the reason logged belongs to that
    // check. Some values are picked with care: 0x7FFF lacks Detour's external-link bit, so it
    // reads as a neighbour within the tile, and -2147483647 is a skip distance that can still be
    // negated without overflow.
    const Case cases[] = {
        {"cut to ten bytes", [](std::string& b) { b.resize(10); }, "is too short to be a navigation mesh"},
        {"another file", [](std::string& b) { b.replace(0, 4, "PK\x03\x04"); }, "is not a navigation mesh file"},
        {"a newer format", [](std::string& b) { put<uint32_t>(b, 4, 2); }, "has format version 2, expected 1"},
        {"one tile more than it holds", [](std::string& b) { put<uint32_t>(b, kTileCountAt, get<uint32_t>(b, kTileCountAt) + 1); },
         "is truncated"},
        {"four billion tiles", [](std::string& b) { put<uint32_t>(b, kTileCountAt, 0xFFFFFFFFu); }, "holds 4294967295 tiles in room for"},
        {"one tile fewer than it holds", [](std::string& b) { put<uint32_t>(b, kTileCountAt, get<uint32_t>(b, kTileCountAt) - 1); },
         "bytes after its last tile"},
        {"room for a billion tiles", [](std::string& b) { put<int>(b, kParamsAt + offsetof(dtNavMeshParams, maxTiles), 1 << 30); },
         "holds room for 1073741824 tiles"},
        {"tiles of no width", [](std::string& b) { put<float>(b, kParamsAt + offsetof(dtNavMeshParams, tileWidth), NAN); },
         "holds mesh parameters that are not sizes"},
        {"a tile of negative size", [](std::string& b) { put<int32_t>(b, kFileHeader + 4, -5); }, "is truncated"},
        {"a tile larger than the file", [](std::string& b) { put<int32_t>(b, kFileHeader + 4, 1 << 30); }, "is truncated"},
        {"a tile that is not Detour's", [](std::string& b) { put<int>(b, header(offsetof(dtMeshHeader, magic)), 0x12345678); },
         "holds a damaged tile: tile 0 is not Detour tile data"},
        {"a thousand polygons more", [](std::string& b) {
             // The data keeps its size while the count grows, so the parts add up to more than the
             // tile holds.
             put<int>(b, header(offsetof(dtMeshHeader, polyCount)), get<int>(b, header(offsetof(dtMeshHeader, polyCount))) + 1000);
         }, "holds a damaged tile: tile 0 is shorter than its counts say"},
        {"a negative vertex count", [](std::string& b) { put<int>(b, header(offsetof(dtMeshHeader, vertCount)), -1); },
         "holds a damaged tile: tile 0 has a count of -1"},
        {"no room for links", [](std::string& b) { put<int>(b, header(offsetof(dtMeshHeader, maxLinkCount)), 0); },
         "holds a damaged tile: tile 0 has no room for links"},
        {"a polygon corner past the vertices", [](std::string& b) { put<uint16_t>(b, polys(b) + offsetof(dtPoly, verts), 60000); },
         "holds a damaged tile: tile 0 has polygon 0 naming a vertex it lacks"},
        {"a neighbour past the polygons", [](std::string& b) { put<uint16_t>(b, polys(b) + offsetof(dtPoly, neis), 0x7FFF); },
         "holds a damaged tile: tile 0 has polygon 0 next to a polygon it lacks"},
        {"a polygon of seven corners", [](std::string& b) { put<uint8_t>(b, polys(b) + offsetof(dtPoly, vertCount), 7); },
         "holds a damaged tile: tile 0 has polygon 0 with 7 corners"},
        {"off-mesh connections past the polygons", [](std::string& b) { put<int>(b, header(offsetof(dtMeshHeader, offMeshBase)), 1 << 20); },
         "holds a damaged tile: tile 0 has off-mesh connections outside its polygons"},
        {"bounds that are not numbers", [](std::string& b) { put<float>(b, header(offsetof(dtMeshHeader, bmin)), INFINITY); },
         "holds a damaged tile: tile 0 has bounds that are not numbers"},
        {"tiles a millimetre across", [](std::string& b) { put<float>(b, kParamsAt + offsetof(dtNavMeshParams, tileWidth), 0.001f); },
         "holds mesh parameters that are not sizes"},
        {"a polygon whose detail mesh has no triangles",
         [](std::string& b) { put<uint8_t>(b, details(b) + offsetof(dtPolyDetail, triCount), 0); },
         "holds a damaged tile: tile 0 has polygon 0 whose detail mesh has no edge"},
        {"a detail mesh past its triangles",
         [](std::string& b) { put<uint32_t>(b, details(b) + offsetof(dtPolyDetail, triBase), 1u << 30); },
         "holds a damaged tile: tile 0 has a detail mesh outside its detail data"},
        {"a tree that skips past its end",
         [](std::string& b) { put<int>(b, bvTree(b) + offsetof(dtBVNode, i), -2147483647); },
         "holds a damaged tile: tile 0 has a broken bounding-volume tree"},
        {"the same tile twice", [&](std::string& b) {
             // Copies the first tile with its reference and size in front, as the file stores it.
             const std::string tile = b.substr(kFileHeader, kTileHeader + static_cast<size_t>(firstSize));
             b += tile;
             // Without the raised count the copy would be refused as bytes after the last tile,
             // and the check for two tiles in one place would not be reached.
             put<uint32_t>(b, kTileCountAt, get<uint32_t>(b, kTileCountAt) + 1);
         }, "holds a damaged tile (two in one place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        // Has to exist before the load, to catch what it logs.
        LogCapture log;
        NavMeshData data;
        EXPECT_FALSE(data.LoadBytes(bytes, "city.nav"));
        // Takes the last entry; the stand-by text makes a silent refusal fail the next check
        // readably.
        const std::string said = log.entries().empty() ? "(nothing logged)" : log.entries().back().message;
        // A result of 0 means the message starts with this text, so the reason names the file
        // given to the load.
        EXPECT_EQ(said.rfind("NavMesh.Load: city.nav ", 0), 0u) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_FALSE(data.valid());
        NavMeshHit hit;
        NavMeshPath path;
        // Both points lie on the road, one in each strip, so no answer here comes from the mesh
        // being empty and not from asking beside it.
        EXPECT_FALSE(data.SamplePosition({4, 0, 5}, hit, 10));
        EXPECT_FALSE(data.CalculatePath({4, 0, 5}, {55, 0, 56}, kNavAllAreas, path));
        EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
    }
}

// /dev/zero can be read without end, so a loader that read first and checked later would not come
// back. The kind of file has to be settled before its contents.
TEST(NavFile, ADirectoryOrADeviceIsNoFileToLoad) {
    const struct { const char* path; const char* message; } cases[] = {
        {"/tmp", "it is a directory"},
        {"/dev/zero", "it is not a regular file"},
    };
    for (auto& c : cases) {
        LogCapture log;
        NavMeshData data;
        EXPECT_FALSE(data.Load(c.path));
        EXPECT_TRUE(log.contains(c.message)) << c.path;
    }
}
