/*
 * Compares the store's unsaved state with the last one seen, so that a failure is logged and shown
 * when it starts and a recovery is logged once, not every frame.
 */
#include "platform/prefs/SaveWatch.h"

#include "platform/core/Log.h"
#include "platform/core/Notices.h"
#include "platform/prefs/Prefs.h"

namespace cv {

// "the disk is full (some detail)" becomes "the disk is full"; a reason without " (" is kept
// whole.
std::string UnsavedProgressText(const std::string& reason) {
    // The words before the library's detail are enough for the player.
    const std::string words = reason.substr(0, reason.find(" ("));
    return "Progress cannot be saved: " + (words.empty() ? std::string("the save file can't be written") : words) +
           ". Keep playing; the game keeps trying.";
}

void SaveWatch::EndFrame() {
    const PrefsStore* store = Prefs::Current();
    const bool unsaved = store && store->unsaved();
    if (unsaved && !failing_) {
        failing_ = true;
        const std::string why = store->writeError();
        Log::Error("Preferences: cannot save to " + store->path() + ": " + why + "; keeping the values and retrying");
        Notices::Show(kNoticeId, UnsavedProgressText(why));
    } else if (!unsaved && failing_) {
        failing_ = false;
        if (store) Log::Info("Preferences: saved again to " + store->path());
    }
}

}  // namespace cv
