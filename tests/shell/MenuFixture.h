/*
 * Gives each test its own store and engine, so that nothing a test saves reaches the next one.
 * SetUp has the store in place before any scene loads; a test can therefore write keys first and
 * then call openMenu to see how the menu starts with them. Time stands still until tick or runFor
 * moves it on in fixed steps.
 */
#pragma once
// A headless engine with the game's scenes, a real preferences file in a
// temporary folder and the media layer's null backends.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <unistd.h>

#include <filesystem>

#include "content/GameScenes.h"
#include "content/LevelLoader.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/media/Media.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/prefs/Prefs.h"
#include "shell/MainMenu.h"
#include "shell/Collaborators.h"
#include "FakeCollaborators.h"

class MenuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-shell");
        openStore();
        cv::Assets::Clear();
        shell::ClearSeats();
        engine = std::make_unique<cv::Engine>();
        engine->AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::MediaConfig media;
        media.dataRoot = content::DataRoot();
        cv::InstallMedia(*engine, media);
        content::RegisterGameScenes();
    }
    void TearDown() override {
        // The engine goes first, while the store and seats its objects may use are still there.
        // The folder is removed after the store is let go.
        engine.reset();
        shell::ClearSeats();
        cv::Prefs::Install(nullptr);
        std::filesystem::remove_all(dir);
    }
    void openStore() {
        std::string err;
        auto store = cv::PrefsStore::Open((dir / "prefs.db").string(), &err);
        ASSERT_TRUE(store) << err;
        cv::Prefs::Install(std::move(store));
    }
    // Loads the menu scene and runs its first frame.
    shell::MainMenu& openMenu() {
        EXPECT_TRUE(engine->LoadSceneNow(1));
        tick();
        EXPECT_TRUE(shell::MainMenu::MainMenuInstance);
        // The reference holds until another scene load, including a second openMenu, replaces the
        // menu.
        return *shell::MainMenu::MainMenuInstance;
    }
    void tick(int frames = 1) { engine->RunFrames(frames, kDt); }
    void runFor(float seconds) { engine->RunFor(seconds, kDt); }

    static constexpr float kDt = 1.0f / 60.0f;
    std::filesystem::path dir;
    std::unique_ptr<cv::Engine> engine;
};
