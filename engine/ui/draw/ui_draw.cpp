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

// Only the centre and right columns are listed, so the left column and an unlisted value both give
// Start.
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

// The same split by row: the upper row falls to the default. Upper anchors give Start and lower
// ones End, matching a list whose y runs down from the top.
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
    // Reached for a value outside the three methods above; the quad then carries no fill shape.
    return UiFill::None;
}

// Rectangle, rotation and pivot of an element in the list's top-left pixel space.
struct Placed {
    Rect rect;
    float rotation = 0;
    // A fraction of rect measured from its top-left corner, so {0.5, 0.5} is the centre.
    Vector2 pivot;
    Vector2 scale{1, 1};  // screen pixels per canvas unit, along its own axes
};

// Splits the element's affine transform into what a quad can carry: size from the lengths of the
// two transformed axes, rotation from the direction of the x axis, position from the pivot. Any
// shear in the matrix is lost.
Placed place(const Frame& f, float screenHeight) {
    const Affine2& m = f.toScreen;
    float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    float w = f.rect.width * sx, h = f.rect.height * sy;
    // The frame's rectangle is relative to its pivot, so the pivot fraction is the negated corner
    // over the size: x = -25 with width 100 gives 0.25. An empty side falls back to the middle to
    // avoid dividing by zero.
    float px = f.rect.width != 0 ? -f.rect.x / f.rect.width : 0.5f;
    float py = f.rect.height != 0 ? -f.rect.y / f.rect.height : 0.5f;
    Vector2 at = m.apply({0, 0});  // the pivot on screen, y up
    Placed p;
    p.pivot = {px, 1 - py};
    // Flips y. With a 720 pixel screen, a pivot at y 100, a height of 20 and py 0.5, the pivot is
    // 620 from the top and the rectangle's top edge 610.
    p.rect = {at.x - px * w, (screenHeight - at.y) - (1 - py) * h, w, h};
    // Counter-clockwise with y up is anticlockwise on screen; the list turns clockwise.
    p.rotation = -std::atan2(m.b, m.a) * kRadToDeg;
    p.scale = {sx, sy};
    return p;
}

// Nine quads: corners at their size, edges stretched one way, the centre both ways.
void addSliced(UiDrawList& list, const UiQuad& whole, const Image& image, Vector2 scale) {
    Vector2 tex = uiTextureSize(whole.texture);
    // Without a texture size the borders can't be turned into texture fractions, so the image is
    // drawn as one stretched quad.
    if (tex.x <= 0 || tex.y <= 0) return list.addQuad(whole);
    const Rect& r = whole.rect;
    // The border is in texture pixels, held as x left, y bottom, z right, w top. Only the
    // on-screen thickness takes borderScale and the screen scale; the texture cuts below use the
    // raw border.
    float left = image.border.x * image.borderScale * scale.x;
    float right = image.border.z * image.borderScale * scale.x;
    float bottom = image.border.y * image.borderScale * scale.y;
    float top = image.border.w * image.borderScale * scale.y;
    // Edges wider than the rectangle shrink together.
    if (left + right > r.width && left + right > 0) {
        // Borders of 30 and 30 in a width of 40 give k = 2/3 and 20 each. The centre column is
        // then empty and the loop skips it.
        float k = r.width / (left + right);
        left *= k, right *= k;
    }
    if (top + bottom > r.height && top + bottom > 0) {
        float k = r.height / (top + bottom);
        top *= k, bottom *= k;
    }
    const float xs[4] = {0, left, r.width - right, r.width};
    const float ys[4] = {0, top, r.height - bottom, r.height};  // from the top
    const float us[4] = {0, image.border.x / tex.x, 1 - image.border.z / tex.x, 1};
    // v runs down from the top here, so the top border (w) comes first: 16 pixels of a 64 pixel
    // texture cut at 0.25.
    const float vs[4] = {0, image.border.w / tex.y, 1 - image.border.y / tex.y, 1};
    // The pivot in pixels from the whole rectangle's corner. Each piece restates it as a fraction
    // of its own size, which may lie outside 0 to 1: pixel 50 seen from a 10 pixel left edge is 5.
    Vector2 pivot{whole.pivot.x * r.width, whole.pivot.y * r.height};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            float w = xs[i + 1] - xs[i], h = ys[j + 1] - ys[j];
            if (w <= 0 || h <= 0) continue;
            UiQuad q = whole;
            q.rect = {r.x + xs[i], r.y + ys[j], w, h};
            q.uv = {us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]};
            q.pivot = {(pivot.x - xs[i]) / w, (pivot.y - ys[j]) / h};  // turn about the whole
            list.addQuad(q);
        }
    }
}

// Rebuilds the draw list from the current layout. Each canvas makes its own pass over all the
// elements, so those of one canvas keep their layout order even where canvases are interleaved.
void draw(UiServer& server) {
    const Layout& layout = layoutOf(server);
    UiDrawList& list = uiDrawList();
    list.reset();
    for (std::size_t ci = 0; ci < layout.canvases.size(); ++ci) {
        list.beginCanvas(layout.canvases[ci].drawOrder);
        for (const Element& e : layout.elements) {
            if (e.canvas != static_cast<int>(ci) || !e.graphic) continue;
            // Colour, tint and inherited alpha multiply, so a zero in any of the alphas drops the
            // element before it is placed.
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
                // The texture is looked up again only when the sprite name changes; an empty name
                // gives texture 0.
                if (image->sprite != image->cachedSprite) {
                    image->cachedSprite = image->sprite;
                    image->cachedTexture = image->sprite.empty() ? 0 : uiTexture(image->sprite);
                }
                q.texture = image->cachedTexture;
                if (image->imageType == ImageType::Filled) {
                    q.fill = fillOf(image->fillMethod);
                    q.fillAmount = clamp01(image->fillAmount);
                    q.fillOrigin = image->fillOrigin;
                    q.fillClockwise = image->fillClockwise;
                }
                // An untextured sliced image has no borders to keep and goes out as one plain
                // quad.
                if (image->imageType == ImageType::Sliced && q.texture)
                    addSliced(list, q, *image, p.scale);
                else
                    list.addQuad(q);
            } else if (auto* text = dynamic_cast<Text*>(e.graphic)) {
                if (text->text.empty()) continue;
                UiText t;
                t.rect = p.rect;
                t.rotation = p.rotation;
                t.pivot = p.pivot;
                t.text = text->text;
                // The rectangle is already in screen pixels, so the font size is scaled to match,
                // by the vertical scale alone.
                t.fontSize = text->fontSize * p.scale.y;
                t.color = colour;
                t.horizontal = horizontalOf(text->alignment);
                t.vertical = verticalOf(text->alignment);
                t.wrap = text->wrap;
                list.addText(t);
            }
        }
    }
}

// Tells whether there is a window to draw for, and as a side effect reports a changed window size
// to the input side.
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

// Initialising this constant installs both hooks during static initialisation, so no explicit
// setup call is needed; the value itself carries nothing.
const bool registered = [] {
    drawHooks().wanted = &wanted;
    drawHooks().draw = &draw;
    return true;
}();

}  // namespace
}  // namespace engine::ui
