// The SDL2 window and its GL ES 3.0 context.
#include "engine/render/window.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "engine/render/render_internal.h"
#include "platform/app.h"
#include "platform/log.h"

namespace engine {

Window& window() {
    static Window w;
    return w;
}

std::function<void(const void*)>& sdlEventHook() {
    static std::function<void(const void*)> hook;
    return hook;
}

bool windowCloseRequested() {
    return window().closeRequested();
}

// The one window lives until the process exits. Tearing the context down from a static
// destructor would unload the GL driver while its own allocations and threads remain;
// the executable closes the window itself when it is done.
Window::~Window() = default;

namespace {
// SDL's start-up leaves a D-Bus read buffer behind that nothing frees; the leak checker
// of sanitizer builds is not told about allocations made while opening the window.
struct LeakCheckPause {
#if defined(__SANITIZE_ADDRESS__)
    LeakCheckPause() {
        __lsan_disable();
    }
    ~LeakCheckPause() {
        __lsan_enable();
    }
#endif
};
}  // namespace

bool Window::onScreen() const {
    if (!isOpen()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string_view d = driver ? driver : "";
    return d != "offscreen" && d != "dummy";
}

bool Window::open(const WindowOptions& o, std::string* error) {
    if (isOpen()) return true;
    [[maybe_unused]] LeakCheckPause pause;
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        if (sdlWindow_) SDL_DestroyWindow(static_cast<SDL_Window*>(sdlWindow_));
        sdlWindow_ = nullptr;
        return false;
    };
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail("cannot start SDL video");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
    SDL_Window* w = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
    if (!w) return fail("cannot open a window");
    sdlWindow_ = w;
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (!ctx) return fail("cannot create an OpenGL ES 3.0 context");
    glContext_ = ctx;
    SDL_GL_MakeCurrent(w, ctx);
    fullscreen_ = o.fullscreen;
    targetFrameRate_ = o.targetFrameRate;
    setVsync(o.vsync);
    SDL_GL_GetDrawableSize(w, &width_, &height_);
    closeRequested_ = false;
    setRenderingContext(true);
    lastPresent_ = SDL_GetTicks64() / 1000.0;
    return true;
}

void Window::close() {
    if (!sdlWindow_) return;
    setRenderingContext(false);
    if (glContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
    SDL_DestroyWindow(static_cast<SDL_Window*>(sdlWindow_));
    glContext_ = nullptr;
    sdlWindow_ = nullptr;
    width_ = height_ = 0;
}

void Window::pumpEvents() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            closeRequested_ = true;
            requestQuit();  // the frame loop ends after this frame
        }
        // F11 or Alt+Return switches between a window and full screen, as desktop games do.
        if (e.type == SDL_KEYDOWN && !e.key.repeat && sdlWindow_ &&
            (e.key.keysym.sym == SDLK_F11 ||
             (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT))))
            toggleFullscreen();
        if (e.type == SDL_WINDOWEVENT && sdlWindow_) {
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                e.window.event == SDL_WINDOWEVENT_RESIZED)
                SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(sdlWindow_), &width_, &height_);
        }
        if (auto& hook = sdlEventHook()) hook(&e);
    }
}

void Window::present() {
    if (sdlWindow_) SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdlWindow_));
    // Our own cap, else the app's (platform/app.h setTargetFrameRate).
    int fps = targetFrameRate_ > 0 ? targetFrameRate_ : engine::targetFrameRate();
    if (fps > 0) {
        double frame = 1.0 / fps;
        double now = SDL_GetPerformanceCounter() / double(SDL_GetPerformanceFrequency());
        double wait = lastPresent_ + frame - now;
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        now = SDL_GetPerformanceCounter() / double(SDL_GetPerformanceFrequency());
        lastPresent_ = (now - lastPresent_ > 2 * frame) ? now : lastPresent_ + frame;
    }
}

void Window::setFullscreen(bool on) {
    fullscreen_ = on;
    if (!sdlWindow_) return;
    SDL_Window* w = static_cast<SDL_Window*>(sdlWindow_);
    SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_GL_GetDrawableSize(w, &width_, &height_);
}

void Window::setVsync(bool on) {
    vsync_ = on;
    if (sdlWindow_) SDL_GL_SetSwapInterval(on ? 1 : 0);
}

Vector2 Window::screenSize() const {
    if (sdlWindow_) return {float(width_), float(height_)};
    return {float(headlessW_), float(headlessH_)};
}

}  // namespace engine
