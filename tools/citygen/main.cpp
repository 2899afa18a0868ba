// Writes the driving scene's level file (and its navigation mesh) from the
// city plan. Deterministic for a seed; the output is committed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/citygen/CityPlan.h"
#include "tools/citygen/LevelWriter.h"

int main(int argc, char** argv) {
    citygen::CityOptions options;
    std::string out = "data/levels/driving.json";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-citygen [--seed N] [--out FILE]\n");
            return 2;
        }
    }
    const citygen::CityPlan plan = citygen::GeneratePlan(options);
    const nlohmann::json level = citygen::WriteDrivingLevel(plan);
    std::ofstream f(out);
    if (!f) {
        std::fprintf(stderr, "corvadine-citygen: cannot write %s\n", out.c_str());
        return 1;
    }
    f << level.dump(1) << "\n";
    std::printf("%s: %zu roads, %zu lanes, %zu buildings\n", out.c_str(), plan.roads.size(), plan.lanes.size(),
                plan.buildings.size());
    return 0;
}
