#pragma once

namespace content {

// Registers the game's scenes with the running engine: 0 start-up, 1 main
// menu, 2 driving scene.
void RegisterGameScenes();

}  // namespace content
