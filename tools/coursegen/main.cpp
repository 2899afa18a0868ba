// Writes the drift course (drift_course.json, drift_course_player.json) and
// the HUD's pictures (textures/*.png) from the course plan. The output is
// committed; run it again after changing the plan, the venue or the HUD.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/media/Texture.h"
#include "tools/coursegen/CourseLevel.h"
#include "tools/coursegen/Icons.h"

// Writes both level files first and the pictures after them, and stops at the first failure, so a
// run that ends early leaves the files already written in place. Exit codes: 0 when all is done, 1
// when a file cannot be written, 2 for a bad command line.
int main(int argc, char** argv) {
    std::string data = "data";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A trailing --data-dir with no value fails the bound check and ends in the usage message.
        // Given more than once, the last one counts.
        if (a == "--data-dir" && i + 1 < argc) data = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-coursegen [--data-dir DIR]\n");
            return 2;
        }
    }
    namespace fs = std::filesystem;
    const coursegen::CoursePlan plan = coursegen::DriftCircuit();
    const struct { const char* file; nlohmann::json level; } levels[] = {
        {coursegen::kVenueFile, coursegen::VenueLevel(plan)},
        {coursegen::kRunFile, coursegen::RunLevel(plan)},
    };
    for (auto& l : levels) {
        const std::string path = (fs::path(data) / "levels" / l.file).string();
        // Opening a stream makes no directories, so the levels folder has to exist beforehand,
        // while the pictures' folder is created in the loop below.
        std::ofstream f(path);
        if (!f) {
            std::fprintf(stderr, "corvadine-coursegen: cannot write %s\n", path.c_str());
            return 1;
        }
        f << l.level.dump(1) << "\n";
        std::printf("%s: %zu objects\n", path.c_str(), l.level["objects"].size());
    }
    for (const coursegen::Icon& icon : coursegen::HudIcons()) {
        const fs::path path = fs::path(data) / icon.file;
        fs::create_directories(path.parent_path());
        std::string why;
        if (!cv::WritePng(path.string(), icon.size, icon.size, icon.rgba.data(), &why)) {
            std::fprintf(stderr, "corvadine-coursegen: %s\n", why.c_str());
            return 1;
        }
        std::printf("%s\n", path.string().c_str());
    }
    std::printf("course: %.0f m, %zu gates, %zu corners\n", plan.length, plan.gates.size(), plan.corners.size());
    return 0;
}
