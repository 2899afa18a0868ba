#pragma once
// Internal: the navigation mesh file. Layout (little-endian, as written by
// this machine's structs): the magic "CVNM", the format version (1), the tile
// count and Detour's mesh parameters; then per tile its Detour reference, its
// size in bytes and its data. Reading is the one place where bytes from disk
// become a Detour mesh.
#include <cstddef>
#include <string>

class dtNavMesh;

namespace cv::nav_detail {

// False, with the reason logged, when the file cannot be written whole.
bool WriteNavMeshFile(const dtNavMesh& mesh, const std::string& path);

// The mesh a file holds (the caller owns it: dtFreeNavMesh), or nullptr with
// the reason logged. Every header, count and index is checked against the
// data before Detour is handed any of it.
dtNavMesh* ReadNavMeshFile(const std::string& path);
// The same for a file's bytes in memory; name heads the messages.
dtNavMesh* ReadNavMeshBytes(const unsigned char* bytes, size_t size, const std::string& name);

}  // namespace cv::nav_detail
