// The executable's frame loop: the window or its absence, events to input, the sound
// driver, the run length, the screenshot.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/input/sdl_events.h"
#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "platform/app.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace engine {
namespace {

constexpr double kHeadlessFrame = 1.0 / 60.0;

bool named(const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
}

// Ctrl+C and a polite kill end the loop after the frame, so the run still writes its
// screenshot and summary. A second Ctrl+C ends the process at once.
void quitOnSignal(int) {
    requestQuit();
}

void catchStopSignals() {
    struct sigaction a = {};
    a.sa_handler = quitOnSignal;
    a.sa_flags = SA_RESETHAND;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, nullptr);
    sigaction(SIGTERM, &a, nullptr);
}

// Opens the window of a run that asked for one; the reason in one line otherwise.
bool openWindow(const FrameLoopOptions& o, std::string& error) {
    constexpr const char* hint = "; use --headless to run without a window";
    // SDL_VIDEODRIVER says the caller picked a driver that may need no display.
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("SDL_VIDEODRIVER")) {
        error = std::string("no display: DISPLAY and WAYLAND_DISPLAY are not set") + hint;
        return false;
    }
    Window& w = window();
    std::string why;
    if (!w.open(WindowOptions{}, &why)) {
        error = why + hint;
        return false;
    }
    // Frames nobody sees are only worth drawing for a screenshot.
    if (!w.onScreen() && o.screenshot.empty()) {
        w.close();
        error = std::string("no display: the window would be off screen") + hint;
        return false;
    }
    return true;
}

void reportFirstFrame(std::chrono::steady_clock::time_point loopStarted) {
    using Ms = std::chrono::duration<double, std::milli>;
    const auto now = std::chrono::steady_clock::now();
    char line[128];
    std::snprintf(line, sizeof line,
                  "first frame done: %.3f ms after the loop started, monotonic clock at %.3f ms",
                  Ms(now - loopStarted).count(), Ms(now.time_since_epoch()).count());
    logInfo(line);
}

}  // namespace

int runFrameLoop(World& world, const FrameLoopOptions& o, const std::function<int()>& start,
                 const std::function<void()>& finish) {
    const auto started = std::chrono::steady_clock::now();
    Window& win = window();
    if (o.headless) {
        // OpenAL reads its driver once, before the first sound.
        setenv("ALSOFT_DRIVERS", "null", 1);
        setAddressOpener(logAddress);
        openAudioInBackground();
    } else {
        std::string error;
        if (!openWindow(o, error)) {
            logError(error);
            return 2;
        }
        world.system<RenderServer>();  // draws even a scene without renderers
        audioAvailable();              // says so once, at start, when there is no sound
    }
    sdlEventHook() = input::handleEvent;
    catchStopSignals();

    if (int status = start ? start() : 0; status != 0) {
        win.close();
        return status;
    }

    const bool endless = o.frames < 0 && o.seconds < 0 && !o.endsByItself;
    const double fixed = o.fixedDt > 0 ? o.fixedDt : o.headless ? kHeadlessFrame : 0.0;
    // Frame lengths reach the world as floats: 0.02 s is a hair short, and five of them
    // must still make 0.1 s.
    const double slack = std::max(1e-9, fixed * 1e-3);
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    auto next = last;
    long frames = 0;
    while (!quitRequested() && !win.closeRequested()) {
        if (o.frames >= 0 && frames >= o.frames) break;
        if (o.seconds >= 0 && world.time().realTimePrecise() + slack >= o.seconds) break;
        double dt = fixed;
        auto now = Clock::now();
        if (dt <= 0) dt = std::chrono::duration<double>(now - last).count();
        last = now;
        win.pumpEvents();
        world.step(static_cast<float>(dt));
        ++frames;
        if (frames == 1 && o.reportFirstFrame) reportFirstFrame(started);
        if (win.isOpen() && input::pressed(KeyCode::F3)) setFrameStatsOverlay(!frameStatsOverlay());
        if (win.isOpen()) {
            win.setTargetFrameRate(targetFrameRate());
            win.present();  // swaps and paces to the target frame rate
        } else if (endless) {
            // Nobody waits for the end of an endless headless run: keep to real time.
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
            if (next < now) next = now;
            std::this_thread::sleep_until(next);
        }
    }

    int status = 0;
    if (!o.screenshot.empty()) {
        std::string error;
        if (!saveScreenshot(o.screenshot, &error)) {
            logError("screenshot: " + error);
            status = 1;
        }
    }
    if (finish) finish();
    win.close();
    return status;
}

}  // namespace engine
