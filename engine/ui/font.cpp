// Metrics of the UI font (DejaVu Sans) through stb_truetype, for text layout. Drawing
// the glyphs is the renderer's; this only measures.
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
    float unitsPerEm = 2048;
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
        float scale = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
        unitsPerEm = scale > 0 ? 1.0f / scale : 2048;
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

bool uiFontAvailable() { return font().ok; }

float textLineHeight(float fontSize) {
    const Font& f = font();
    if (!f.ok) return 0;
    return static_cast<float>(f.ascent - f.descent + f.lineGap) / f.unitsPerEm * fontSize;
}

// Lines break at '\n' and, when wrapping, before the word that would cross the width
// (a single word wider than the width stays whole on its own line).
Vector2 measureText(std::string_view text, float fontSize, float wrapWidth) {
    const Font& f = font();
    if (!f.ok || text.empty() || fontSize <= 0) return {};
    const float perUnit = fontSize / f.unitsPerEm;
    const float space = f.advanceOf(' ') * perUnit;

    float widest = 0;
    float line = 0;       // the current line, blanks included
    float lineWords = 0;  // the current line up to the end of its last word
    int lines = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            widest = std::max(widest, lineWords);
            line = lineWords = 0;
            ++lines;
            ++i;
            continue;
        }
        if (text[i] == ' ') {
            line += space;
            ++i;
            continue;
        }
        float word = 0;  // up to the next blank or line break
        while (i < text.size() && text[i] != ' ' && text[i] != '\n')
            word += f.advanceOf(nextCodePoint(text, i)) * perUnit;
        if (wrapWidth > 0 && lineWords > 0 && line + word > wrapWidth) {
            widest = std::max(widest, lineWords);  // the blanks before the break vanish
            line = 0;
            ++lines;
        }
        line += word;
        lineWords = line;
    }
    widest = std::max(widest, lineWords);
    return {widest, lines * textLineHeight(fontSize)};
}

}  // namespace engine
