// Textures: tiling ground, concrete, wood and foliage, the UI sprites and the on-screen
// touch controls.
#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#include <stb/stb_image_write.h>

#include "tools/assetgen/generators.h"
#include "tools/assetgen/mesh.h"

namespace assetgen {

namespace {

// Draws textures and interface images as float RGBA pixels and saves them as PNG files. Two
// methods supply the pixels: layered wrapping noise for ground-like surfaces, and shape functions
// that tell Image::paint how much of a point they cover. Shapes combine by arithmetic, a sum
// joining them and a product with one minus another cutting a hole. Painting order is stacking
// order, so shadows come first and details last. Image::save converts to bytes, writes the file
// and then records its path with Output, throwing if the write fails.
struct Rgba {
    // Components run from 0 to 1 and colour is not multiplied by alpha. The default is fully
    // transparent, so a new Image starts empty unless given a fill.
    float r = 0, g = 0, b = 0, a = 0;
};

struct Image {
    int w, h;
    // Stored row by row from the top, the order in which the PNG is written.
    std::vector<Rgba> px;
    Image(int w_, int h_, Rgba fill = {})
        : w(w_), h(h_), px(static_cast<std::size_t>(w_ * h_), fill) {}
    // There is no bounds check, so x must lie in 0..w-1 and y in 0..h-1. In a 128-wide image, (3,
    // 2) is element 259.
    Rgba& at(int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; }
    // Paints where `coverage(x, y)` (0..1, sampled at pixel centres 4x) is above zero.
    void paint(Rgba c, const std::function<float(float, float)>& inside) {
        // The whole image is visited however small the shape, with four shape calls per pixel, so
        // many tiny dots on a large texture cost far more than their area suggests.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float cov = 0;
                for (int s = 0; s < 4; ++s)
                    cov += inside(x + 0.25f + 0.5f * (s & 1), y + 0.25f + 0.5f * (s >> 1));
                // The four samples sit at 0.25 and 0.75 along both axes, and their average softens
                // edges: two hits out of four give 0.5.
                cov *= 0.25f;
                if (cov <= 0) continue;
                Rgba& d = at(x, y);
                // The new colour goes over the old one. Half-covered white on a 0.35 shadow has a
                // = 0.5 and keep = 0.5, so the alpha becomes 0.5 + 0.175 = 0.675.
                float a = c.a * cov, keep = 1 - a;
                float outA = a + d.a * keep;
                // Transparent paint on a transparent pixel would divide by zero below.
                if (outA <= 0) continue;
                // Dividing by the new alpha keeps the stored colour unmultiplied; without it soft
                // edges would darken again with every layer.
                d.r = (c.r * a + d.r * d.a * keep) / outA;
                d.g = (c.g * a + d.g * d.a * keep) / outA;
                d.b = (c.b * a + d.b * d.a * keep) / outA;
                d.a = outA;
            }
    }
    void save(Output& out, const std::string& folder, const std::string& name) const {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(px.size() * 4);
        // Clamping here lets earlier steps overshoot the range without wrapping a byte. Values are
        // rounded, so 0.5 becomes 128.
        for (const Rgba& p : px)
            for (float v : {p.r, p.g, p.b, p.a})
                bytes.push_back(std::uint8_t(std::lround(engine::clamp01(v) * 255)));
        std::string path = out.folder(folder) + "/" + name + ".png";
        // The last argument is the length of a row in bytes, with no padding between rows. The
        // call returns 0 on failure.
        if (!stbi_write_png(path.c_str(), w, h, 4, bytes.data(), w * 4))
            throw std::runtime_error("cannot write " + path);
        out.record("texture", path);
    }
};

// Tiling value noise: lattice of `cells` per side, wrapped.
struct Noise {
    // Lattice squares per side; more cells give finer noise.
    int cells;
    std::vector<float> v;
    Noise(int c, std::uint32_t seed) : cells(c), v(static_cast<std::size_t>(c * c)) {
        Rng r(seed);
        // One random value per lattice point, filled in row order, so seed and cell count together
        // fix the pattern.
        for (float& x : v) x = r.value();
    }
    float at(float x, float y) const {  // x, y in 0..1
        float fx = x * cells, fy = y * cells;
        int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        float tx = fx - x0, ty = fy - y0;
        // Smooths the fraction so that the slope is zero at lattice points (0.25 becomes about
        // 0.156). Straight blending would show the lattice as creases.
        tx = tx * tx * (3 - 2 * tx), ty = ty * ty * (3 - 2 * ty);
        auto g = [&](int i, int j) {
            // The second modulo deals with negative indices, for which % gives a negative result.
            // With 8 cells, -1 becomes 7 and 8 becomes 0, which joins opposite edges.
            i = ((i % cells) + cells) % cells, j = ((j % cells) + cells) % cells;
            return v[static_cast<std::size_t>(j * cells + i)];
        };
        // Blends along x on the upper and lower lattice rows, then between those two results along
        // y.
        float a = g(x0, y0) + (g(x0 + 1, y0) - g(x0, y0)) * tx;
        float b = g(x0, y0 + 1) + (g(x0 + 1, y0 + 1) - g(x0, y0 + 1)) * tx;
        return a + (b - a) * ty;
    }
};

float fractal(const std::vector<Noise>& octaves, float x, float y) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (const Noise& n : octaves) sum += n.at(x, y) * amp, norm += amp, amp *= 0.5f;
    return sum / norm;
}

Image surface(int size, std::uint32_t seed, Rgba dark, Rgba light, float contrast) {
    std::vector<Noise> oct;
    // Cells double from 4 to 64 per side. The octaves use five seeds in a row, so callers keep
    // their base seeds at least that far apart to avoid sharing random values.
    for (int i = 0; i < 5; ++i) oct.emplace_back(4 << i, seed + static_cast<std::uint32_t>(i));
    Image img(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Contrast stretches the noise about its middle: at 1.6 a value of 0.7 becomes 0.82,
            // while 0.85 passes 1 and is clamped to the light colour. Coordinates stop one pixel
            // short of 1, where the next tile begins at 0.
            float t = engine::clamp01(
                0.5f + (fractal(oct, float(x) / size, float(y) / size) - 0.5f) * contrast);
            img.at(x, y) = {dark.r + (light.r - dark.r) * t, dark.g + (light.g - dark.g) * t,
                            dark.b + (light.b - dark.b) * t, 1};
        }
    return img;
}

float roundRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    // The nearest point of the rectangle shrunk by r. Along the straight sides the distance to it
    // is at most r, so the final test trims just the corners: with radius 20 at the origin, (2, 2)
    // is 648 from (20, 20) in squared distance, above 400, and falls outside.
    float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    float dx = x - cx, dy = y - cy;
    return (x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= r * r) ? 1.0f : 0.0f;
}

float circle(float x, float y, float cx, float cy, float r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? 1.0f : 0.0f;
}

float ring(float x, float y, float cx, float cy, float r, float width) {
    float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // The width straddles the radius: r 121 and width 7 cover distances from 117.5 to 124.5.
    return std::fabs(d - r) <= width * 0.5f ? 1.0f : 0.0f;
}

// Inside the triangle a, b, c (either winding).
float triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
    // Tells by its sign on which side of the line p to q the point lies, with zero on the line
    // itself.
    auto side = [&](float px, float py, float qx, float qy) {
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    float d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
    // Inside, the three signs agree; mixed signs mean outside. Points on an edge give zero and
    // count as inside, and testing for both signs is what lets either winding work.
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return neg && pos ? 0.0f : 1.0f;
}

// A ring between the angles from and to (degrees, counter-clockwise on screen from
// the right, image y pointing down).
float arc(float x, float y, float cx, float cy, float r, float width, float from, float to) {
    // The y difference is reversed because image y points down. atan2 gives -180 to 180, and the
    // next step moves the negative half to 180 to 360.
    float a = std::atan2(cy - y, x - cx) * engine::kRadToDeg;
    if (a < 0) a += 360;
    // The range cannot run through 0 degrees, so from must not exceed to. A gap on the right is
    // made by stopping short at both ends, such as 30 to 330.
    return a >= from && a <= to ? ring(x, y, cx, cy, r, width) : 0.0f;
}

float segment(float x, float y, float ax, float ay, float bx, float by, float width) {
    float vx = bx - ax, vy = by - ay, wx = x - ax, wy = y - ay;
    // The nearest point along the line, held between its ends, which rounds the caps. The two ends
    // must differ, or this divides by zero.
    float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    float dx = wx - vx * t, dy = wy - vy * t;
    // Compares squares to avoid a root: a quarter of width squared is half the width, squared.
    return dx * dx + dy * dy <= width * width * 0.25f ? 1.0f : 0.0f;
}

const Rgba kWhite{1, 1, 1, 1}, kShadow{0, 0, 0, 0.35f};

void surfaces(Output& out) {
    Image ground = surface(256, 11, {0.28f, 0.36f, 0.16f, 1}, {0.48f, 0.55f, 0.28f, 1}, 1.6f);
    // One generator serves the rest of this function, so an extra draw for one texture changes
    // those made after it.
    Rng r(3);
    for (int i = 0; i < 60; ++i) {  // dry patches and pebbles
        float cx = r.range(0, 256), cy = r.range(0, 256), rad = r.range(1, 3);
        ground.paint({0.45f, 0.4f, 0.3f, 0.8f},
                     [&](float x, float y) { return circle(x, y, cx, cy, rad); });
    }
    ground.save(out, "textures", "ground");
    Image concrete = surface(256, 21, {0.55f, 0.55f, 0.53f, 1}, {0.78f, 0.77f, 0.74f, 1}, 1.2f);
    for (int i = 0; i < 40; ++i) {
        float cx = r.range(0, 256), cy = r.range(0, 256);
        concrete.paint({0.4f, 0.4f, 0.4f, 0.6f},
                       [&](float x, float y) { return circle(x, y, cx, cy, 0.9f); });
    }
    concrete.save(out, "textures", "concrete");
    Image wood(128, 128);
    Noise grain(8, 31);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Sine bands run across y about 18 pixels apart, and the noise shifts their phase so
            // that the grain wavers.
            float t = 0.5f + 0.5f * std::sin(y * 0.35f + grain.at(x / 128.0f, y / 128.0f) * 6);
            // The first two rows of every 32 are a dark joint. Four planks fill the 128 rows
            // exactly, so the joints keep their spacing when the texture repeats.
            bool seam = y % 32 < 2;
            float k = seam ? 0.5f : 0.8f + 0.2f * t;
            wood.at(x, y) = {0.72f * k, 0.55f * k, 0.32f * k, 1};
        }
    wood.save(out, "textures", "wood");
    // Filled with solid green first, so gaps between the leaf discs are not see-through.
    Image leaves(128, 128, {0.2f, 0.45f, 0.18f, 1});
    for (int i = 0; i < 160; ++i) {
        // The numbers are drawn in separate initialisers, which fixes their order; drawing them as
        // arguments of one call would leave it to the compiler.
        float cx = r.range(0, 128), cy = r.range(0, 128), rad = r.range(3, 7),
              shade = r.range(0.7f, 1.2f);
        leaves.paint({0.25f * shade, 0.5f * shade, 0.2f * shade, 1},
                     [&](float x, float y) { return circle(x, y, cx, cy, rad); });
    }
    leaves.save(out, "textures", "foliage");
    // Desert floor: wind ripples over fine noise, a few darker stones.
    Image sand = surface(256, 41, {0.7f, 0.58f, 0.4f, 1}, {0.88f, 0.78f, 0.58f, 1}, 1.3f);
    Noise warp(6, 43);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Ripples lie about 14 pixels apart, and the noise moves them up or down so that they
            // bend.
            float w = 0.5f + 0.5f * std::sin((y + warp.at(x / 256.0f, y / 256.0f) * 40) * 0.45f);
            Rgba& p = sand.at(x, y);
            // Brightness varies between 0.94 and 1.02, little enough for the fine noise to stay
            // visible.
            float k = 0.94f + 0.08f * w;
            p = {p.r * k, p.g * k, p.b * k, 1};
        }
    for (int i = 0; i < 30; ++i) {
        float cx = r.range(0, 256), cy = r.range(0, 256), rad = r.range(0.8f, 1.8f);
        sand.paint({0.5f, 0.42f, 0.32f, 0.7f},
                   [&](float x, float y) { return circle(x, y, cx, cy, rad); });
    }
    sand.save(out, "textures", "sand");
    // Dock asphalt: dark grain, light specks, a worn patch or two.
    Image asphalt = surface(256, 51, {0.3f, 0.3f, 0.31f, 1}, {0.46f, 0.46f, 0.47f, 1}, 1.5f);
    for (int i = 0; i < 400; ++i) {
        float cx = r.range(0, 256), cy = r.range(0, 256);
        asphalt.paint({0.55f, 0.55f, 0.52f, 0.5f},
                      [&](float x, float y) { return circle(x, y, cx, cy, 0.7f); });
    }
    // At an opacity of 0.18 these large patches tint the asphalt and let its grain show through.
    for (int i = 0; i < 6; ++i) {
        float cx = r.range(0, 256), cy = r.range(0, 256), rad = r.range(10, 24);
        asphalt.paint({0.4f, 0.4f, 0.39f, 0.18f},
                      [&](float x, float y) { return circle(x, y, cx, cy, rad); });
    }
    asphalt.save(out, "textures", "asphalt");
    // Village street: rounded cobbles in staggered rows, mortar between.
    Image cobble(128, 128, {0.3f, 0.29f, 0.27f, 1});
    // Eight rows of 16 pixels fill the height. The ninth column falls one tile width from the
    // first and is painted over it, so a stone split by the edge has the same shade on both sides.
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 9; ++col) {
            float cx = col * 16.0f + (row % 2) * 8.0f, cy = row * 16.0f + 8;
            // Drawn once per stone, outside the wrapping loop, so its three copies match.
            float shade = r.range(0.8f, 1.15f);
            Rgba stone{0.55f * shade, 0.53f * shade, 0.49f * shade, 1};
            for (float dx : {-128.0f, 0.0f, 128.0f})  // wrap round the edges
                cobble.paint(stone, [&](float x, float y) {
                    return roundRect(x, y, cx + dx - 7, cy - 7, cx + dx + 7, cy + 7, 4);
                });
        }
    cobble.save(out, "textures", "cobble");
}

void ui(Output& out) {
    // Layers a shadow set lower, the body, and a faint highlight over the upper part. The states
    // differ in fill colour alone, so the three images line up when swapped.
    auto button = [&](const std::string& name, Rgba fill) {
        Image b(128, 48);
        b.paint(kShadow, [](float x, float y) { return roundRect(x, y, 2, 4, 126, 47, 12); });
        b.paint(fill, [](float x, float y) { return roundRect(x, y, 1, 1, 125, 44, 12); });
        b.paint({1, 1, 1, 0.18f},
                [](float x, float y) { return roundRect(x, y, 4, 3, 122, 20, 9); });
        b.save(out, "ui", name);
    };
    button("button", {0.95f, 0.6f, 0.1f, 1});
    button("button_pressed", {0.75f, 0.42f, 0.05f, 1});
    button("button_disabled", {0.45f, 0.45f, 0.45f, 1});
    Image panel(256, 256);
    panel.paint({0.05f, 0.07f, 0.1f, 0.85f},
                [](float x, float y) { return roundRect(x, y, 0, 0, 256, 256, 20); });
    // The outer shape times the inverse of a smaller one leaves a frame 4 pixels wide.
    panel.paint({0.9f, 0.6f, 0.1f, 1}, [](float x, float y) {
        return roundRect(x, y, 0, 0, 256, 256, 20) * (1 - roundRect(x, y, 4, 4, 252, 252, 17));
    });
    panel.save(out, "ui", "panel");
    Image lock(64, 64);
    // The ring is cut off below y 28 to form the shackle. The body painted next starts at 26, so
    // the two join without a gap.
    lock.paint(kWhite,
               [](float x, float y) { return ring(x, y, 32, 26, 12, 6) * (y < 28 ? 1.0f : 0.0f); });
    lock.paint(kWhite, [](float x, float y) { return roundRect(x, y, 14, 26, 50, 58, 5); });
    lock.paint({0.2f, 0.2f, 0.2f, 1}, [](float x, float y) {
        return circle(x, y, 32, 40, 4) + segment(x, y, 32, 40, 32, 50, 3);
    });
    lock.save(out, "ui", "lock");
    Image line(8, 32);
    line.paint(kWhite, [](float x, float y) { return roundRect(x, y, 1, 0, 7, 32, 2); });
    line.save(out, "ui", "crosshair_line");
    Image dot(16, 16);
    dot.paint(kWhite, [](float x, float y) { return circle(x, y, 8, 8, 3); });
    dot.save(out, "ui", "crosshair_dot");
    Image head(64, 64);  // a red target over a skull-like head outline
    head.paint({0.9f, 0.1f, 0.1f, 1}, [](float x, float y) { return ring(x, y, 32, 32, 26, 5); });
    head.paint({0.9f, 0.1f, 0.1f, 1}, [](float x, float y) {
        return segment(x, y, 32, 2, 32, 18, 4) + segment(x, y, 32, 46, 32, 62, 4) +
               segment(x, y, 2, 32, 18, 32, 4) + segment(x, y, 46, 32, 62, 32, 4);
    });
    head.paint(kWhite, [](float x, float y) {
        return circle(x, y, 32, 30, 11) + roundRect(x, y, 26, 34, 38, 44, 3);
    });
    // The eyes are painted after the white head, which would hide them otherwise.
    head.paint({0.1f, 0.1f, 0.1f, 1},
               [](float x, float y) { return circle(x, y, 28, 30, 3) + circle(x, y, 36, 30, 3); });
    head.save(out, "ui", "headshot");

    // Shapes are given in the pixels of a 64 by 64 image. Sampling at x - 2, y - 2 moves the same
    // shape two pixels right and down for the shadow, which goes first so that the icon covers it.
    auto icon = [&](const std::string& name, Rgba c,
                    const std::function<float(float, float)>& shape) {
        Image i(64, 64);
        i.paint(kShadow, [&](float x, float y) { return shape(x - 2, y - 2); });
        i.paint(c, shape);
        i.save(out, "ui", name);
    };
    icon("icon_cash", {0.4f, 0.8f, 0.35f, 1}, [](float x, float y) {
        return roundRect(x, y, 6, 16, 58, 48, 4) * (1 - ring(x, y, 32, 32, 8, 3));
    });
    icon("icon_ammo", {0.95f, 0.75f, 0.2f, 1}, [](float x, float y) {
        float s = 0;
        for (float cx : {18.0f, 32.0f, 46.0f})
            s += roundRect(x, y, cx - 5, 20, cx + 5, 56, 2) + circle(x, y, cx, 20, 5);
        // Round tips overlap their cases, where the sum reaches 2. The cap matters because paint
        // uses the result as opacity.
        return std::min(1.0f, s);
    });
    icon("icon_grenade", {0.45f, 0.55f, 0.3f, 1}, [](float x, float y) {
        return std::min(1.0f, circle(x, y, 32, 38, 18) + roundRect(x, y, 26, 10, 38, 22, 2) +
                                  segment(x, y, 38, 14, 50, 24, 4));
    });
    icon("icon_health", {0.9f, 0.2f, 0.2f, 1}, [](float x, float y) {
        return std::min(1.0f,
                        roundRect(x, y, 24, 8, 40, 56, 3) + roundRect(x, y, 8, 24, 56, 40, 3));
    });
    icon("icon_pause", kWhite, [](float x, float y) {
        return std::min(1.0f,
                        roundRect(x, y, 16, 10, 28, 54, 3) + roundRect(x, y, 36, 10, 48, 54, 3));
    });
    // Both sound icons use this shape. The horn's half height grows from 8 at x 20 to 22.4 at x
    // 36.
    auto speaker = [](float x, float y) {
        float body = roundRect(x, y, 8, 24, 22, 40, 2);
        float horn = (x >= 20 && x <= 36 && std::fabs(y - 32) <= (x - 20) * 0.9f + 8) ? 1.0f : 0.0f;
        return std::min(1.0f, body + horn);
    };
    icon("icon_sound_on", kWhite, [&](float x, float y) {
        // Two full rings, kept only right of x 40, leave arcs that read as sound waves.
        float waves =
            (ring(x, y, 36, 32, 12, 3) + ring(x, y, 36, 32, 20, 3)) * (x > 40 ? 1.0f : 0.0f);
        return std::min(1.0f, speaker(x, y) + waves);
    });
    icon("icon_sound_off", kWhite, [&](float x, float y) {
        return std::min(1.0f, speaker(x, y) + segment(x, y, 42, 22, 58, 42, 4) +
                                  segment(x, y, 42, 42, 58, 22, 4));
    });
    icon("icon_star", {1, 0.85f, 0.2f, 1}, [](float x, float y) {
        // A five-pointed star by its polar outline.
        float dx = x - 32, dy = y - 34, a = std::atan2(dy, dx), d = std::sqrt(dx * dx + dy * dy);
        // The place within one fifth of a turn, from 0 to 1. Adding 450 degrees keeps the fmod
        // input positive and points a tip up: straight up is -90, which becomes 360, a whole
        // number of fifths.
        float k = std::fmod(a + engine::kPi * 2.5f, 2 * engine::kPi / 5) / (2 * engine::kPi / 5);
        // The radius is 26 at a tip, where k is 0 or 1, and 12 in the notch halfway between.
        float r = 12 + 14 * std::fabs(k - 0.5f) * 2;
        return d <= r ? 1.0f : 0.0f;
    });
    // A silhouette per weapon, for the shop and the HUD.
    struct Gun {
        const char* name;
        // Lengths along the gun, drawn at 1.6 pixels per unit, except mag, which is a depth in
        // pixels; 0 draws no magazine.
        float barrel, body, stock, mag;
    } guns[] = {{"pistol", 10, 18, 0, 10}, {"smg", 14, 22, 8, 14},
                {"rifle", 20, 22, 14, 12}, {"shotgun", 24, 20, 14, 0},
                {"sniper", 28, 22, 16, 8}, {"machinegun", 24, 26, 12, 0}};
    for (const Gun& g : guns) {
        Image i(128, 48);
        // Half the drawn length left of the centre: the rifle's 56 units span 19.2 to 108.8 in the
        // 128-pixel image.
        float x0 = 64 - (g.barrel + g.body + g.stock) * 0.8f;
        auto shape = [&](float x, float y) {
            // Stock, body and barrel follow each other from left to right, each starting where the
            // last one ends, with a slanted grip below. A changed part length therefore moves
            // whatever lies to its right.
            float s =
                roundRect(x, y, x0, 18, x0 + g.stock * 1.6f, 28, 2) +
                roundRect(x, y, x0 + g.stock * 1.6f, 14, x0 + (g.stock + g.body) * 1.6f, 26, 2) +
                roundRect(x, y, x0 + (g.stock + g.body) * 1.6f, 17,
                          x0 + (g.stock + g.body + g.barrel) * 1.6f, 21, 1) +
                segment(x, y, x0 + g.stock * 1.6f + 8, 24, x0 + g.stock * 1.6f + 4, 38, 6);
            // Placed back from the front of the body and ending at y 26 + mag, so the rifle's
            // reaches 38.
            if (g.mag > 0)
                s += segment(x, y, x0 + (g.stock + g.body) * 1.6f - 12, 24,
                             x0 + (g.stock + g.body) * 1.6f - 10, 26 + g.mag, 6);
            return std::min(1.0f, s);
        };
        i.paint(kShadow, [&](float x, float y) { return shape(x - 2, y - 2); });
        i.paint(kWhite, shape);
        i.save(out, "ui", std::string("weapon_") + g.name);
    }
}

// The on-screen touch controls: the joystick's base and knob, the round button and one
// white icon per button (the button's colour tints them in the layout).
void touchControls(Output& out) {
    Image base(256, 256);
    base.paint({0.05f, 0.06f, 0.08f, 0.45f},
               [](float x, float y) { return circle(x, y, 128, 128, 126); });
    base.paint({1, 1, 1, 0.9f}, [](float x, float y) { return ring(x, y, 128, 128, 121, 7); });
    base.paint({1, 1, 1, 0.3f}, [](float x, float y) { return ring(x, y, 128, 128, 72, 3); });
    for (int k = 0; k < 4; ++k) {  // a chevron toward each of the four directions
        const float c = std::cos(k * engine::kPi / 2), s = std::sin(k * engine::kPi / 2);
        // Turns a distance outward and one sideways into pixels for this direction. y is
        // subtracted because it points down: for k = 1 the tip at 106 lands on (128, 22), straight
        // above the centre.
        auto at = [&](float along, float across, float& px, float& py) {
            px = 128 + c * along - s * across, py = 128 - s * along - c * across;
        };
        float ax, ay, bx, by, tx, ty;
        at(92, -14, ax, ay), at(92, 14, bx, by), at(106, 0, tx, ty);
        base.paint({1, 1, 1, 0.75f},
                   [=](float x, float y) { return triangle(x, y, ax, ay, bx, by, tx, ty); });
    }
    base.save(out, "ui", "touch_stick_base");

    Image knob(128, 128);
    for (int y = 0; y < 128; ++y)  // a lit dome: brighter toward the upper left
        for (int x = 0; x < 128; ++x) {
            // Takes the same four samples as Image::paint, but by hand, because paint lays down
            // one colour and the dome needs a new one at each pixel.
            float cov = 0;
            for (int sub = 0; sub < 4; ++sub)
                cov +=
                    circle(x + 0.25f + 0.5f * (sub & 1), y + 0.25f + 0.5f * (sub >> 1), 64, 64, 61);
            if (cov <= 0) continue;
            float dx = (x - 44) / 90.0f, dy = (y - 44) / 90.0f;
            // Full brightness at (44, 44), falling to 0.55 at 90 pixels away.
            float light = 1 - 0.45f * engine::clamp01(std::sqrt(dx * dx + dy * dy));
            // cov is a count from 0 to 4 here, so the quarter makes it a fraction and softens the
            // rim.
            knob.at(x, y) = {0.95f * light, 0.95f * light, 0.97f * light, 0.92f * cov * 0.25f};
        }
    knob.paint({0.2f, 0.22f, 0.25f, 0.8f},
               [](float x, float y) { return ring(x, y, 64, 64, 59, 4); });
    knob.save(out, "ui", "touch_stick_knob");

    Image button(128, 128);
    button.paint({0.05f, 0.06f, 0.08f, 0.5f},
                 [](float x, float y) { return circle(x, y, 64, 64, 62); });
    button.paint({1, 1, 1, 0.85f}, [](float x, float y) { return ring(x, y, 64, 64, 59, 5); });
    button.save(out, "ui", "touch_button");

    // Like the icon helper in ui, but on a 96 by 96 image, in white, with a "touch_" prefix on the
    // name.
    auto icon = [&](const std::string& name, const std::function<float(float, float)>& shape) {
        Image i(96, 96);
        i.paint(kShadow, [&](float x, float y) { return shape(x - 2, y - 2); });
        i.paint(kWhite, shape);
        i.save(out, "ui", "touch_" + name);
    };
    icon("fire", [](float x, float y) {  // a round pointing up, with its casing
        return std::min(1.0f, roundRect(x, y, 38, 34, 58, 76, 2) + circle(x, y, 48, 34, 10) +
                                  roundRect(x, y, 34, 76, 62, 84, 2));
    });
    icon("aim", [](float x, float y) {  // a scope's cross hairs
        return std::min(1.0f,
                        ring(x, y, 48, 48, 28, 5) + circle(x, y, 48, 48, 4) +
                            segment(x, y, 48, 8, 48, 30, 5) + segment(x, y, 48, 66, 48, 88, 5) +
                            segment(x, y, 8, 48, 30, 48, 5) + segment(x, y, 66, 48, 88, 48, 5));
    });
    // The shaft starts two pixels above the base of the head, so that no line shows between them.
    icon("jump", [](float x, float y) {  // an arrow up from the ground
        return std::min(1.0f, triangle(x, y, 48, 10, 22, 40, 74, 40) +
                                  roundRect(x, y, 40, 38, 56, 66, 2) +
                                  roundRect(x, y, 18, 76, 78, 84, 3));
    });
    icon("crouch", [](float x, float y) {  // two chevrons down onto the ground
        return std::min(1.0f, segment(x, y, 22, 18, 48, 40, 9) + segment(x, y, 74, 18, 48, 40, 9) +
                                  segment(x, y, 22, 42, 48, 64, 9) +
                                  segment(x, y, 74, 42, 48, 64, 9) +
                                  roundRect(x, y, 18, 76, 78, 84, 3));
    });
    // The arc leaves a 60 degree gap on the right. Its 30 degree end, near (72, 36), lies inside
    // the triangle, so the head looks attached.
    icon("reload", [](float x, float y) {  // a circling arrow
        return std::min(1.0f,
                        arc(x, y, 48, 50, 28, 9, 30, 330) + triangle(x, y, 66, 22, 86, 42, 60, 46));
    });
    // The pull ring is cut at x 38, where the neck begins, so it seems to hang from the side.
    icon("grenade", [](float x, float y) {
        return std::min(1.0f, circle(x, y, 48, 56, 26) + roundRect(x, y, 38, 16, 58, 32, 3) +
                                  segment(x, y, 58, 22, 76, 38, 6) +
                                  ring(x, y, 30, 22, 7, 4) * (x < 38 ? 1.0f : 0.0f));
    });
    // The lower arrow is the upper one turned half round about the centre (48, 48), so moving one
    // means mirroring both coordinates for the other.
    icon("switch", [](float x, float y) {  // two arrows passing each other
        return std::min(
            1.0f, roundRect(x, y, 14, 28, 64, 38, 2) + triangle(x, y, 62, 18, 62, 48, 84, 33) +
                      roundRect(x, y, 32, 58, 82, 68, 2) + triangle(x, y, 34, 48, 34, 78, 12, 63));
    });
}

}  // namespace

// The random generators are local to surfaces, so the order of these calls does not affect the
// pixels.
void generateTextures(Output& out) {
    surfaces(out);
    ui(out);
    touchControls(out);
}

}  // namespace assetgen
