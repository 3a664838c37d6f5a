// Turns the UI server's layout into the renderer's draw list: rectangles in window
// pixels with the origin at the top-left, canvases in drawing order.
#include <cmath>

#include "engine/input/device_events.h"
#include "engine/render/ui_draw_list.h"
#include "engine/render/window.h"
#include "engine/ui/ui_internal.h"
#include "platform/input.h"

namespace engine::ui {
namespace {

UiAlign horizontalOf(TextAnchor a) {
    switch (a) {
        case TextAnchor::UpperCenter:
        case TextAnchor::MiddleCenter:
        case TextAnchor::LowerCenter:
            return UiAlign::Center;
        case TextAnchor::UpperRight:
        case TextAnchor::MiddleRight:
        case TextAnchor::LowerRight:
            return UiAlign::End;
        default:
            return UiAlign::Start;
    }
}

UiAlign verticalOf(TextAnchor a) {
    switch (a) {
        case TextAnchor::MiddleLeft:
        case TextAnchor::MiddleCenter:
        case TextAnchor::MiddleRight:
            return UiAlign::Center;
        case TextAnchor::LowerLeft:
        case TextAnchor::LowerCenter:
        case TextAnchor::LowerRight:
            return UiAlign::End;
        default:
            return UiAlign::Start;
    }
}

UiFill fillOf(FillMethod m) {
    switch (m) {
        case FillMethod::Horizontal:
            return UiFill::Horizontal;
        case FillMethod::Vertical:
            return UiFill::Vertical;
        case FillMethod::Radial360:
            return UiFill::Radial360;
    }
    return UiFill::None;
}

// Rectangle, rotation and pivot of an element in the list's top-left pixel space.
struct Placed {
    Rect rect;
    float rotation = 0;
    Vector2 pivot;
    float scaleY = 1;
};

Placed place(const Frame& f, float screenHeight) {
    const Affine2& m = f.toScreen;
    float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    float w = f.rect.width * sx, h = f.rect.height * sy;
    float px = f.rect.width != 0 ? -f.rect.x / f.rect.width : 0.5f;
    float py = f.rect.height != 0 ? -f.rect.y / f.rect.height : 0.5f;
    Vector2 at = m.apply({0, 0});  // the pivot on screen, y up
    Placed p;
    p.pivot = {px, 1 - py};
    p.rect = {at.x - px * w, (screenHeight - at.y) - (1 - py) * h, w, h};
    // Counter-clockwise with y up is anticlockwise on screen; the list turns clockwise.
    p.rotation = -std::atan2(m.b, m.a) * kRadToDeg;
    p.scaleY = sy;
    return p;
}

void draw(UiServer& server) {
    const Layout& layout = layoutOf(server);
    UiDrawList& list = uiDrawList();
    list.reset();
    for (std::size_t ci = 0; ci < layout.canvases.size(); ++ci) {
        list.beginCanvas(layout.canvases[ci].drawOrder);
        for (const Element& e : layout.elements) {
            if (e.canvas != static_cast<int>(ci) || !e.graphic) continue;
            Color colour = e.graphic->color * e.graphic->tint();
            colour.a *= e.alpha;
            if (colour.a <= 0) continue;
            Placed p = place(e.frame, layout.screen.y);
            if (p.rect.width <= 0 || p.rect.height <= 0) continue;

            if (auto* image = dynamic_cast<Image*>(e.graphic)) {
                UiQuad q;
                q.rect = p.rect;
                q.rotation = p.rotation;
                q.pivot = p.pivot;
                q.color = colour;
                if (image->sprite != image->cachedSprite) {
                    image->cachedSprite = image->sprite;
                    image->cachedTexture = image->sprite.empty() ? 0 : uiTexture(image->sprite);
                }
                q.texture = image->cachedTexture;
                if (image->type == ImageType::Filled) {
                    q.fill = fillOf(image->fillMethod);
                    q.fillAmount = clamp01(image->fillAmount);
                    q.fillOrigin = image->fillOrigin;
                    q.fillClockwise = image->fillClockwise;
                }
                list.addQuad(q);
            } else if (auto* text = dynamic_cast<Text*>(e.graphic)) {
                if (text->text.empty()) continue;
                UiText t;
                t.rect = p.rect;
                t.rotation = p.rotation;
                t.pivot = p.pivot;
                t.text = text->text;
                t.fontSize = text->fontSize * p.scaleY;
                t.color = colour;
                t.horizontal = horizontalOf(text->alignment);
                t.vertical = verticalOf(text->alignment);
                t.wrap = text->wrap;
                list.addText(t);
            }
        }
    }
}

bool wanted() {
    Window& w = window();
    if (!w.isOpen()) return false;
    // Keep the layout's screen in step with the window even if a size event was missed.
    Vector2 size = w.screenSize();
    if (size != input::screenSize()) {
        input::detail::DeviceEvent e{input::detail::EventKind::ScreenSize};
        e.x = size.x;
        e.y = size.y;
        input::detail::queue(e);
    }
    return true;
}

const bool registered = [] {
    drawHooks().wanted = &wanted;
    drawHooks().draw = &draw;
    return true;
}();

}  // namespace
}  // namespace engine::ui
