// The game as a player gets it: installed from the build into a scratch
// prefix, and as the Debian package unpacked into a scratch root, each run
// from there with nothing pointing it at the source tree; and the plain
// error when its data is nowhere to be found.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestDirs.h"
#include "platform/media/Texture.h"
#include "platform/prefs/Prefs.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int code = -1;
    std::string output;
};

// A shell command with its output; the game's own variables are cleared so
// only what the installed tree holds can be found.
Outcome run(const std::string& command, const fs::path& scratch) {
    const fs::path out = scratch / "command-output.txt";
    const std::string line = "cd " + scratch.string() + " && env -u CORVADINE_SOURCE_DIR -u CORVADINE_DATA_ROOT " +
                             command + " > " + out.string() + " 2>&1";
    Outcome r;
    const int status = std::system(line.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    r.output.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A few seconds of the headless demo: the autopilot answers the first
// launch's question, goes through the menu and drives off. The question's
// answer in the store and the sound it recorded show the levels and the
// sounds were read from the installed data.
void playsTheDemo(const fs::path& exe, const fs::path& scratch, const std::string& env = "") {
    const fs::path data = scratch / "player", wav = scratch / "demo.wav";
    const Outcome r = run(env + quoted(exe) + " --headless --autopilot --seconds 6 --data-dir " + quoted(data) +
                          " --record-sound " + quoted(wav),
                      scratch);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("consent question answered"), std::string::npos) << r.output;
    std::string why;
    auto store = cv::PrefsStore::Open((data / "prefs.db").string(), &why);
    ASSERT_TRUE(store) << why;
    EXPECT_EQ(store->GetInt("Bool", 0), 1);
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 44u) << r.output;
    size_t loud = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        loud += s > 300 || s < -300;
    }
    EXPECT_GT(loud, 1000u) << "the demo was silent: no sounds found";
}

// What the installed tree holds below its prefix, the desktop's entry and
// icons among it.
void holdsTheGame(const fs::path& prefix) {
    for (const char* file : {"bin/corvadine", "share/corvadine/levels/startup.json", "share/corvadine/levels/driving.nav",
                             "share/corvadine/levels/drift_course_player.json", "share/corvadine/audio/engine.wav",
                             "share/corvadine/textures/star.png", "share/corvadine/meshes/vehicle0_body.json",
                             "share/corvadine/fonts/DejaVuSans.ttf",
                             "share/corvadine/fonts/DejaVuSans-Bold.ttf", "share/corvadine/icons/corvadine_64.png",
                             "share/applications/corvadine.desktop"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    EXPECT_FALSE(fs::exists(prefix / "share/corvadine/promo")) << "the promotion server's samples stay with the tools";
    for (int size : {32, 48, 64, 128, 256}) {
        const fs::path icon = prefix / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps/corvadine.png";
        std::string why;
        auto t = cv::Texture::LoadPng(icon.string(), &why);
        ASSERT_TRUE(t) << why;
        EXPECT_EQ(t->width, size);
        EXPECT_EQ(t->height, size);
    }
    const Outcome valid = run("desktop-file-validate " + quoted(prefix / "share/applications/corvadine.desktop"), prefix);
    EXPECT_EQ(valid.code, 0) << valid.output;
    EXPECT_EQ(valid.output, "") << "no warnings either";
    std::ifstream in(prefix / "share/applications/corvadine.desktop");
    const std::string entry((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(entry.find("\nExec=corvadine\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=corvadine\n"), std::string::npos);
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = testdirs::Fresh("corvadine-install");
        prefix = scratch / "prefix";
    }
    void TearDown() override { fs::remove_all(scratch); }
    void install() {
        const Outcome r = run(std::string(CORVADINE_CMAKE) + " --install " + quoted(CORVADINE_BUILD_DIR) + " --prefix " +
                              quoted(prefix),
                          scratch);
        ASSERT_EQ(r.code, 0) << r.output;
    }
    fs::path scratch, prefix;
};

}  // namespace

TEST_F(Installed, TheInstalledTreeHoldsTheGameAndPlaysFromWhereverItIsMoved) {
    ASSERT_NO_FATAL_FAILURE(install());
    ASSERT_NO_FATAL_FAILURE(holdsTheGame(prefix));
    // Moved as a whole, it still finds its data beside its executable.
    const fs::path moved = scratch / "elsewhere";
    fs::rename(prefix, moved);
    playsTheDemo(moved / "bin/corvadine", scratch);
}

TEST_F(Installed, TheDataFolderCanBeNamedAndItsAbsenceIsSaidPlainly) {
    ASSERT_NO_FATAL_FAILURE(install());
    const fs::path lone = scratch / "lone" / "bin";
    fs::create_directories(lone);
    fs::copy_file(prefix / "bin/corvadine", lone / "corvadine");
    const fs::path data = prefix / "share/corvadine";

    // Pointed at a folder without the data: that folder, and no other.
    Outcome r = run("CORVADINE_DATA_ROOT=" + quoted(scratch / "nowhere") + " " + quoted(prefix / "bin/corvadine") +
                " --headless --frames 5 --data-dir " + quoted(scratch / "player"),
            scratch);
    EXPECT_EQ(r.code, 4) << r.output;
    EXPECT_NE(r.output.find((scratch / "nowhere").string() + " (CORVADINE_DATA_ROOT names that folder"), std::string::npos)
        << r.output;

    // Pointed at the installed data, the lone executable plays.
    playsTheDemo(lone / "corvadine", scratch, "CORVADINE_DATA_ROOT=" + quoted(data) + " ");

    // An executable on its own, nothing beside it.
    if (fs::exists(CORVADINE_INSTALL_DATADIR_ON_THIS_MACHINE))
        GTEST_SKIP() << "a copy installed on this machine would be found";
    r = run(quoted(lone / "corvadine") + " --headless --frames 5 --data-dir " + quoted(scratch / "player"), scratch);
    EXPECT_EQ(r.code, 4) << r.output;
    EXPECT_NE(r.output.find("the game's data (levels/startup.json) is not found in "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find((scratch / "lone/share/corvadine").string()), std::string::npos) << "names where it looked";
    EXPECT_NE(r.output.find("set CORVADINE_DATA_ROOT"), std::string::npos) << r.output;
}

TEST_F(Installed, TheDebianPackageUnpacksIntoAScratchRootAndPlays) {
    const fs::path out = scratch / "package";
    Outcome r = run(std::string(CORVADINE_CPACK) + " -G DEB --config " + quoted(fs::path(CORVADINE_BUILD_DIR) / "CPackConfig.cmake") +
                    " -B " + quoted(out),
                scratch);
    ASSERT_EQ(r.code, 0) << r.output;
    fs::path deb;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << r.output;
    EXPECT_EQ(deb.filename().string().rfind("corvadine_", 0), 0u) << deb;

    r = run("dpkg-deb --field " + quoted(deb) + " Package Section Depends Architecture", scratch);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Package: corvadine\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Section: games\n"), std::string::npos) << r.output;
    // The libraries it links come in as dependencies.
    for (const char* lib : {"libsdl2", "libopenal", "libcurl", "libsqlite3", "libpng", "libepoxy"})
        EXPECT_NE(r.output.find(lib), std::string::npos) << lib << " missing from\n" << r.output;

    const fs::path root = scratch / "root";
    r = run("dpkg -x " + quoted(deb) + " " + quoted(root), scratch);
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_NO_FATAL_FAILURE(holdsTheGame(root / "usr"));
    playsTheDemo(root / "usr/bin/corvadine", scratch);
}
