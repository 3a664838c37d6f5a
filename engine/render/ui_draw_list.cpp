// The UI draw list, its texture cache and the DejaVu Sans atlas (stb_truetype).
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "engine/render/gl_text.h"
#include "engine/render/render_internal.h"
#include "platform/log.h"

namespace engine {

// ---- The list ----------------------------------------------------------------------

void UiDrawList::reset() {
    world_ = hasWorld() ? &world() : nullptr;
    frame_ = hasWorld() ? world().time().frameCount() : -1;
    items_.clear();
    canvases_.clear();
    textPool_.clear();
    clipped_ = false;
}

bool UiDrawList::filledThisFrame() const {
    return hasWorld() && world_ == &world() && frame_ == world().time().frameCount();
}

void UiDrawList::beginCanvas(int sortOrder) {
    canvases_.push_back({sortOrder, static_cast<std::uint32_t>(items_.size()), 0});
}

void UiDrawList::setClip(const Rect& clip) {
    clipped_ = true, clip_ = clip;
}
void UiDrawList::clearClip() {
    clipped_ = false;
}

void UiDrawList::addQuad(const UiQuad& quad) {
    if (canvases_.empty()) beginCanvas(0);
    UiDrawItem& it = items_.emplace_back();
    it.kind = UiDrawItem::Kind::Quad;
    it.quad = quad;
    it.clipped = clipped_, it.clip = clip_;
    ++canvases_.back().itemCount;
}

void UiDrawList::addText(const UiText& text) {
    if (canvases_.empty()) beginCanvas(0);
    UiDrawItem& it = items_.emplace_back();
    it.kind = UiDrawItem::Kind::Text;
    it.quad.rect = text.rect;
    it.quad.rotation = text.rotation;
    it.quad.pivot = text.pivot;
    it.quad.color = text.color;
    it.textOffset = static_cast<std::uint32_t>(textPool_.size());
    it.textLength = static_cast<std::uint32_t>(text.text.size());
    textPool_.append(text.text);
    it.fontSize = text.fontSize;
    it.horizontal = text.horizontal, it.vertical = text.vertical;
    it.wrap = text.wrap;
    it.clipped = clipped_, it.clip = clip_;
    ++canvases_.back().itemCount;
}

UiDrawList& uiDrawList() {
    static UiDrawList list;
    return list;
}

// ---- Textures ----------------------------------------------------------------------

namespace {
struct UiTextures {
    std::vector<std::shared_ptr<Texture>> list;
    std::map<std::string, UiTextureId, std::less<>> byPath;
};
UiTextures& uiTextures() {
    static UiTextures t;
    return t;
}
}  // namespace

UiTextureId uiTexture(std::string_view path) {
    auto& t = uiTextures();
    if (auto it = t.byPath.find(path); it != t.byPath.end()) return it->second;
    std::string err;
    auto tex = Texture::load(path, &err);
    UiTextureId id = 0;
    if (tex) {
        tex->repeat = false;
        t.list.push_back(tex);
        id = static_cast<UiTextureId>(t.list.size());
    } else {
        logError("ui: " + err);
    }
    t.byPath.emplace(std::string(path), id);
    return id;
}

Vector2 uiTextureSize(UiTextureId id) {
    const Texture* t = uiTextureObject(id);
    return t ? Vector2{float(t->width()), float(t->height())} : Vector2{};
}

const Texture* uiTextureObject(UiTextureId id) {
    auto& t = uiTextures();
    if (id == 0 || id > t.list.size()) return nullptr;
    return t.list[id - 1].get();
}

// ---- Font --------------------------------------------------------------------------

namespace {

constexpr float kBakeSize = 64.0f;
constexpr int kAtlas = 1024;
// Empty atlas pixels around each glyph. Small text samples the atlas's smaller mipmap
// levels, where one texel spans several of these; with a gap of one pixel the next
// glyph in the atlas showed as a thin line beside the letter.
constexpr int kGlyphPadding = 12;
constexpr int kFirst = 32, kCount = 224;  // Latin-1: 32..255

struct Font {
    bool tried = false, ok = false;
    std::vector<unsigned char> file;
    stbtt_fontinfo info;
    stbtt_packedchar chars[kCount];
    float ascent = 0, descent = 0, lineGap = 0;  // at kBakeSize
    std::shared_ptr<Texture> atlas;
};

Font& font() {
    static Font f;
    if (f.tried) return f;
    f.tried = true;
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    f.file.assign(std::istreambuf_iterator<char>(in), {});
    if (f.file.empty() || !stbtt_InitFont(&f.info, f.file.data(), 0)) {
        logError(std::string("ui: cannot read the font ") + path);
        return f;
    }
    std::vector<unsigned char> bitmap(kAtlas * kAtlas);
    stbtt_pack_context pc;
    stbtt_PackBegin(&pc, bitmap.data(), kAtlas, kAtlas, 0, kGlyphPadding, nullptr);
    const bool packed =
        stbtt_PackFontRange(&pc, f.file.data(), 0, kBakeSize, kFirst, kCount, f.chars) != 0;
    stbtt_PackEnd(&pc);
    if (!packed) logError("ui: the font atlas is too small for every glyph");
    float scale = stbtt_ScaleForPixelHeight(&f.info, kBakeSize);
    int a, d, g;
    stbtt_GetFontVMetrics(&f.info, &a, &d, &g);
    f.ascent = a * scale, f.descent = d * scale, f.lineGap = g * scale;
    f.atlas = Texture::create(kAtlas, kAtlas, Color::clear());
    auto& px = f.atlas->pixels();
    for (int i = 0; i < kAtlas * kAtlas; ++i)
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = px[i * 4 + 3] = bitmap[i];
    f.atlas->repeat = false;
    f.atlas->markChanged();
    f.ok = true;
    return f;
}

// Next code point of UTF-8 text; unknown ones become '?'.
int nextCodePoint(std::string_view s, std::size_t& i) {
    unsigned char c = s[i++];
    if (c < 0x80) return c;
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    int cp = extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    for (int k = 0; k < extra && i < s.size(); ++k) cp = (cp << 6) | (s[i++] & 0x3F);
    return extra ? cp : '?';
}

int glyphIndex(int cp) {
    if (cp < kFirst || cp >= kFirst + kCount) cp = '?';
    return cp - kFirst;
}

float advance(const Font& f, int cp, float scale) {
    return f.chars[glyphIndex(cp)].xadvance * scale;
}

// Lines of text broken at '\n' and, when wrapWidth > 0, at spaces before the width.
struct Line {
    std::size_t begin, end;
    float width;
};

void layout(std::string_view text, float scale, float wrapWidth, std::vector<Line>& lines) {
    Font& f = font();
    lines.clear();
    std::size_t lineStart = 0, i = 0, lastSpace = std::string_view::npos;
    float width = 0, widthAtSpace = 0;
    while (i < text.size()) {
        std::size_t at = i;
        int cp = nextCodePoint(text, i);
        if (cp == '\n') {
            lines.push_back({lineStart, at, width});
            lineStart = i, width = 0, lastSpace = std::string_view::npos;
            continue;
        }
        float a = f.ok ? advance(f, cp, scale) : 0;
        if (cp == ' ') lastSpace = at, widthAtSpace = width;
        if (wrapWidth > 0 && width + a > wrapWidth && at > lineStart) {
            if (lastSpace != std::string_view::npos && lastSpace > lineStart) {
                lines.push_back({lineStart, lastSpace, widthAtSpace});
                i = lastSpace + 1;
            } else {
                lines.push_back({lineStart, at, width});
                i = at;
            }
            lineStart = i, width = 0, lastSpace = std::string_view::npos;
            continue;
        }
        width += a;
    }
    lines.push_back({lineStart, text.size(), width});
}

std::vector<Line> gLines;

void pushVertex(std::vector<UiVertex>& out, Vector2 p, float u, float v, Color c) {
    UiVertex vx{p.x, p.y, u, v, {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)}};
    out.push_back(vx);
}

// Rotation about the pivot, clockwise on screen (y points down).
struct Placement {
    Vector2 pivot;
    float c = 1, s = 0;
    Vector2 apply(Vector2 p) const {
        Vector2 d = p - pivot;
        return {pivot.x + d.x * c - d.y * s, pivot.y + d.x * s + d.y * c};
    }
};

Placement placement(const Rect& r, float rotation, Vector2 pivot) {
    Placement pl;
    pl.pivot = {r.x + r.width * pivot.x, r.y + r.height * pivot.y};
    pl.c = std::cos(rotation * kDegToRad);
    pl.s = std::sin(rotation * kDegToRad);
    return pl;
}

}  // namespace

float uiLineHeight(float fontSize) {
    Font& f = font();
    if (!f.ok) return fontSize * 1.2f;
    return (f.ascent - f.descent + f.lineGap) * (fontSize / kBakeSize);
}

Vector2 uiMeasureText(std::string_view text, float fontSize, float wrapWidth) {
    float scale = fontSize / kBakeSize;
    static std::vector<Line> lines;  // main thread only; keeps its capacity
    layout(text, scale, wrapWidth, lines);
    float w = 0;
    for (auto& l : lines) w = std::max(w, l.width);
    return {w, uiLineHeight(fontSize) * lines.size()};
}

unsigned int textAtlasTexture() {
    Font& f = font();
    return f.ok ? uploadTextureForUi(*f.atlas) : 0;
}

const Texture* textAtlasImage() {
    Font& f = font();
    return f.ok ? f.atlas.get() : nullptr;
}

void buildQuadVertices(const UiQuad& q, std::vector<UiVertex>& out) {
    Placement pl = placement(q.rect, q.rotation, q.pivot);
    const Rect& r = q.rect;
    auto P = [&](float fx, float fy) {
        return pl.apply({r.x + r.width * fx, r.y + r.height * fy});
    };
    auto U = [&](float fx, float fy) {
        return Vector2{q.uv.x + q.uv.width * fx, q.uv.y + q.uv.height * fy};
    };
    auto tri = [&](Vector2 a, Vector2 b, Vector2 c) {
        // a, b, c in rectangle fractions (x right, y down)
        for (Vector2 f : {a, b, c}) {
            Vector2 uv = U(f.x, f.y);
            pushVertex(out, P(f.x, f.y), uv.x, uv.y, q.color);
        }
    };
    float amount = clamp01(q.fillAmount);
    if (q.fill == UiFill::None || (q.fill != UiFill::Radial360 && amount >= 1) ||
        (q.fill == UiFill::Radial360 && amount >= 1)) {
        tri({0, 0}, {1, 0}, {1, 1});
        tri({0, 0}, {1, 1}, {0, 1});
        return;
    }
    if (amount <= 0) return;
    if (q.fill == UiFill::Horizontal || q.fill == UiFill::Vertical) {
        float x0 = 0, x1 = 1, y0 = 0, y1 = 1;
        if (q.fill == UiFill::Horizontal) {
            if (q.fillOrigin == 1)
                x0 = 1 - amount;
            else
                x1 = amount;
        } else {
            if (q.fillOrigin == 1)
                y1 = amount;  // from the top
            else
                y0 = 1 - amount;  // from the bottom
        }
        tri({x0, y0}, {x1, y0}, {x1, y1});
        tri({x0, y0}, {x1, y1}, {x0, y1});
        return;
    }
    // Radial: a fan from the centre, swept from the origin side.
    const float startAngles[4] = {90, 0, -90, 180};  // bottom, right, top, left (y down)
    float start = startAngles[std::clamp(q.fillOrigin, 0, 3)] * kDegToRad;
    float sweep = amount * 2 * kPi * (q.fillClockwise ? -1.0f : 1.0f);
    // Clockwise on screen with y down means decreasing angle in a y-up sense; in y-down
    // coordinates positive angle turns clockwise, so flip once more.
    sweep = -sweep;
    int steps = std::max(3, int(amount * 48));
    auto edge = [&](float a) {
        float dx = std::cos(a), dy = std::sin(a);
        float m = std::max(std::fabs(dx), std::fabs(dy));
        return Vector2{0.5f + 0.5f * dx / m, 0.5f + 0.5f * dy / m};
    };
    Vector2 prev = edge(start);
    for (int i = 1; i <= steps; ++i) {
        Vector2 cur = edge(start + sweep * i / steps);
        tri({0.5f, 0.5f}, prev, cur);
        prev = cur;
    }
}

void buildTextVertices(const UiDrawItem& item, std::string_view text, std::vector<UiVertex>& out) {
    Font& f = font();
    if (!f.ok || text.empty()) return;
    float scale = item.fontSize / kBakeSize;
    const Rect& r = item.quad.rect;
    layout(text, scale, item.wrap ? r.width : 0, gLines);
    float lineH = uiLineHeight(item.fontSize);
    float total = lineH * gLines.size();
    float y = r.y;
    if (item.vertical == UiAlign::Center)
        y = r.y + (r.height - total) * 0.5f;
    else if (item.vertical == UiAlign::End)
        y = r.y + r.height - total;
    Placement pl = placement(r, item.quad.rotation, item.quad.pivot);
    Color c = item.quad.color;
    for (const Line& line : gLines) {
        float x = r.x;
        if (item.horizontal == UiAlign::Center)
            x = r.x + (r.width - line.width) * 0.5f;
        else if (item.horizontal == UiAlign::End)
            x = r.x + r.width - line.width;
        float baseline = y + f.ascent * scale;
        std::size_t i = line.begin;
        while (i < line.end) {
            int cp = nextCodePoint(text, i);
            const stbtt_packedchar& g = f.chars[glyphIndex(cp)];
            float x0 = x + g.xoff * scale, y0 = baseline + g.yoff * scale;
            float x1 = x + g.xoff2 * scale, y1 = baseline + g.yoff2 * scale;
            float u0 = g.x0 / float(kAtlas), v0 = g.y0 / float(kAtlas);
            float u1 = g.x1 / float(kAtlas), v1 = g.y1 / float(kAtlas);
            if (cp != ' ') {
                Vector2 a = pl.apply({x0, y0}), b = pl.apply({x1, y0}), cc = pl.apply({x1, y1}),
                        d = pl.apply({x0, y1});
                pushVertex(out, a, u0, v0, c);
                pushVertex(out, b, u1, v0, c);
                pushVertex(out, cc, u1, v1, c);
                pushVertex(out, a, u0, v0, c);
                pushVertex(out, cc, u1, v1, c);
                pushVertex(out, d, u0, v1, c);
            }
            x += g.xadvance * scale;
        }
        y += lineH;
    }
}

}  // namespace engine
