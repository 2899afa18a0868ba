#pragma once

namespace content {

// Registers the game's scenes with the running engine: 0 start-up, 1 main
// menu, 2 driving scene, 3 the timed drift course.
void RegisterGameScenes();

}  // namespace content
