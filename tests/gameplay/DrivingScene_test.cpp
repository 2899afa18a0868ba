// The shipped driving scene with the player's level file: the stored car
// comes out at the start point ready for the kit and drinks fuel as it
// drives; and the real executable doing the same headless.
#include <gtest/gtest.h>

#include "TestDirs.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "content/GameScenes.h"
#include "gameplay/Mission_manager.h"
#include "gameplay/VehicleManager.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/kit/CarAutopilot.h"
#include "platform/kit/CarController.h"
#include "platform/kit/ChaseCamera.h"
#include "platform/kit/Dashboard.h"
#include "platform/kit/MobileControls.h"
#include "platform/media/Camera.h"
#include "platform/media/Input.h"
#include "platform/media/Material.h"
#include "platform/media/Media.h"
#include "platform/media/MeshRenderer.h"
#include "platform/media/ParticleSystem.h"
#include "platform/media/UIModule.h"
#include "platform/media/Widgets.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/Prefs.h"
#include "shell/CanvasManager.h"

namespace fs = std::filesystem;
using namespace cv;
using gameplay::VehicleManager;
using shell::CanvasManager;

namespace {

// The kind becomes part of the directory's name, so "scene" gives "corvadine-scene". Each test
// passes its own kind and therefore works on its own prefs.db.
fs::path TempDir(const char* kind) { return testdirs::Fresh(std::string("corvadine-") + kind); }

TEST(DrivingScene, TheStoredCarStartsAtTheStartPointAndBurnsFuelAsItDrives) {
    const fs::path dir = TempDir("scene");
    {
        std::string err;
        // Prefs is shared by the whole process, so the store must be in place before anything
        // reads a setting. When opening fails, Current() is empty and err carries the reason.
        Prefs::Install(PrefsStore::Open((dir / "prefs.db").string(), &err));
        ASSERT_TRUE(Prefs::Current()) << err;
    }
    // Stored before the scene is loaded, because the car is checked straight after loading with no
    // frame in between. The value counts from zero: 3 means WorkingCar[3], the fourth of six.
    Prefs::SetInt("CurrentVehicle", 3);
    Prefs::SetInt("SteeringControl", 2);
    {
        // The engine lives in its own block, so it and its scene are destroyed before the prefs
        // are taken away and the directory is deleted.
        Engine engine;
        engine.AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(engine, MediaConfig{}));
        content::RegisterGameScenes();
        ASSERT_TRUE(engine.LoadSceneNow(2));
        ASSERT_FALSE(engine.quitRequested) << "the driving scene's level files load";

        auto* manager = engine.FindObjectOfType<VehicleManager>();
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->WorkingCar.size(), 6u);
        ASSERT_EQ(manager->SmokeMaterial.size(), 6u);
        CarController* car = manager->CurrentPlayer.get();
        ASSERT_TRUE(car);
        EXPECT_EQ(car->gameObject(), manager->WorkingCar[3].get());
        // Exactly one car may be shown: slot 3 active, the other five not. The index in the
        // message tells which slot failed.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(manager->WorkingCar[i]->activeSelf(), i == 3) << i;
        const Transform* start = manager->startPoint.get();
        ASSERT_TRUE(start);
        // Checked before any frame has run, so physics has not yet moved the car and the tolerance
        // can be as tight as 0.001.
        EXPECT_LT(glm::length(car->transform().position() - start->position()), 1e-3f);

        // The car is the garage's: the menu's shared rim and smoke materials,
        // and smoke on every wheel tinted as the material is.
        EXPECT_EQ(manager->SmokeMaterial[3], Assets::Get<Material>("mat/smoke3"));
        // One renderer with the ring material is enough; the other parts of the car may use
        // different ones.
        bool usesRing = false;
        for (MeshRenderer* r : car->gameObject()->GetComponentsInChildren<MeshRenderer>(true))
            usesRing = usesRing || r->sharedMaterial() == Assets::Get<Material>("mat/ring3");
        EXPECT_TRUE(usesRing);
        // The tint is read from the material, pinned to its expected value, and then compared with
        // the smoke of each wheel, so a mismatch shows whether the material or the copying to the
        // wheels went wrong.
        const Color tint = manager->SmokeMaterial[3]->GetColor("_TintColor");
        EXPECT_EQ(tint, Color(0.8f, 0.8f, 0.8f, 0.2f));
        ASSERT_EQ(car->wheels().size(), 4u);
        for (CarWheel* w : car->wheels()) {
            ASSERT_TRUE(w);
            // Must stop the test on failure, as the next line indexes the first entry.
            ASSERT_EQ(w->tyreParticles.size(), 1u);
            EXPECT_EQ(w->tyreParticles[0]->startColor, tint);
            EXPECT_TRUE(w->visual);
        }
        // What the water, the pickups, the traffic and the missions look for.
        EXPECT_EQ(car->gameObject()->tag, "Player");
        EXPECT_EQ(car->gameObject()->layer, Layers::NameToLayer("Player"));
        int missionColliders = 0;
        // Each collider adds 1 when it is both tagged "Player_1" and solid, else 0. A trigger with
        // that tag is not counted.
        for (Collider* c : car->gameObject()->GetComponentsInChildren<Collider>(true))
            missionColliders += c->gameObject()->tag == "Player_1" && !c->isTrigger;
        EXPECT_EQ(missionColliders, 1);

        // Handed to the kit: chase camera (the city's placeholder steps
        // aside), dashboard and the stored control scheme.
        ChaseCamera* chase = manager->VechicleCamera.get();
        ASSERT_TRUE(chase);
        EXPECT_EQ(chase->playerCar.get(), car->gameObject());
        EXPECT_EQ(Camera::main(), chase->GetComponent<Camera>());
        EXPECT_FALSE(GameObject::Find("Main Camera"));
        EXPECT_EQ(manager->DashBoardVehicle->car.get(), car);
        EXPECT_EQ(manager->mobileControls->controlScheme, 2);

        auto* canvas = engine.FindObjectOfType<CanvasManager>();
        ASSERT_TRUE(canvas);
        EXPECT_EQ(canvas->car(), car);
        EXPECT_TRUE(canvas->Fuel_UI->activeInHierarchy());
        EXPECT_EQ(canvas->Mission_panels.size(), 5u);

        // Down the street ahead of the start point.
        engine.RunFrames(30, 0.02f);  // settle
        // Filled after the 0.6 s of settling (30 frames of 0.02 s), so that fuel used while
        // settling does not count in the measurement below.
        canvas->Fuelimg->fillAmount = 1;
        // Player input is switched off so that it does not compete with the autopilot for the
        // controls.
        car->acceptPlayerInput = false;
        auto* pilot = car->gameObject()->AddComponent<CarAutopilot>();
        const Vec3 p = start->position();
        pilot->SetPath({p + Vec3(0, 0, 30), p + Vec3(0, 0, 70), p + Vec3(0, 0, 110)}, false);
        pilot->targetSpeedKmh = 40;
        engine.RunFor(12, 0.02f);
        // At 40 km/h, about 11.1 m/s, 12 s would cover some 133 m. Asking for 60 leaves room for
        // pulling away and for the path ending at 110.
        EXPECT_GT(car->transform().position().z - p.z, 60);
        // The gap between two unit vectors is about the angle in radians, so 0.1 allows a tilt of
        // just under 6 degrees.
        EXPECT_LT(glm::length(car->transform().up() - Vec3(0, 1, 0)), 0.1f) << "on its wheels";
        const float fuel = canvas->Fuelimg->fillAmount;
        // A full tank is taken to last 90 s. Twelve seconds of burning leave 1 - 12/90, about
        // 0.867; the bounds, 0.9 and about 0.866, accept between 9 and 12.1 seconds' worth.
        EXPECT_LT(fuel, 1 - 9 / 90.0f);
        EXPECT_GT(fuel, 1 - 12.1f / 90.0f);
        EXPECT_FLOAT_EQ(car->body()->drag, 0.05f);
    }
    // Uninstalled before its file is deleted, and so that the next test does not inherit this
    // store.
    Prefs::Install(nullptr);
    fs::remove_all(dir);
}

// An object by its path of names from a shown object down ("Card/Title").
GameObject* FindPath(const std::string& path) {
    // Only the first name is searched for in the scene. Without a slash, substr takes the whole
    // path and the loop below is skipped.
    size_t slash = path.find('/');
    GameObject* o = GameObject::Find(path.substr(0, slash));
    while (o && slash != std::string::npos) {
        const size_t next = path.find('/', slash + 1);
        // The name between two slashes, or the rest after the last one. In "A/B/C" the first pass
        // has slash 1 and next 3, giving one character, "B"; the second has no next and takes "C".
        const std::string name = path.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        GameObject* child = nullptr;
        // Direct children only, and the first wins when several share the name.
        for (Transform* t : o->transform().children())
            if (!child && t->gameObject()->name == name) child = t->gameObject();
        // A missing child leaves null, which ends the loop and is returned to the caller.
        o = child;
        slash = next;
    }
    return o;
}

// The shipped canvases: the back key on a mission offer pauses with the
// pause card over the offer (drawn above it and taking the presses), and
// the keys show on the first drive only.
TEST(DrivingScene, ThePauseCardCoversAnOfferAndTheKeysShowOnTheFirstDriveOnly) {
    // A fresh store holds no KeyHintsShown yet, which is what makes the first load below count as
    // the first drive.
    const fs::path dir = TempDir("pause");
    {
        std::string err;
        Prefs::Install(PrefsStore::Open((dir / "prefs.db").string(), &err));
        ASSERT_TRUE(Prefs::Current()) << err;
    }
    // Input state outlives an engine, so keys left over from another test are cleared here, and
    // this test's own at the end.
    Input::ResetAll();
    {
        Engine engine;
        engine.AddModule(std::make_unique<PhysicsWorld>());
        ASSERT_TRUE(InstallMedia(engine, MediaConfig{}));
        content::RegisterGameScenes();
        ASSERT_TRUE(engine.LoadSceneNow(2));
        engine.RunFrames(3, 0.02f);
        auto* canvas = engine.FindObjectOfType<CanvasManager>();
        ASSERT_TRUE(canvas && canvas->keyHintsPanel);
        EXPECT_TRUE(canvas->keyHintsPanel->activeSelf()) << "the first drive shows the keys";
        // The flag is already stored after the first few frames; the second load further down
        // depends on it.
        EXPECT_EQ(Prefs::GetInt("KeyHintsShown"), 1);

        auto* missions = gameplay::Mission_manager::instance.get();
        ASSERT_TRUE(missions);
        // Raises the offer directly instead of driving to it. The index counts from zero while the
        // object names count from one, so 3 brings up "Mission Offer 4".
        missions->Mission_Index = 3;
        missions->Mission_trigger = true;
        engine.RunFrames(2, 0.02f);
        GameObject* offer = GameObject::Find("Mission Offer 4");
        ASSERT_TRUE(offer && offer->activeInHierarchy());
        Input::TapKey(Key::Escape);
        engine.RunFrames(2, 0.02f);
        ASSERT_TRUE(canvas->Pause_panel->activeSelf());
        EXPECT_TRUE(offer->activeInHierarchy()) << "the offer waits under the card";

        auto* ui = engine.GetModule<UIModule>();
        // Brings the draw list up to date with the panels just shown before it is read.
        ui->Rebuild();
        // Later entries are drawn on top, so the earliest pause item must come after the latest
        // offer item. With the offer at 10 to 14, a card starting at 15 passes and one starting at
        // 12 fails. -1 means none found.
        int lastOffer = -1, firstPause = -1;
        const auto& items = ui->drawList();
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            // Climbs from the drawn object through its parents, so items nested anywhere inside a
            // panel count as that panel's.
            for (const Transform* t = &items[i].object->transform(); t; t = t->parent()) {
                if (t->gameObject() == offer) lastOffer = i;
                if (t->gameObject() == canvas->Pause_panel.get() && firstPause < 0) firstPause = i;
            }
        }
        ASSERT_GE(firstPause, 0);
        EXPECT_GT(firstPause, lastOffer) << "the pause card is drawn over the offer";
        // The offer's accept button lies under the card: a press there is the card's.
        GameObject* acceptButton = FindPath("Mission Offer 4/Accept");
        ASSERT_TRUE(acceptButton);
        const UIRect accept = ui->ScreenRectOf(*acceptButton);
        // An empty rectangle would make the press at its centre prove nothing.
        ASSERT_GT(accept.size().x, 0);
        bool onCard = false;
        // The press may land on the card itself or on anything inside it, hence the climb through
        // the parents.
        for (Transform* t = &ui->HitTest(accept.center())->transform(); t; t = t->parent())
            onCard = onCard || t->gameObject() == canvas->Pause_panel.get();
        EXPECT_TRUE(onCard);
        Input::TapKey(Key::Escape);
        engine.RunFrames(2, 0.02f);
        EXPECT_FALSE(canvas->Pause_panel->activeSelf());

        // The next drive.
        ASSERT_TRUE(engine.LoadSceneNow(2));
        engine.RunFrames(3, 0.02f);
        // Fetched again because the earlier pointer belongs to the scene that was just replaced.
        canvas = engine.FindObjectOfType<CanvasManager>();
        ASSERT_TRUE(canvas && canvas->keyHintsPanel);
        EXPECT_FALSE(canvas->keyHintsPanel->activeSelf());
    }
    Input::ResetAll();
    Prefs::Install(nullptr);
    fs::remove_all(dir);
}

// The game runs as a separate process here, so settings reach it through the prefs file, checks
// through a script, and results come back as exit status and captured output.
TEST(DrivingScene, TheExecutableDrivesTheStoredCarHeadless) {
    const fs::path dir = TempDir("run");
    {
        std::string err;
        fs::create_directories(dir / "data");
        // The store is local to this block, so this process lets go of it before the executable
        // opens the same file.
        auto store = PrefsStore::Open((dir / "data" / "prefs.db").string(), &err);
        ASSERT_TRUE(store) << err;
        store->SetInt("CurrentVehicle", 3);
    }
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete on disk before the run. time2lerp is printed before it is checked, so a failed
    // bound still shows its value.
    std::ofstream(dir / "run.script") << "expect scene == 2\n"
                                         "wait 0.5s\n"
                                         "expect field VehicleManager.CurrentPlayer == \"Player Car 3 Midnight GT\"\n"
                                         "expect field ChaseCamera.playerCar == \"Player Car 3 Midnight GT\"\n"
                                         "expect field CanvasManager.refuelBool == false\n"
                                         "wait 10s\n"
                                         "print field CanvasManager.time2lerp\n"
                                         "expect field CanvasManager.time2lerp < 9.5\n"
                                         "expect field CanvasManager.time2lerp > 8\n";
    // Standard error is redirected after standard output, so both end up in out.txt.
    const std::string cmd = std::string(CORVADINE_EXE) + " --scene 2 --headless --autopilot --data-dir " +
                            (dir / "data").string() + " --script " + (dir / "run.script").string() + " > " +
                            (dir / "out.txt").string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir / "out.txt");
    const std::string out(std::istreambuf_iterator<char>(in), {});
    // system() returns a wait status rather than an exit code: the process must have ended by
    // itself, not by a signal, and with code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // The printed line proves that the script got past its waits, not merely that the process
    // ended well.
    EXPECT_NE(out.find("CanvasManager.time2lerp = "), std::string::npos) << out;
    fs::remove_all(dir);
}

}  // namespace
