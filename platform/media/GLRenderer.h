#pragma once
#include <memory>
#include <string>

#include "platform/media/RenderModule.h"

namespace cv {

class Window;

// The OpenGL 3.3 backend: instanced lit meshes with sun, ambient and fog,
// flattened blob shadows, billboard particles, and the widget draw list
// through ImGui with a TrueType font. Also detects the graphics tier.
std::unique_ptr<RenderBackend> MakeGLRenderer(Window& window, std::string* error);

}  // namespace cv
