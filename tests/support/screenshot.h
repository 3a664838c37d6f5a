// The last frame written as a PNG under build/.../screenshots/ and read back from the
// file, so that a rendering test checks what a player would see in the saved image.
#pragma once

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/render.h"

struct Screenshot {
    int w = 0, h = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> rgb{nullptr, stbi_image_free};

    engine::Color at(int x, int y) const {  // from the top-left
        const unsigned char* p = rgb.get() + (std::size_t(y) * w + x) * 3;
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    }
    // Pixels of the region [x0, x1) x [y0, y1) (top-left origin, clipped) that pass.
    template <class Test>
    int pixels(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) n += test(at(x, y)) ? 1 : 0;
        return n;
    }
    // The same inside a screen rectangle with its origin lower-left, as the UI has it.
    template <class Test>
    int pixelsInUiRect(engine::Rect r, Test test) const {
        return pixels(int(r.x), int(h - r.y - r.height), int(r.x + r.width), int(h - r.y), test);
    }
    // Coarse colours in use: a blank or flat frame has very few.
    int colours() const {
        std::set<int> seen;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4) {
                engine::Color p = at(x, y);
                seen.insert(int(p.r * 15) * 256 + int(p.g * 15) * 16 + int(p.b * 15));
            }
        return int(seen.size());
    }
};

inline bool nearColour(engine::Color p, engine::Color c, float tolerance) {
    return std::abs(p.r - c.r) < tolerance && std::abs(p.g - c.g) < tolerance &&
           std::abs(p.b - c.b) < tolerance;
}

// A pixel test: within `tolerance` of `c` on each channel.
inline auto nearTo(engine::Color c, float tolerance) {
    return [c, tolerance](engine::Color p) { return nearColour(p, c, tolerance); };
}

// Saves the last frame as screenshots/NAME in the build tree and reads the file back.
inline Screenshot saveAndReadBack(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(SHOOTER_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / name).string();
    std::string error;
    EXPECT_TRUE(engine::saveScreenshot(file, &error)) << error;
    Screenshot s;
    int channels = 0;
    s.rgb.reset(stbi_load(file.c_str(), &s.w, &s.h, &channels, 3));
    return s;
}
