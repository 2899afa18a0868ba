#pragma once
// A drive watched through the drift display: whatever world and driver the
// caller has set up (a flat test road, or the whole game driving itself into
// the city), this runs the frames and adds up every bank the display makes,
// so a case can compare the stored balance with what was actually banked.
#include <algorithm>

#include "gameplay/DriftCanvusScript.h"
#include "platform/core/Engine.h"
#include "platform/prefs/Prefs.h"

namespace drift_test {

struct DriftDrive {
    int startScore = 0;   // "GameScore" before the drive
    int endScore = 0;     // ... and after it
    int banks = 0;        // slides that ended and were banked
    int banked = 0;       // coins they brought in
    int other = 0;        // balance changes outside banks (pickups, rewards)
    int longestSlide = 0; // highest slide count seen
    bool mirrored = true; // the stored balance matched the display's after every frame
};

// Runs frames of dt for the given game seconds. A bank is a frame that takes
// the pending coins of a finished slide (totalEarnCoins back to 0 with no
// slide running); it must add a tenth of them to the balance.
inline DriftDrive DriveAndWatchBanks(cv::Engine& engine, float seconds, float dt) {
    using gameplay::DriftCanvusScript;
    DriftDrive run;
    run.startScore = cv::Prefs::GetInt("GameScore");
    const int frames = static_cast<int>(seconds / dt);
    for (int i = 0; i < frames; ++i) {
        DriftCanvusScript* prev = DriftCanvusScript::Driftmanage.get();
        const int pending = prev ? prev->totalEarnCoins : 0;
        const int before = prev ? prev->totalDriftCoins : 0;
        engine.Tick(dt);
        DriftCanvusScript* d = DriftCanvusScript::Driftmanage.get();
        if (!d) continue;
        run.longestSlide = std::max(run.longestSlide, d->driftAmount);
        if (d != prev) continue;  // a display that has just been made counts from its start
        if (cv::Prefs::GetInt("GameScore") != d->totalDriftCoins) run.mirrored = false;
        const int gained = d->totalDriftCoins - before;
        if (pending > 0 && d->totalEarnCoins == 0 && d->driftAmount <= DriftCanvusScript::kSlideThreshold) {
            ++run.banks;
            run.banked += gained;
            if (gained != pending / 10) run.mirrored = false;
        } else {
            run.other += gained;
        }
    }
    run.endScore = cv::Prefs::GetInt("GameScore");
    return run;
}

}  // namespace drift_test
