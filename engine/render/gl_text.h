// UI geometry: quads, fills and text runs turned into triangles (render module only).
#pragma once

#include <string_view>
#include <vector>

#include "engine/render/ui_draw_list.h"
#include "platform/render.h"

namespace engine {

struct UiVertex {
    float x, y, u, v;
    std::uint8_t color[4];
};

const Texture* uiTextureObject(UiTextureId id);
unsigned int textAtlasTexture();                    // GL texture of the font atlas
const Texture* textAtlasImage();                    // its pixels; null without a font
unsigned int uploadTextureForUi(const Texture& t);  // GL texture of an image
void buildQuadVertices(const UiQuad& q, std::vector<UiVertex>& out);
void buildTextVertices(const UiDrawItem& item, std::string_view text, std::vector<UiVertex>& out);

}  // namespace engine
