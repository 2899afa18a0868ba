#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/media/DisplaySettings.h"

struct SDL_Window;

namespace cv {

struct WindowConfig {
    std::string title = "Corvadine";
    int width = 1280, height = 720;
    bool fullscreen = false;
    bool resizable = true;
    bool vsync = true;
};

// The SDL window with its OpenGL 3.3 core context. Its frame hook pumps the
// window's events into Input (keys, mouse as finger 0, touches, gamepads,
// the accelerometer); closing the window quits. F11 or Alt+Enter toggles
// fullscreen.
class Window : public EngineModule {
public:
    // nullptr with *error when no window or context can be made.
    static std::unique_ptr<Window> Open(const WindowConfig& cfg, std::string* error);
    ~Window() override;

    void BeginFrame() override;
    void SetFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    void SetVsync(bool on);
    // The settings' window mode, size and vsync, at once.
    void ApplyMode(const DisplayMode& mode);
    void Swap();
    SDL_Window* sdlWindow() const { return window_; }
    void* glContext() const { return context_; }
    // The ImGui backend sees the events too once it is set up.
    bool forwardToImGui = false;
    // Runs while the GL context still exists, before the window closes
    // (the renderer frees its GL objects here).
    std::function<void()> beforeClose;

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool fullscreen_ = false;
    DisplayMode applied_;
    bool haveApplied_ = false;
};

}  // namespace cv
