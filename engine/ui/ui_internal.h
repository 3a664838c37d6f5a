// Engine-internal: what the UI server keeps between its layout and its users (the
// drawing module, tests of the layout).
#pragma once

#include <array>
#include <vector>

#include "platform/ui.h"

namespace engine::ui {

// A 2D affine map: p -> (a x + c y + tx, b x + d y + ty).
struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Vector2 apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine2 then(const Affine2& inner) const {  // this ∘ inner
        return {a * inner.a + c * inner.b,        b * inner.a + d * inner.b,
                a * inner.c + c * inner.d,        b * inner.c + d * inner.d,
                a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
    }
    float determinant() const { return a * d - b * c; }
    bool invert(Affine2& out) const;
};

// The local frame of a UI object: its rectangle (origin at the pivot, canvas units)
// and the map from that space to screen pixels.
struct Frame {
    Affine2 toScreen;
    Rect rect;
};

// The frame of a child RectTransform inside its parent's frame.
Frame childFrame(const Frame& parent, const RectTransform& child);
// The frame of a root canvas on a screen of the given size.
Frame canvasFrame(const Canvas& canvas, Vector2 screen);
// The frame of any object, computed up through its parents.
Frame frameOf(const SceneObject& object);

// One laid-out element, in drawing order. Pointers are valid within the frame only.
struct Element {
    SceneObject* object = nullptr;
    RectTransform* rect = nullptr;
    Graphic* graphic = nullptr;     // null for a rectangle that draws nothing
    ComponentHandle graphicHandle;  // hit tests between frames skip a freed graphic
    Frame frame;
    float alpha = 1;  // product of the canvas groups above it
    bool blocksRaycasts = true;
    int canvas = 0;  // index into Layout::canvases
};

struct LaidOutCanvas {
    Canvas* canvas = nullptr;
    int drawOrder = 0;  // sort key for the renderer
};

struct Layout {
    std::vector<LaidOutCanvas> canvases;  // in drawing order
    std::vector<Element> elements;        // in drawing order, canvas by canvas
    Vector2 screen;
};

const Layout& layoutOf(UiServer& server);

// Set by the drawing module: whether a window wants the list, and the filler.
struct DrawHooks {
    bool (*wanted)() = nullptr;
    void (*draw)(UiServer& server) = nullptr;
};
DrawHooks& drawHooks();

}  // namespace engine::ui
