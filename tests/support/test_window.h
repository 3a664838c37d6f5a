// A hidden window with its GL ES 3.0 context, opened once per test program. Tests that
// draw skip themselves where none can be had (no display: run them under xvfb-run).
#pragma once

#include <cstdio>
#include <string>

#include "engine/render/window.h"

inline bool openTestWindow(int width, int height) {
    static int state = 0;  // 0 untried, 1 open, 2 failed
    if (state == 0) {
        engine::WindowOptions o;
        o.width = width, o.height = height, o.hidden = true, o.vsync = false;
        std::string error;
        state = engine::window().open(o, &error) ? 1 : 2;
        if (state == 2) std::fprintf(stderr, "no window: %s\n", error.c_str());
    }
    return state == 1;
}

#define REQUIRE_TEST_WINDOW(width, height) \
    if (!openTestWindow(width, height))    \
    GTEST_SKIP() << "no window or GL ES 3.0 context here (run under xvfb-run)"
