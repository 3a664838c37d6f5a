// Metrics of the UI font (DejaVu Sans) through stb_truetype, for layout without a
// renderer. The font size is the pixel height from ascent to descent, and lines break
// the way the renderer breaks them (at the last blank before the width, or inside a
// word that alone is too wide), so what is measured here is what gets drawn.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/log.h"
#include "platform/ui.h"

namespace engine {
namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Font {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    bool ok = false;
    float perPixel = 1;  // font units per pixel of font size
    int ascent = 0, descent = 0, lineGap = 0;
    float advance[256] = {};  // in font units, for Latin-1

    Font() {
        std::ifstream in(kFontFile, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (data.empty() || !stbtt_InitFont(&info, data.data(), 0)) {
            logError(std::string(kFontFile) + ": cannot read the UI font; text measures 0");
            return;
        }
        ok = true;
        float scale = stbtt_ScaleForPixelHeight(&info, 1.0f);
        perPixel = scale > 0 ? 1.0f / scale : 1;
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
        for (int c = 0; c < 256; ++c) {
            int adv = 0, lsb = 0;
            stbtt_GetCodepointHMetrics(&info, c < 32 ? ' ' : c, &adv, &lsb);
            advance[c] = static_cast<float>(adv);
        }
    }

    // Advance of a code point in font units.
    float advanceOf(unsigned cp) const {
        if (cp < 256) return advance[cp];
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&info, static_cast<int>(cp), &adv, &lsb);
        return static_cast<float>(adv);
    }
};

const Font& font() {
    static Font f;
    return f;
}

// Next UTF-8 code point; malformed bytes read as themselves.
unsigned nextCodePoint(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = byte(i);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return c;
    }
    unsigned cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned b = byte(i + static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

}  // namespace

bool uiFontAvailable() {
    return font().ok;
}

float textLineHeight(float fontSize) {
    const Font& f = font();
    if (!f.ok) return 0;
    return static_cast<float>(f.ascent - f.descent + f.lineGap) / f.perPixel * fontSize;
}

Vector2 measureText(std::string_view text, float fontSize, float wrapWidth) {
    const Font& f = font();
    if (!f.ok || text.empty() || fontSize <= 0) return {};
    const float scale = fontSize / f.perPixel;

    float widest = 0, width = 0, widthAtBlank = 0;
    std::size_t lineStart = 0, i = 0, lastBlank = std::string_view::npos;
    int lines = 1;
    auto newLine = [&](std::size_t at, float lineWidth) {
        widest = std::max(widest, lineWidth);
        ++lines;
        lineStart = i = at;
        width = 0;
        lastBlank = std::string_view::npos;
    };
    while (i < text.size()) {
        std::size_t at = i;
        unsigned cp = nextCodePoint(text, i);
        if (cp == '\n') {
            newLine(i, width);
            continue;
        }
        float advance = f.advanceOf(cp) * scale;
        if (cp == ' ') lastBlank = at, widthAtBlank = width;
        if (wrapWidth > 0 && width + advance > wrapWidth && at > lineStart) {
            if (lastBlank != std::string_view::npos && lastBlank > lineStart)
                newLine(lastBlank + 1, widthAtBlank);
            else
                newLine(at, width);
            continue;
        }
        width += advance;
    }
    widest = std::max(widest, width);
    return {widest, lines * textLineHeight(fontSize)};
}

}  // namespace engine
