#pragma once
#include <string>
#include <vector>

namespace cv {

// A short message the player has to see whatever scene is up (progress that
// can't be saved, say). The widget layer draws the current one above every
// canvas for a few seconds of real time; headless runs keep the record and
// the log has each. An id is shown once per run: telling the player the same
// thing every frame helps nobody.
class Notices {
public:
    struct Notice {
        std::string id;
        std::string text;
        double shownAt = 0;   // the engine's unscaled time
        double seconds = 0;
    };
    // False when this id was already shown in this run.
    static bool Show(const std::string& id, const std::string& text, double seconds = 8);
    // The notice on screen now (the latest that hasn't run out), or nullptr.
    static const Notice* Current();
    static const std::vector<Notice>& Shown();
    // A new run (a new engine) starts with none.
    static void Clear();
};

}  // namespace cv
