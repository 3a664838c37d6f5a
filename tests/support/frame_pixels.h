// The frame just drawn, read back from the GL context, for checks of what stands at a
// point of the screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/render/render_internal.h"
#include "platform/math.h"

struct FramePixels {
    std::vector<std::uint8_t> px;  // RGBA, rows from the top
    int w = 0, h = 0;

    bool read() { return engine::readFramePixels(px, w, h); }

    // Pixels in the square of `radius` around screen point `s` (origin bottom-left, as
    // the camera projects) whose red, green and blue pass `test`; clamped at the edges.
    template <class Test>
    int around(engine::Vector3 s, int radius, Test test) const {
        int n = 0;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int x = std::clamp(int(s.x) + dx, 0, w - 1);
                const int y = std::clamp(h - 1 - int(s.y) + dy, 0, h - 1);
                const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
                if (test(int(p[0]), int(p[1]), int(p[2]))) ++n;
            }
        return n;
    }
};

inline bool bloodRed(int r, int g, int b) {
    return r > 50 && r > 2 * g + 10 && r > 2 * b + 10;
}

// Pixels around screen point `s` of the frame just drawn that pass `test`; -1 when the
// frame cannot be read.
template <class Test>
int pixelsAround(engine::Vector3 s, int radius, Test test) {
    FramePixels frame;
    return frame.read() ? frame.around(s, radius, test) : -1;
}
