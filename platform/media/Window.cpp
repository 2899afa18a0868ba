/*
 * Owns the SDL window and its OpenGL 3.3 core context, and turns SDL events into input, display
 * and gamepad state. Open sets everything up in dependency order and the destructor takes it down
 * again. BeginFrame drains the event queue and Swap presents the finished picture. Mode changes
 * arrive through the applier that Open registers with DisplaySettings. Pointer positions leave
 * here in drawable pixels with y pointing up.
 */
#include "platform/media/Window.h"

#include <SDL.h>

#include <algorithm>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include "platform/core/Log.h"
#include "platform/media/Display.h"
#include "platform/media/DisplaySettings.h"
#include "platform/media/Gamepads.h"
#include "platform/media/Input.h"
#include "platform/media/Media.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/Texture.h"

namespace cv {

namespace {
// Works on scancodes, so keys are matched by their place on the keyboard and not by the layout's
// letters. The range cases need Key's letters, Alpha1 to Alpha9 and F1 to F12 to be consecutive: C
// lies two after A in both enums.
Key mapKey(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<Key>(static_cast<int>(Key::Alpha1) + (sc - SDL_SCANCODE_1));
    // Needs its own test because SDL places 0 after 9, not before 1.
    if (sc == SDL_SCANCODE_0) return Key::Alpha0;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (sc - SDL_SCANCODE_F1));
    switch (sc) {
        // AC_BACK is the back button on Android, so it acts as Escape.
        case SDL_SCANCODE_ESCAPE: case SDL_SCANCODE_AC_BACK: return Key::Escape;
        case SDL_SCANCODE_SPACE: return Key::Space;
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return Key::Return;
        case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
        case SDL_SCANCODE_TAB: return Key::Tab;
        case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
        case SDL_SCANCODE_RSHIFT: return Key::RightShift;
        case SDL_SCANCODE_LCTRL: return Key::LeftControl;
        case SDL_SCANCODE_RCTRL: return Key::RightControl;
        case SDL_SCANCODE_UP: return Key::UpArrow;
        case SDL_SCANCODE_DOWN: return Key::DownArrow;
        case SDL_SCANCODE_LEFT: return Key::LeftArrow;
        case SDL_SCANCODE_RIGHT: return Key::RightArrow;
        default: return Key::None;
    }
}

// The density of the screen the window is on; a driver that cannot tell
// leaves the base density.
void readDpi(SDL_Window* win) {
    float ddpi = 0;
    const int display = SDL_GetWindowDisplayIndex(win);
    if (display < 0 || SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) != 0) ddpi = 0;
    Display::SetDpi(ddpi);
}
// The game's icon on the title bar and the task bar; without the file the
// window manager's own stands in.
void setIcon(SDL_Window* win) {
    std::string why;
    auto icon = Texture::LoadPng(ResolveMediaPath("icons/corvadine_64.png"), &why, 512);
    if (!icon) {
        Log::Warning("No window icon: " + why);
        return;
    }
    // The surface borrows the icon's pixels without copying them, so icon must outlive it. The
    // pitch is four bytes per pixel, and RGBA32 means that byte order on any machine.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon->pixels.data(), icon->width, icon->height, 32,
                                                        icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(win, s);
    SDL_FreeSurface(s);
}
}  // namespace

std::unique_ptr<Window> Window::Open(const WindowConfig& cfg, std::string* error) {
    // On a failure that stops the opening, the reason goes to *error, which must not be null, and
    // the result is nullptr.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *error = std::string("cannot start video: ") + SDL_GetError();
        return nullptr;
    }
    // Controllers and sensors are a bonus; their absence is no failure.
    std::string padsWhy;
    if (!Gamepads::Start(&padsWhy)) Log::Warning(padsWhy);
    // Stops at the first accelerometer that opens. The handle isn't kept: BeginFrame finds the
    // sensor again by the id in its events.
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) == 0)
        for (int i = 0; i < SDL_NumSensors(); ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL && SDL_SensorOpen(i)) break;
    // These attributes must be set before the window is created, since SDL chooses the window's
    // pixel format from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);  // shadows darken each pixel once
    // Multisampling is the renderer's own buffer, so a quality change can turn
    // it on and off without a new window.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (cfg.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (cfg.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* win = SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cfg.width, cfg.height, flags);
    if (!win) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    setIcon(win);
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        *error = std::string("cannot get OpenGL 3.3: ") + SDL_GetError();
        SDL_DestroyWindow(win);
        SDL_Quit();
        return nullptr;
    }
    auto w = std::unique_ptr<Window>(new Window);
    w->window_ = win;
    w->context_ = ctx;
    w->fullscreen_ = cfg.fullscreen;
    // Needs a current context, which SDL_GL_CreateContext has just provided.
    w->SetVsync(cfg.vsync);
    // The applier holds a plain pointer: moving the unique_ptr doesn't move the Window, and the
    // destructor removes the applier before the pointer goes stale.
    Window* raw = w.get();
    DisplaySettings::SetApplier([raw](const DisplayMode& m) { raw->ApplyMode(m); });
    int dw = 0, dh = 0;
    // The drawable size is in pixels and can exceed cfg.width and cfg.height on a high-density
    // screen, so Display gets this one.
    SDL_GL_GetDrawableSize(win, &dw, &dh);
    Display::SetSize(dw, dh);
    readDpi(win);
    return w;
}

Window::~Window() {
    // Runs first, while the window and context still exist, so the hook can still release GL
    // objects.
    if (beforeClose) beforeClose();
    DisplaySettings::SetApplier(nullptr);
    Gamepads::Stop();
    // The context goes before its window, and both before SDL itself shuts down.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

void Window::SetVsync(bool on) {
    // Adaptive first, then plain; a driver without either just runs free.
    if (on && SDL_GL_SetSwapInterval(-1) == 0) return;
    SDL_GL_SetSwapInterval(on ? 1 : 0);
}

void Window::SetFullscreen(bool on) {
    // Updated only on success, so that the next toggle starts from the state the window is really
    // in.
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
}

// Skips the window work when nothing about the window changed. The fullscreen_ test is there
// because F11 changes that flag without touching applied_: asking again for the same mode after
// F11 then applies it in full.
void Window::ApplyMode(const DisplayMode& m) {
    // Vsync or the cap alone leave the window where the player put it.
    const bool same = haveApplied_ && m.windowMode == applied_.windowMode && m.resolution == applied_.resolution &&
                      fullscreen_ == (m.windowMode != WindowMode::Windowed);
    // Must come after the comparison, which needs the previous mode.
    applied_ = m;
    haveApplied_ = true;
    if (same) {
        SetVsync(m.vsync);
        return;
    }
    switch (m.windowMode) {
        case WindowMode::Windowed:
            // Leaves fullscreen first, so that the border, size and position apply to an ordinary
            // window.
            SDL_SetWindowFullscreen(window_, 0);
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, m.resolution.width, m.resolution.height);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            fullscreen_ = false;
            break;
        case WindowMode::Borderless:
            // A borderless window the size of the screen, in the desktop's own mode.
            if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                Log::Warning(std::string("no borderless window: ") + SDL_GetError());
            else fullscreen_ = true;
            break;
        case WindowMode::Fullscreen: {
            // Format and refresh rate stay zero in want, which leaves their choice to SDL.
            SDL_DisplayMode want{}, got{};
            want.w = m.resolution.width;
            want.h = m.resolution.height;
            // A failed lookup returns a negative index, which becomes display 0.
            const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
            // Without a close enough mode, the window keeps the display mode it had.
            if (SDL_GetClosestDisplayMode(display, &want, &got)) SDL_SetWindowDisplayMode(window_, &got);
            if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
                // A screen that can't change its mode still gets the whole screen.
                Log::Warning(std::string("no fullscreen mode, using the desktop's: ") + SDL_GetError());
                SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
            fullscreen_ = true;
            break;
        }
    }
    SetVsync(m.vsync);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    // An empty drawable is not passed on, so Display keeps its last size.
    if (dw > 0 && dh > 0) Display::SetSize(dw, dh);
}

void Window::Swap() { SDL_GL_SwapWindow(window_); }

void Window::BeginFrame() {
    SDL_Event e;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // Events come in window points; the picture may have more pixels.
    const float sx = ww > 0 ? static_cast<float>(dw) / ww : 1, sy = wh > 0 ? static_cast<float>(dh) / wh : 1;
    // Scales to pixels and flips y. With a window of 800 x 600 points and 1600 x 1200 pixels, a
    // click at (100, 50) becomes (200, 1100).
    auto point = [&](int x, int y) { return Vec2(x * sx, dh - y * sy); };
    while (SDL_PollEvent(&e)) {
        // ImGui sees the event first but doesn't consume it; the switch below still handles it.
        if (forwardToImGui) ImGui_ImplSDL2_ProcessEvent(&e);
        switch (e.type) {
            case SDL_QUIT:
                Engine::Get().quitRequested = true;
                break;
            case SDL_KEYDOWN: {
                // Drops the system's auto-repeat, so a held key counts as one press.
                if (e.key.repeat) break;
                const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
                if (e.key.keysym.scancode == SDL_SCANCODE_F11 || (alt && e.key.keysym.scancode == SDL_SCANCODE_RETURN)) {
                    // The shortcut belongs to the window, so the break keeps this press from
                    // reaching Input. Its key-up isn't filtered and still calls ReleaseKey.
                    SetFullscreen(!fullscreen_);
                    break;
                }
                const Key k = mapKey(e.key.keysym.scancode);
                if (k != Key::None) Input::PressKey(k);
                break;
            }
            case SDL_KEYUP: {
                const Key k = mapKey(e.key.keysym.scancode);
                if (k != Key::None) Input::ReleaseKey(k);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                // SDL also reports touches as mouse events under SDL_TOUCH_MOUSEID; skipping those
                // keeps a finger from counting twice. The real mouse is pointer 0.
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) Input::TouchDown(0, point(e.button.x, e.button.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) Input::TouchUp(0, point(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                // With the left button held, motion is a drag of pointer 0; otherwise it only
                // moves the mouse position.
                if (e.motion.state & SDL_BUTTON_LMASK) Input::TouchMove(0, point(e.motion.x, e.motion.y));
                else Input::SetMousePosition(point(e.motion.x, e.motion.y));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Starts at 1 to stay clear of the mouse's 0: finger 1003 becomes 4. The three
                // finger events share this mapping, so a touch keeps its id from down to up.
                const int id = 1 + static_cast<int>(e.tfinger.fingerId % 1000);
                // Finger positions are fractions of the window, so they scale by the drawable size
                // directly and not through point(): (0.25, 0.25) on 1600 x 1200 gives (400, 900).
                const Vec2 p(e.tfinger.x * dw, dh - e.tfinger.y * dh);
                if (e.type == SDL_FINGERDOWN) Input::TouchDown(id, p);
                else if (e.type == SDL_FINGERUP) Input::TouchUp(id, p);
                else Input::TouchMove(id, p);
                break;
            }
            case SDL_SENSORUPDATE: {
                SDL_Sensor* s = SDL_SensorFromInstanceID(e.sensor.which);
                // SDL reports metres per second squared; the division turns that into multiples of
                // gravity, about 1 in length for a device at rest.
                if (s && SDL_SensorGetType(s) == SDL_SENSOR_ACCEL)
                    Input::SetSensorAcceleration(Vec3(e.sensor.data[0], e.sensor.data[1], e.sensor.data[2]) / SDL_STANDARD_GRAVITY);
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    // Refreshes the outer dw and dh too, so finger events later in this same loop
                    // use the new size.
                    SDL_GL_GetDrawableSize(window_, &dw, &dh);
                    Display::SetSize(dw, dh);
                } else if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED || e.window.event == SDL_WINDOWEVENT_MOVED) {
                    readDpi(window_);  // dragged onto another screen
                }
                break;
            default:
                // Event types without a case above go to the gamepad code, controllers being
                // plugged in or removed among them.
                Gamepads::Handle(e);
                break;
        }
    }
}

}  // namespace cv
