// Writes the driving scene's level file (and its navigation mesh) from the
// city plan. Deterministic for a seed; the output is committed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/media/Texture.h"
#include "tools/citygen/CityLooks.h"
#include "tools/citygen/CityPlan.h"
#include "tools/citygen/LevelWriter.h"
#include "platform/nav/builder/NavMeshBuilder.h"
#include <chrono>
#include <filesystem>

// Exit codes: 2 for bad arguments, 1 when a write or the mesh build fails, 0 on success. Files
// written before a failure stay on disk.
int main(int argc, char** argv) {
    citygen::CityOptions options;
    std::string out = "data/levels/driving.json";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag given last has no value, so it falls through to the usage message. Text that is
        // not a number reads as seed 0.
        if (a == "--seed" && i + 1 < argc) options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-citygen [--seed N] [--out FILE]\n");
            return 2;
        }
    }
    const citygen::CityPlan plan = citygen::GeneratePlan(options);
    const nlohmann::json level = citygen::WriteDrivingLevel(plan);
    // Opening a file does not create its folder, so the folder of --out must already exist.
    std::ofstream f(out);
    if (!f) {
        std::fprintf(stderr, "corvadine-citygen: cannot write %s\n", out.c_str());
        return 1;
    }
    f << level.dump(1) << "\n";
    // The city's meshes and the facade picture, in the data folder above the levels.
    const std::filesystem::path data = std::filesystem::path(out).parent_path().parent_path();
    // For data/levels/driving.json the data folder is data, two levels up from the file. Mesh
    // paths are relative to it.
    for (const auto& m : citygen::BuildCityLooks(plan).meshes) {
        const std::filesystem::path path = data / m.path;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream mf(path);
        if (!(mf << m.numbers.dump() << "\n")) {
            std::fprintf(stderr, "corvadine-citygen: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    {
        // FacadePixels sets the size, so it has to run before WritePng reads w and h.
        int w = 0, h = 0;
        const std::vector<uint8_t> px = citygen::FacadePixels(w, h);
        std::string why;
        std::filesystem::create_directories(data / "textures");
        if (!cv::WritePng((data / "textures" / "facade.png").string(), w, h, px.data(), &why)) {
            std::fprintf(stderr, "corvadine-citygen: %s\n", why.c_str());
            return 1;
        }
    }
    // The navigation mesh over the streets, beside the level file.
    std::vector<float> flat;
    std::vector<int> tris;
    citygen::WalkableGeometry(plan, flat, tris);
    std::vector<cv::Vec3> verts;
    // Three floats become one vertex in the same order, so the indices in tris stay valid: floats
    // 3 to 5 are vertex 1.
    for (size_t i = 0; i + 2 < flat.size(); i += 3) verts.push_back({flat[i], flat[i + 1], flat[i + 2]});
    cv::NavMeshBuildSettings settings = citygen::NavSettings();
    cv::NavMeshData nav;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string navPath = (std::filesystem::path(out).parent_path() / "driving.nav").string();
    // Save runs only after a successful build, and both failures end in the same message. The time
    // printed below covers both steps.
    if (!cv::BuildNavMesh(verts, tris, settings, nav) || !nav.Save(navPath)) {
        std::fprintf(stderr, "corvadine-citygen: the navigation mesh could not be built\n");
        return 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %d tiles, %d polygons (%.1f s)\n", navPath.c_str(), nav.tileCount(), nav.polygonCount(), secs);
    std::printf("%s: %zu roads, %zu lanes, %zu buildings\n", out.c_str(), plan.roads.size(), plan.lanes.size(),
                plan.buildings.size());
    return 0;
}
