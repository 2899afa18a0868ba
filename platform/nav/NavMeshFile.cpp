#include "platform/nav/NavMeshFile.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/Log.h"

namespace cv::nav_detail {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'N', 'M'};
constexpr uint32_t kFileVersion = 1;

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

uint32_t countTiles(const dtNavMesh& m) {
    uint32_t n = 0;
    for (int i = 0; i < m.getMaxTiles(); ++i)
        if (const dtMeshTile* t = m.getTile(i); t && t->header) ++n;
    return n;
}

}  // namespace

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
        TileHeader th{static_cast<uint32_t>(m.getTileRef(t)), t->dataSize};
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

dtNavMesh* ReadNavMeshFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::Error("NavMesh.Load: cannot open " + path);
        return nullptr;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FileHeader h;
    if (bytes.size() < sizeof(h)) {
        Log::Error("NavMesh.Load: " + path + " is too short to be a navigation mesh");
        return nullptr;
    }
    std::memcpy(&h, bytes.data(), sizeof(h));
    if (std::memcmp(h.magic, kMagic, 4) != 0) {
        Log::Error("NavMesh.Load: " + path + " is not a navigation mesh file");
        return nullptr;
    }
    if (h.version != kFileVersion) {
        Log::Error("NavMesh.Load: " + path + " has format version " + std::to_string(h.version) + ", expected " +
                   std::to_string(kFileVersion));
        return nullptr;
    }
    std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> held(dtAllocNavMesh(), dtFreeNavMesh);
    if (!held || dtStatusFailed(held->init(&h.params))) {
        Log::Error("NavMesh.Load: " + path + " holds unusable mesh parameters");
        return nullptr;
    }
    size_t at = sizeof(h);
    for (uint32_t i = 0; i < h.tileCount; ++i) {
        TileHeader th;
        if (bytes.size() - at < sizeof(th)) {
            Log::Error("NavMesh.Load: " + path + " is truncated");
            return nullptr;
        }
        std::memcpy(&th, bytes.data() + at, sizeof(th));
        at += sizeof(th);
        if (th.dataSize <= 0 || bytes.size() - at < static_cast<size_t>(th.dataSize)) {
            Log::Error("NavMesh.Load: " + path + " is truncated");
            return nullptr;
        }
        auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<size_t>(th.dataSize), DT_ALLOC_PERM));
        std::memcpy(data, bytes.data() + at, static_cast<size_t>(th.dataSize));
        at += static_cast<size_t>(th.dataSize);
        if (dtStatusFailed(held->addTile(data, th.dataSize, DT_TILE_FREE_DATA, th.tileRef, nullptr))) {
            dtFree(data);
            Log::Error("NavMesh.Load: " + path + " holds a damaged tile");
            return nullptr;
        }
    }
    return held.release();
}

}  // namespace cv::nav_detail
