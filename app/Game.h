#pragma once
#include <memory>
#include <string>

#include "app/Options.h"

namespace cv { class Engine; }

namespace app {

// Builds the engine with its modules, opens the store and registers the
// scenes; shared by the executable and the scenario tests.
std::unique_ptr<cv::Engine> MakeGameEngine(const Options& o, std::string* error);

// The run ended with progress the store could not write (the player was
// told on screen while playing).
constexpr int kExitUnsaved = 5;

// The executable's whole run; returns the process exit code.
int RunGame(const Options& o);

}  // namespace app
