// The hidden 1280 x 720 window of the rendered benches, without vsync, opened once per
// program; false where none can be had (no display: run under xvfb-run).
#pragma once

#include <cstdlib>

#include "engine/render/window.h"

inline bool openBenchWindow() {
    static const bool open = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
        engine::WindowOptions o;
        o.width = 1280, o.height = 720, o.vsync = false, o.hidden = true;
        return engine::window().open(o);
    }();
    return open;
}
