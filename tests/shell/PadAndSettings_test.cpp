// The real game with SDL's virtual pads and the settings screen: a pad
// plugged in in the menu and while driving, the pause when it goes, the
// settings kept for the next run and applied from its first frame, and the
// pause card's way to the same screen.
#include <gtest/gtest.h>

#include "GameRun.h"

namespace {

using testgame::GameRun;

// The pad line is read with the pad in and again with it out while the screen stays open, so the
// text has to follow the change without being reopened. The second plug comes before the launch:
// the pad must still be connected after the scene change, with no new plug event in the city.
TEST_F(GameRun, APadPluggedInTheMenuIsShownGoesBackAndDrivesInTheCity) {
    // The literals join into one script, so each step needs its own line break. Anything but 0
    // fails the test and prints the output. The waits of two frames give a plug or key event time
    // to arrive before it is checked.
    ASSERT_EQ(run("wait until scene == MainMenu within 2s\n"
                  "pad plug\n"
                  "wait 2f\n"
                  "expect engine gamepads == 1\n"
                  "click \"Main Panel/Settings Button\"\n"
                  "click \"Settings Panel/Card/All Settings Button\"\n"
                  "wait 2f\n"
                  "expect field SettingsScreen.padStatus.text == \"GAMEPAD: Virtual Controller\"\n"
                  "pad unplug\n"
                  "wait 2f\n"
                  "expect field SettingsScreen.padStatus.text == \"NO GAMEPAD: PLUG ONE IN TO DRIVE WITH IT\"\n"
                  "expect engine timeScale == 1\n"  // a menu has nothing to pause
                  "click \"Settings Screen/Card/Close\"\n"
                  "click \"Settings Panel/Card/Close Button\"\n"
                  "pad plug\n"
                  "wait 2f\n"
                  "key PadBack\n"  // the pad's Back is the back key
                  "wait 2f\n"
                  "expect active \"Exit Panel\" == true\n"
                  "click \"Exit Panel/Card/No Button\"\n"
                  "call MainMenu.StartGame\n"
                  "wait until scene == Driving within 10s\n"
                  "wait 1s\n"
                  "expect engine gamepadConnected == true\n"
                  "axis TriggerRight 1\n"
                  "wait 1s\n"
                  "expect field Dashboard.car.input.throttle == 1\n"
                  "expect field Dashboard.speedText.text > 5\n",
                  "--scene 1"),
              0)
        << output();
}

// Input changes hands twice in one run, from keys to pad and back to keys. The keys must work
// again after the pad has gone, without a restart.
TEST_F(GameRun, APadPluggedInWhileDrivingTakesOverAndUnpluggedPausesTheKeysStillDrive) {
    // The steering bound of 0.2 is well below the 0.6 on the stick, so the check does not hang on
    // the exact response. After the unplug the game stays paused until Resume is clicked. Throttle
    // and steering are then checked at 0 before a key is pressed: a trigger value left at 1 would
    // send the car off by itself.
    ASSERT_EQ(run("wait 1s\n"
                  "expect engine gamepadConnected == false\n"
                  "hold Up 20f\n"
                  "pad plug\n"
                  "wait 2f\n"
                  "axis TriggerRight 1\n"
                  "axis LeftX 0.6\n"
                  "wait 1s\n"
                  "expect field Dashboard.car.input.throttle == 1\n"
                  "expect field Dashboard.car.input.steer > 0.2\n"
                  "expect field Dashboard.speedText.text > 5\n"
                  "pad unplug\n"
                  "wait 2f\n"
                  "expect engine timeScale == 0\n"
                  "expect active \"Pause\" == true\n"
                  "click \"Pause/Card/Resume\"\n"
                  "wait 2f\n"
                  "expect engine timeScale == 1\n"
                  "expect field Dashboard.car.input.throttle == 0\n"  // the trigger went with the pad
                  "expect field Dashboard.car.input.steer == 0\n"
                  "press Up\n"
                  "wait 3f\n"
                  "expect field Dashboard.car.input.throttle == 1\n"
                  "release Up\n"
                  // Start pauses and resumes, as Escape does.
                  "pad plug\n"
                  "wait 2f\n"
                  "key PadStart\n"
                  "wait 2f\n"
                  "expect engine timeScale == 0\n"
                  "key PadStart\n"
                  "wait 2f\n"
                  "expect engine timeScale == 1\n",
                  "--scene 2"),
              0)
        << output();
}

// The stored preferences are what links the two runs. The first starts in the menu and the second
// straight in the city, so the settings have to apply without the menu having been opened.
TEST_F(GameRun, SettingsChangedOnTheScreenHoldInTheNextRunFromItsFirstFrame) {
    // Key 0 and Key 1 are the two slots of the throttle. T goes into the first and Backspace
    // empties the second, which is stored as "T None" so that the empty slot stays empty and does
    // not return to its default.
    ASSERT_EQ(run("wait until scene == MainMenu within 2s\n"
                  "click \"Main Panel/Settings Button\"\n"
                  "click \"Settings Panel/Card/All Settings Button\"\n"
                  "click \"Settings Screen/Card/Key 0\"\n"
                  "key T\n"
                  "wait 2f\n"
                  "click \"Settings Screen/Card/Key 1\"\n"
                  "key Backspace\n"  // clears the slot
                  "wait 2f\n"
                  "call SettingsScreen.SetMasterVolume 0.3\n"
                  "call SettingsScreen.SetEffectsVolume 0.5\n"
                  "click \"Settings Screen/Card/Frame Rate Next\"\n"
                  "expect pref KeyBindingThrottle == \"T None\"\n",
                  "--scene 1"),
              0)
        << output();
    // The first three checks come before any wait, so values applied a few frames late would fail.
    // W has to be dead as well as T alive, or the new binding would merely have been added to the
    // old. Restoring the defaults removes the throttle key from the store instead of writing the
    // default into it. Opening the card a second time shows that the settings screen does not come
    // back with it.
    ASSERT_EQ(run("expect engine masterVolume == 0.3\n"
                  "expect engine effectsVolume == 0.5\n"
                  "expect engine frameRateCap == 30\n"
                  "wait 1s\n"
                  "press W\n"
                  "wait 3f\n"
                  "expect field Dashboard.car.input.throttle == 0\n"  // W no longer drives
                  "release W\n"
                  "press T\n"
                  "wait 3f\n"
                  "expect field Dashboard.car.input.throttle == 1\n"
                  "release T\n"
                  // The pause card leads to the same screen, over the card.
                  "key Escape\n"
                  "wait 2f\n"
                  // The card names the keys as they are now bound.
                  "expect field \"Pause/Card/Drive Keys\"/Text.text == \"T gas   DOWN/S brake   LEFT/A RIGHT/D steer   SPACE drift\"\n"
                  "click \"Pause/Card/Settings\"\n"
                  "expect active \"Pause/Settings Screen\" == true\n"
                  "expect field SettingsScreen.bindingTexts[0].text == \"T\"\n"
                  "click \"Settings Screen/Card/Restore Defaults\"\n"
                  "expect engine masterVolume == 1\n"
                  "expect field \"Pause/Card/Drive Keys\"/Text.text == \"Arrows or WASD  drive and steer      Space  drift (handbrake)\"\n"
                  "key Escape\n"  // resumes; the screen goes with the card
                  "wait 2f\n"
                  "expect engine timeScale == 1\n"
                  "key Escape\n"
                  "wait 2f\n"
                  "expect active \"Pause\" == true\n"
                  "expect active \"Settings Screen\" == false\n"
                  "expect pref KeyBindingThrottle absent\n",
                  "--scene 2"),
              0)
        << output();
}

// The circuit has a pause card of its own, named "Pause Panel" where the city's is "Pause", so the
// way to the settings is checked here separately.
TEST_F(GameRun, TheDriftCircuitsPauseCardLeadsToTheSettingsAndAPadLeavingPausesTheLap) {
    // The volume is changed while the game is paused and must take effect at once. The pad is
    // plugged in before the 5 s wait, and the throttle is tried after it, when the car may drive.
    // The unplug then has to bring up this scene's own card.
    ASSERT_EQ(run("wait 1s\n"
                  "key Escape\n"
                  "wait 2f\n"
                  "click \"Pause Panel/Card/Settings\"\n"
                  "expect active \"Pause Panel/Settings Screen\" == true\n"
                  "call SettingsScreen.SetEffectsVolume 0.6\n"
                  "expect engine effectsVolume == 0.6\n"
                  "key Escape\n"  // resumes; the screen goes with the card
                  "wait 2f\n"
                  "expect engine timeScale == 1\n"
                  "expect active \"Settings Screen\" == false\n"
                  "pad plug\n"
                  "wait 5s\n"  // past the countdown
                  "axis TriggerRight 1\n"
                  "wait 1s\n"
                  "expect field Dashboard.car.input.throttle == 1\n"
                  "pad unplug\n"
                  "wait 2f\n"
                  "expect engine timeScale == 0\n"
                  "expect active \"Pause Panel\" == true\n",
                  "--scene 3"),
              0)
        << output();
}

TEST_F(GameRun, StoredSettingsThatAreBadStartTheGameOnTheirDefaults) {
    {
        // The inner block closes this store before the game opens the same file.
        auto s = store();
        s->SetInt("WindowMode", 7);
        s->SetString("Resolution", "99999x1");
        s->SetFloat("MasterVolume", 3.0f);
        s->SetFloat("MusicVolume", 0.25f);
        // Escape is not accepted as a drive key, so the stored pair is dropped and the throttle
        // returns to its defaults. The press of Up in the script shows this, as Up is not in the
        // stored text.
        s->SetString("KeyBindingThrottle", "Escape W");
        // Waits up to five seconds for the values to be written out. Without it the game could
        // start before they are on disk and pass on its defaults alone.
        ASSERT_TRUE(s->Flush(std::chrono::seconds(5)));
    }
    // Each value is judged by itself: a master volume of 3 becomes 1, while the valid 0.25 for
    // music is kept. The checks before the first wait show that the defaults are there from the
    // start.
    ASSERT_EQ(run("expect engine windowMode == Windowed\n"
                  "expect engine resolution == \"1280x720\"\n"
                  "expect engine masterVolume == 1\n"
                  "expect engine musicVolume == 0.25\n"  // the good one beside them stands
                  "wait 1s\n"
                  "press Up\n"
                  "wait 3f\n"
                  "expect field Dashboard.car.input.throttle == 1\n",
                  "--scene 2"),
              0)
        << output();
    EXPECT_EQ(store()->GetInt("WindowMode"), 7) << "reading a bad value leaves it for the player's next change";
}

}  // namespace
