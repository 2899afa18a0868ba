#pragma once
#include <string>

#include "platform/core/Engine.h"

namespace cv {

// Keeps an eye on the installed preferences store once a frame. When a
// write can't be saved the player is told on screen, once a run (the game
// plays on with the values kept in memory while the store retries); the log
// says when it fails and when it recovers.
class SaveWatch : public EngineModule {
public:
    static constexpr const char* kNoticeId = "prefs-unsaved";
    void EndFrame() override;
    bool failing() const { return failing_; }

private:
    bool failing_ = false;
};

// What the player reads when progress can't be saved, for a reason in words.
std::string UnsavedProgressText(const std::string& reason);

}  // namespace cv
