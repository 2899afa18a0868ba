// The walls between the folders, read from the sources themselves: a
// forbidden include fails here with its file and line, long before it would
// tangle the layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the project's sources as plain text: they are loaded into memory line by line, and
// regular expressions pick out quoted includes and preference calls with a literal key. Each
// checker returns its problems as strings, so an empty list means a pass and a failure prints the
// list. The checkers take loaded sources rather than a path, which lets the last test run them on
// planted lines. The tables of walls and key folders hold the rules, and all matching is by path
// prefix.
struct Wall {
    const char* folder;                // sources under this folder...
    std::vector<std::string> allowed;  // ...may include headers starting with these
};

// Folders not listed (app, tools, tests, bench) may include anything. The
// navigation mesh builder is for the tools alone: the game links the queries.
const std::vector<Wall> kWalls = {
    {"platform/", {"platform/"}},
    {"shell/", {"platform/", "shell/"}},
    {"gameplay/", {"platform/", "shell/", "gameplay/", "traffic/"}},
    {"traffic/", {"platform/", "traffic/", "shell/SavedKeys.h"}},
    {"promo/", {"platform/", "promo/", "shell/SavedKeys.h", "shell/Collaborators.h"}},
    // The scene builders know game classes only by their registered names.
    {"content/", {"platform/", "content/"}},
};

// Headers here are barred to walled folders even where "platform/" is allowed, except to files
// inside this folder itself.
const std::string kToolsOnly = "platform/nav/builder/";

// Game folders take preference key names from the one table.
const std::vector<std::string> kKeyFolders = {"shell/", "gameplay/", "traffic/", "promo/"};
// Ends at the dot so that one prefix covers both the header and its .cpp.
const std::string kKeyTable = "shell/SavedKeys.";

// Without the environment variable the tests must be run from the source root.
fs::path SourceRoot() {
    const char* root = std::getenv("CORVADINE_SOURCE_DIR");
    return root ? fs::path(root) : fs::current_path();
}

// rfind from position 0 can match only at the start, so the rest of the string is not searched.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

struct Source {
    std::string path;  // relative, with forward slashes
    std::vector<std::string> lines;
};

std::vector<Source> ReadSources(const fs::path& root) {
    std::vector<Source> out;
    for (const char* top : {"platform", "shell", "gameplay", "traffic", "promo", "content", "app"}) {
        // A missing folder is skipped because the directory iterator would throw on it.
        if (!fs::exists(root / top)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root / top)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".hpp")) continue;
            // The generic form has forward slashes on every platform, which the prefixes in the
            // tables rely on.
            Source s{fs::relative(e.path(), root).generic_string(), {}};
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);) s.lines.push_back(line);
            out.push_back(std::move(s));
        }
    }
    return out;
}

// Problems as "file:line: text", for the sources given.
std::vector<std::string> WallBreaches(const std::vector<Source>& sources) {
    // Allows spaces before and after the #. Angle-bracket includes do not match, so system headers
    // are never judged.
    static const std::regex include(R"(^\s*#\s*include\s*\"([^\"]+)\")");
    std::vector<std::string> out;
    for (const Source& s : sources) {
        // The folder names end in a slash and do not overlap, so at most one wall fits a path. A
        // file under app/ finds none and is skipped.
        const Wall* wall = nullptr;
        for (const Wall& w : kWalls)
            if (StartsWith(s.path, w.folder)) wall = &w;
        if (!wall) continue;
        for (size_t i = 0; i < s.lines.size(); ++i) {
            std::smatch m;
            if (!std::regex_search(s.lines[i], m, include)) continue;
            const std::string target = m[1];
            // A project header is one with a folder; same-folder includes by bare name are fine.
            if (target.find('/') == std::string::npos) continue;
            bool ok = false;
            // An allowed entry may be a folder or one whole header: traffic/ gets
            // "shell/SavedKeys.h" but nothing else from shell/.
            for (const std::string& a : wall->allowed) ok = ok || StartsWith(target, a);
            // Must come after the loop, since it overrides a match on "platform/". From traffic/,
            // "platform/nav/NavMesh.h" passes while "platform/nav/builder/NavMeshBuilder.h" is
            // refused.
            if (StartsWith(target, kToolsOnly) && !StartsWith(s.path, kToolsOnly)) ok = false;
            if (!ok)
                out.push_back(s.path + ":" + std::to_string(i + 1) + ": " + wall->folder + " may not include \"" +
                              target + "\"");
        }
    }
    return out;
}

// Finds Prefs calls whose first argument opens with a quote on the same line. A key passed as a
// named constant does not match, and the table's own files are exempt because the names are
// spelled there.
std::vector<std::string> KeyLiterals(const std::vector<Source>& sources) {
    static const std::regex literal(R"(Prefs::\w+\(\s*\")");
    std::vector<std::string> out;
    for (const Source& s : sources) {
        bool game = false;
        for (const std::string& f : kKeyFolders) game = game || StartsWith(s.path, f);
        if (!game || StartsWith(s.path, kKeyTable)) continue;
        for (size_t i = 0; i < s.lines.size(); ++i)
            if (std::regex_search(s.lines[i], literal))
                out.push_back(s.path + ":" + std::to_string(i + 1) + ": a preference key spelled outside " +
                              kKeyTable + "h");
    }
    return out;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

}  // namespace

TEST(Layers, NoFolderIncludesAcrossItsWall) {
    const auto sources = ReadSources(SourceRoot());
    // Guards against a wrong root: with no sources read, the breach list would be empty and the
    // test would pass without checking anything.
    ASSERT_GT(sources.size(), 50u) << "the sources were not found under " << SourceRoot();
    const auto breaches = WallBreaches(sources);
    EXPECT_TRUE(breaches.empty()) << Join(breaches);
}

TEST(Layers, PreferenceKeysAreSpelledInTheirTableOnly) {
    const auto problems = KeyLiterals(ReadSources(SourceRoot()));
    EXPECT_TRUE(problems.empty()) << Join(problems);
}

// The checks themselves, on planted lines.
TEST(Layers, PlantedBreachesAreNamedWithFileAndLine) {
    // Mixes allowed lines with forbidden ones, so a checker that flags too much fails as well. The
    // indented "# include" tests the loose spacing, and app/U.cpp must give no breach because it
    // has no wall.
    const std::vector<Source> planted = {
        {"platform/physics/X.cpp", {"#include <vector>", "#include \"platform/core/Log.h\"", "#include \"shell/MainMenu.h\""}},
        {"traffic/Y.cpp", {"#include \"shell/SavedKeys.h\"", "  # include \"promo/IAS_Manager.h\""}},
        {"promo/Z.cpp", {"#include \"shell/Collaborators.h\"", "#include \"gameplay/Water_behave.h\""}},
        {"content/W.cpp", {"#include \"traffic/TrafficLaneManager.h\""}},
        {"shell/V.cpp", {"#include \"gameplay/VehicleManager.h\"", "int n = cv::Prefs::GetInt(\"GameScore\");"}},
        {"app/U.cpp", {"#include \"promo/IAS_Manager.h\""}},
        {"traffic/T.cpp", {"#include \"platform/nav/NavMesh.h\"", "#include \"platform/nav/builder/NavMeshBuilder.h\""}},
    };
    EXPECT_EQ(WallBreaches(planted), (std::vector<std::string>{
                                         "platform/physics/X.cpp:3: platform/ may not include \"shell/MainMenu.h\"",
                                         "traffic/Y.cpp:2: traffic/ may not include \"promo/IAS_Manager.h\"",
                                         "promo/Z.cpp:2: promo/ may not include \"gameplay/Water_behave.h\"",
                                         "content/W.cpp:1: content/ may not include \"traffic/TrafficLaneManager.h\"",
                                         "shell/V.cpp:1: shell/ may not include \"gameplay/VehicleManager.h\"",
                                         "traffic/T.cpp:2: traffic/ may not include \"platform/nav/builder/NavMeshBuilder.h\"",
                                     }));
    EXPECT_EQ(KeyLiterals(planted),
              (std::vector<std::string>{"shell/V.cpp:2: a preference key spelled outside shell/SavedKeys.h"}));
}
