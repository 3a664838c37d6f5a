// Blood: flip-book splash sheets (8 x 8 frames of a spray of drops, read left to right,
// top to bottom) and the stains that stay on surfaces.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "tools/assetgen/generators.h"
#include "tools/assetgen/mesh.h"

namespace assetgen {

namespace {

constexpr int kColumns = 8, kRows = 8, kCell = 64;

struct Pixel {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Canvas {
    int w, h;
    std::vector<Pixel> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_ * h_)) {}
    Pixel& at(int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; }
    // Lays colour `c` with coverage `a` over what is there.
    void over(int x, int y, Pixel c, float a) {
        if (a <= 0) return;
        Pixel& d = at(x, y);
        a = std::min(a, 1.0f);
        const float keep = 1 - a, outA = a + d.a * keep;
        d.r = (c.r * a + d.r * d.a * keep) / outA;
        d.g = (c.g * a + d.g * d.a * keep) / outA;
        d.b = (c.b * a + d.b * d.a * keep) / outA;
        d.a = outA;
    }
    void save(Output& out, const std::string& name) const {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(px.size() * 4);
        for (const Pixel& p : px)
            for (float v : {p.r, p.g, p.b, p.a})
                bytes.push_back(std::uint8_t(std::lround(engine::clamp01(v) * 255)));
        const std::string path = out.folder("textures/blood") + "/" + name + ".png";
        if (!stbi_write_png(path.c_str(), w, h, 4, bytes.data(), w * 4))
            throw std::runtime_error("cannot write " + path);
        out.record("texture", path);
    }
};

float smooth(float e0, float e1, float x) {
    const float t = engine::clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

float segmentDistance(Vector2 p, Vector2 a, Vector2 b) {
    const Vector2 ab = b - a, ap = p - a;
    const float l = ab.x * ab.x + ab.y * ab.y;
    const float t = l > 0 ? engine::clamp01((ap.x * ab.x + ap.y * ab.y) / l) : 0;
    const Vector2 d = ap - ab * t;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

const Pixel kDark{0.34f, 0.012f, 0.018f, 1}, kBright{0.66f, 0.05f, 0.05f, 1};

// A drop in one frame: a streak from `tail` to `head` (cell units, 0..1, y down).
struct Streak {
    Vector2 tail, head;
    float radius, alpha;
};

// Draws streaks into cell (cx, cy) of the sheet, kept two pixels clear of its edges so
// that filtering does not bleed one frame into the next.
void drawCell(Canvas& sheet, int column, int row, const std::vector<Streak>& streaks) {
    const int x0 = column * kCell, y0 = row * kCell;
    for (const Streak& s : streaks) {
        const float pad = s.radius + 2.0f / kCell;
        const int ax = std::max(2, int((std::min(s.tail.x, s.head.x) - pad) * kCell));
        const int bx = std::min(kCell - 3, int((std::max(s.tail.x, s.head.x) + pad) * kCell) + 1);
        const int ay = std::max(2, int((std::min(s.tail.y, s.head.y) - pad) * kCell));
        const int by = std::min(kCell - 3, int((std::max(s.tail.y, s.head.y) + pad) * kCell) + 1);
        for (int y = ay; y <= by; ++y)
            for (int x = ax; x <= bx; ++x) {
                const Vector2 p{(x + 0.5f) / kCell, (y + 0.5f) / kCell};
                const float d = segmentDistance(p, s.tail, s.head);
                const float cover = 1 - smooth(s.radius - 0.8f / kCell, s.radius + 0.8f / kCell, d);
                if (cover <= 0) continue;
                // Thick drops are darker at the rim and catch a little light in the middle.
                const float core = 1 - engine::clamp01(d / std::max(s.radius, 1e-4f));
                Pixel c{engine::lerp(kDark.r, kBright.r, core * 0.8f),
                        engine::lerp(kDark.g, kBright.g, core),
                        engine::lerp(kDark.b, kBright.b, core), 1};
                sheet.over(x0 + x, y0 + y, c, cover * s.alpha);
            }
    }
}

struct SprayShape {
    const char* name;
    std::uint32_t seed;
    Vector2 origin;  // in the cell, y down
    float angle;     // of the spray's middle, degrees from +x, turning towards +y (down)
    float spread;    // half-angle, degrees
    int drops;
    float speedMin, speedMax;  // cell widths per play-through
    float gravity;             // cell widths per play-through squared, downwards
    float sizeMin, sizeMax;    // drop radius, cell widths
    float mist;                // size of the burst at the start
};

void spraySheet(Output& out, const SprayShape& shape) {
    struct Drop {
        Vector2 velocity;
        float radius, delay;
    };
    Rng rng(shape.seed);
    std::vector<Drop> drops;
    for (int i = 0; i < shape.drops; ++i) {
        const float a = (shape.angle + rng.range(-shape.spread, shape.spread)) * engine::kDegToRad;
        // Small drops fly fastest; a few big ones stay near the wound.
        const float size = rng.value();
        const float speed =
            engine::lerp(shape.speedMax, shape.speedMin, size) * rng.range(0.6f, 1.0f);
        drops.push_back({{std::cos(a) * speed, std::sin(a) * speed},
                         engine::lerp(shape.sizeMin, shape.sizeMax, size * size),
                         rng.range(0.0f, 0.12f)});
    }
    Canvas sheet(kColumns * kCell, kRows * kCell);
    const int frames = kColumns * kRows;
    for (int f = 0; f < frames; ++f) {
        const float t = float(f) / (frames - 1);
        std::vector<Streak> streaks;
        auto where = [&](const Drop& d, float s) {
            s = std::max(0.0f, s - d.delay);
            // Air slows them: most of the way is made early.
            const float travel = (1 - std::exp(-2.5f * s)) / (1 - std::exp(-2.5f));
            return Vector2{shape.origin.x + d.velocity.x * travel,
                           shape.origin.y + d.velocity.y * travel + shape.gravity * s * s};
        };
        // The burst at the wound: thick at once, gone in the first third.
        if (shape.mist > 0 && t < 0.4f) {
            const float grow = 0.35f + 0.65f * std::sqrt(t / 0.4f);
            streaks.push_back({shape.origin, shape.origin, shape.mist * grow, 1 - t / 0.4f});
        }
        for (const Drop& d : drops) {
            if (t < d.delay) continue;
            const float fade = 1 - smooth(0.55f, 1.0f, t);
            const float shrink = 1 - 0.45f * t;
            streaks.push_back({where(d, t - 0.05f), where(d, t), d.radius * shrink, fade});
        }
        drawCell(sheet, f % kColumns, f / kColumns, streaks);
    }
    sheet.save(out, shape.name);
}

// A stain: a blot with a ragged rim, drops around it and a few runs out from it.
void stain(Output& out, const char* name, std::uint32_t seed, int lobes, int satellites) {
    const int n = 128;
    Canvas c(n, n);
    Rng rng(seed);
    std::vector<float> rim(static_cast<std::size_t>(lobes));
    for (float& r : rim) r = rng.range(0.55f, 1.0f);
    const float blot = rng.range(0.27f, 0.33f);
    struct Drop {
        Vector2 at;
        float r;
    };
    std::vector<Drop> drops;
    for (int i = 0; i < satellites; ++i) {
        const float a = rng.range(0, 2 * engine::kPi), d = rng.range(0.3f, 0.46f);
        drops.push_back(
            {{0.5f + std::cos(a) * d, 0.5f + std::sin(a) * d}, rng.range(0.008f, 0.03f)});
    }
    std::vector<Streak> runs;
    for (int i = 0; i < lobes / 3; ++i) {
        const float a = rng.range(0, 2 * engine::kPi), l = rng.range(0.28f, 0.38f);
        runs.push_back({{0.5f, 0.5f},
                        {0.5f + std::cos(a) * l, 0.5f + std::sin(a) * l},
                        rng.range(0.01f, 0.022f),
                        1});
    }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const Vector2 p{(x + 0.5f) / n, (y + 0.5f) / n};
            const float dx = p.x - 0.5f, dy = p.y - 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = (std::atan2(dy, dx) / (2 * engine::kPi) + 0.5f) * lobes;
            const int i0 = int(a) % lobes, i1 = (i0 + 1) % lobes;
            const float f = a - std::floor(a);
            const float edge = blot * engine::lerp(rim[std::size_t(i0)], rim[std::size_t(i1)],
                                                   f * f * (3 - 2 * f));
            float cover = 1 - smooth(edge - 1.5f / n, edge + 1.5f / n, r);
            for (const Drop& d : drops)
                cover = std::max(
                    cover, 1 - smooth(d.r - 1.0f / n, d.r + 1.0f / n, Vector2::distance(p, d.at)));
            for (const Streak& s : runs) {
                const float w =
                    s.radius * (1 - 0.7f * engine::clamp01(Vector2::distance(p, s.tail) / 0.45f));
                cover = std::max(cover, 1 - smooth(w - 1.0f / n, w + 1.0f / n,
                                                   segmentDistance(p, s.tail, s.head)));
            }
            // Dried at the rim, wet and darker where it is thick.
            const float wet = 1 - engine::clamp01(r / (blot * 1.1f));
            Pixel col{engine::lerp(0.58f, 0.4f, wet), engine::lerp(0.04f, 0.012f, wet),
                      engine::lerp(0.035f, 0.016f, wet), 1};
            c.over(x, y, col, cover * 0.95f);
        }
    c.save(out, name);
}

}  // namespace

void generateBlood(Output& out) {
    // Bursts face the viewer; sprays are seen from the side, thrown out to the right.
    const SprayShape shapes[] = {
        {"splash_burst", 11, {0.5f, 0.45f}, 90, 180, 70, 0.2f, 0.4f, 0.14f, 0.007f, 0.034f, 0.09f},
        {"splash_spray",
         23,
         {0.12f, 0.42f},
         -8,
         26,
         60,
         0.45f,
         0.85f,
         0.22f,
         0.007f,
         0.032f,
         0.06f},
        {"splash_gush", 37, {0.12f, 0.36f}, -18, 14, 45, 0.35f, 0.7f, 0.34f, 0.01f, 0.045f, 0.08f},
        {"splash_mist", 41, {0.5f, 0.5f}, 90, 180, 110, 0.16f, 0.38f, 0.06f, 0.005f, 0.02f, 0.13f},
    };

    for (const SprayShape& s : shapes) spraySheet(out, s);
    stain(out, "stain_1", 5, 9, 14);
    stain(out, "stain_2", 17, 7, 22);
    stain(out, "stain_3", 29, 12, 9);
}

}  // namespace assetgen
