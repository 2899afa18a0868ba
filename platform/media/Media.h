#pragma once
#include <string>

#include "platform/core/Engine.h"
#include "platform/media/Window.h"

namespace cv {

struct MediaConfig {
    bool headless = true;  // null twins: no window, GL or sound device
    WindowConfig window;
    bool audio = true;     // try the sound device in windowed runs
    std::string dataRoot;  // where asset files named in level data live
};

// Adds the media modules to an engine in frame order: window events, input,
// widgets, audio, drawing. Headless (or when no window can be opened, which
// is reported in *error and falls back to headless) the same modules run on
// null backends. Resets the global media state (listener, quality, touches).
// Returns false only when a window was asked for and could not be made.
bool InstallMedia(Engine& engine, const MediaConfig& cfg, std::string* error = nullptr);

// Where relative asset paths ("audio/horn.wav") are looked up.
void SetMediaDataRoot(const std::string& dir);
std::string ResolveMediaPath(const std::string& relative);

}  // namespace cv
