// The game window and the platform loop around it: an SDL2 window with an OpenGL ES 3.0
// context, event pumping, buffer swaps and frame pacing. Engine-internal: the
// executable drives it, the input server listens to its events, the render server
// draws into it. Without a window (headless, or when none can be opened) every call
// is safe and nothing touches SDL video or GL.
//
// The executable's loop:
//   engine::Window& w = engine::window();
//   if (!headless && !w.open(options, &error)) logInfo(error + "; running headless");
//   while (!w.closeRequested() && ...) {
//       w.pumpEvents();            // forwards every SDL_Event to sdlEventHook()
//       world.step(dt);            // the render server draws in endFrame
//       w.present();               // swap, then wait for the target frame rate
//   }
//   w.close();
#pragma once

#include <functional>
#include <string>

#include "platform/math.h"

namespace engine {

struct WindowOptions {
    std::string title = "Shooter";
    int width = 1280, height = 720;  // window size in screen pixels
    bool fullscreen = false;         // desktop full screen
    bool resizable = true;
    bool vsync = true;
    bool hidden = false;       // tests: a context without showing anything
    int targetFrameRate = -1;  // -1: the app's setting (platform/app.h), else none
};

class Window {
public:
    // Opens the window and its GL ES 3.0 context. False with a message (the caller
    // carries on headless) when SDL video or the context cannot be had.
    bool open(const WindowOptions& options, std::string* error = nullptr);
    void close();
    bool isOpen() const { return sdlWindow_ != nullptr; }
    // False when SDL found no display and draws off screen (its "offscreen" or "dummy"
    // video driver): frames and screenshots work, but nobody sees them.
    bool onScreen() const;

    // Reads every pending SDL event: window close sets closeRequested() and the app's
    // quit flag (platform/app.h requestQuit), F11 or Alt+Return toggles full screen, size changes
    // are tracked, and each event goes to sdlEventHook() (the input server).
    void pumpEvents();
    // Shows the frame drawn since the last call and paces to the target frame rate: this
    // window's own, else the app's (platform/app.h), else none. The loop need not sleep.
    void present();

    bool closeRequested() const { return closeRequested_; }
    void requestClose() { closeRequested_ = true; }
    void clearCloseRequest() { closeRequested_ = false; }

    int width() const { return width_; }  // drawable size in pixels
    int height() const { return height_; }
    void setFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    void toggleFullscreen() { setFullscreen(!fullscreen_); }
    void setVsync(bool on);
    bool vsync() const { return vsync_; }
    void setTargetFrameRate(int fps) { targetFrameRate_ = fps; }  // -1: the app's setting
    int targetFrameRate() const { return targetFrameRate_; }

    void* sdlWindow() const { return sdlWindow_; }  // SDL_Window*, null when closed
    void* glContext() const { return glContext_; }  // SDL_GLContext

    // Headless size used for screen queries when no window is open.
    void setHeadlessSize(int w, int h) { headlessW_ = w, headlessH_ = h; }
    Vector2 screenSize() const;  // drawable size, or the headless size

    ~Window();

private:
    void* sdlWindow_ = nullptr;
    void* glContext_ = nullptr;
    int width_ = 0, height_ = 0;
    int headlessW_ = 1280, headlessH_ = 720;
    bool fullscreen_ = false, vsync_ = true, closeRequested_ = false;
    int targetFrameRate_ = -1;
    double lastPresent_ = 0;
};

// The one window of the process.
Window& window();

// Every SDL_Event read by pumpEvents, as `const SDL_Event*`. The input server sets it.
std::function<void(const void* sdlEvent)>& sdlEventHook();

// True once the user asked to close the window (until cleared).
bool windowCloseRequested();

}  // namespace engine
