#pragma once
// The real executable run headless on a script, with a data directory of
// its own and a local promotion server that serves nothing (so no run
// depends on what else listens on this machine).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TestDirs.h"
#include "platform/prefs/Prefs.h"
#include "tools/promo-server/PromoServer.h"

namespace testgame {

namespace fs = std::filesystem;

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-shell-run");
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "nothing-served");
        serve(dir / "nothing-served");
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(dir);
    }
    // The promotion server the game is pointed at; by default one without
    // feeds or adverts, so no run depends on what else listens on this machine.
    void serve(const fs::path& root) {
        server = std::make_unique<promoserver::PromoServer>(root);
        std::string why;
        ASSERT_TRUE(server->Start(0, &why)) << why;
    }
    int run(const std::string& script, const std::string& options = "") {
        const fs::path file = dir / "run.script";
        std::ofstream(file) << script;
        const std::string cmd = std::string(CORVADINE_EXE) + " --headless --promo-server " + server->origin() + " " + options + " --data-dir " +
                                (dir / "data").string() + " --script " + file.string() + " > " + (dir / "out.txt").string() +
                                " 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const {
        std::ifstream in(dir / "out.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::unique_ptr<cv::PrefsStore> store() {
        std::string err;
        auto s = cv::PrefsStore::Open((dir / "data" / "prefs.db").string(), &err);
        EXPECT_TRUE(s) << err;
        return s;
    }
    fs::path dir;
    std::unique_ptr<promoserver::PromoServer> server;
};

}  // namespace testgame
