// Navigation mesh files: whatever the bytes, loading refuses them or gives a
// mesh that queries answer safely.
#include "fuzz/FuzzTarget.h"
#include "platform/core/Log.h"
#include "platform/nav/NavMesh.h"

CORVADINE_FUZZ_TARGET(nav) {
    static const bool quiet = [] {
        cv::Log::SetQuiet(true);
        return true;
    }();
    (void)quiet;
    cv::NavMeshData mesh;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!mesh.LoadBytes(bytes, "fuzz.nav")) {
        if (mesh.valid()) fuzz::Fail("a refused file left a mesh");
        return 0;
    }
    // A loaded mesh is read by the queries the traffic uses.
    const cv::Vec3 points[] = {{0, 0, 0}, {40, 0, 40}, {-100, 2, 55}, {300, 0, -20}};
    for (const auto& a : points) {
        cv::NavMeshHit hit;
        mesh.SamplePosition(a, hit, 50);
        mesh.FindClosestEdge(a, hit);
        for (const auto& b : points) {
            cv::NavMeshPath path;
            mesh.CalculatePath(a, b, cv::kNavAllAreas, path);
        }
    }
    return 0;
}
