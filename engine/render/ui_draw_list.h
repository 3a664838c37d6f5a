// The contract between the user interface and the renderer: each frame the UI server
// fills one list of screen-space draw items, grouped by canvas, and the renderer draws
// it on top of the 3D scene. Engine-internal: game and kit code use platform/ui.h.
//
// Coordinates are window pixels with the origin at the TOP-LEFT corner, x to the right,
// y down (the same as SDL mouse and touch positions). Within a canvas, later items are
// drawn on top of earlier ones; canvases are drawn in ascending sort order (equal sort
// orders keep the order in which they were begun).
//
// Producer side (UI server, a WorldSystem whose order() is below kRenderSystemOrder):
//   UiDrawList& list = uiDrawList();
//   list.reset();                      // once per frame, before filling (stamps the frame)
//   list.beginCanvas(sortOrder);
//   list.addQuad(item);  list.addText(text);  ...
// Consumer side: the renderer reads the list in its endFrame and never modifies it; a
// list not reset in the current frame of the current world is stale and not drawn.
// The list keeps its capacity across frames, so refilling it does not allocate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace engine {

// The render server's WorldSystem order; producers of UI items run before it.
constexpr int kRenderSystemOrder = 1000;

// ---- Textures for UI items ---------------------------------------------------------
// A texture known to the renderer. 0 is "no texture": the item is filled with its colour.
using UiTextureId = std::uint32_t;

// Loads (once, cached by path) an image under the content roots; 0 when it cannot be
// read (the fault is logged once). Works headless: the image is decoded on the CPU and
// uploaded to the GPU only when a window draws it.
UiTextureId uiTexture(std::string_view contentPath);
// Size in pixels of a texture returned above; {0, 0} for 0 or an unknown id.
Vector2 uiTextureSize(UiTextureId id);

// ---- Text measurement --------------------------------------------------------------
// Text is drawn with DejaVu Sans from a TrueType atlas. Measuring works headless.
// Size in pixels of `text` at `fontSize` pixels, wrapped at `wrapWidth` (<= 0: no
// wrapping; explicit '\n' always breaks a line).
Vector2 uiMeasureText(std::string_view text, float fontSize, float wrapWidth = 0);
float uiLineHeight(float fontSize);  // distance between two baselines

// ---- Items -------------------------------------------------------------------------
enum class UiFill : std::uint8_t {
    None,        // the whole rectangle
    Horizontal,  // fillAmount of the width, from fillOrigin 0 = left, 1 = right
    Vertical,    // fillAmount of the height, from fillOrigin 0 = bottom, 1 = top
    Radial360,   // a pie of fillAmount * 360 degrees, starting at fillOrigin
                 // (0 bottom, 1 right, 2 top, 3 left), clockwise unless told otherwise
};

enum class UiAlign : std::uint8_t { Start, Center, End };  // left/top, centre, right/bottom

// A textured or plain rectangle.
struct UiQuad {
    Rect rect;                     // pixels, top-left origin; x, y is the top-left corner
    float rotation = 0;            // degrees, clockwise on screen, about the pivot
    Vector2 pivot{0.5f, 0.5f};     // in the rectangle, 0..1 from its top-left corner
    Color color = Color::white();  // multiplies the texture; alpha blends
    UiTextureId texture = 0;       // 0: plain colour
    Rect uv{0, 0, 1, 1};           // texture rectangle, 0..1 with v = 0 at the image's top
    UiFill fill = UiFill::None;
    float fillAmount = 1;       // 0..1
    int fillOrigin = 0;         // see UiFill
    bool fillClockwise = true;  // Radial360 only
};

// A run of text laid out inside a rectangle.
struct UiText {
    Rect rect;           // pixels, top-left origin: the layout box
    float rotation = 0;  // degrees, clockwise on screen, about the pivot
    Vector2 pivot{0.5f, 0.5f};
    std::string_view text;  // UTF-8; copied into the list by addText
    float fontSize = 16;    // pixels
    Color color = Color::black();
    UiAlign horizontal = UiAlign::Start;
    UiAlign vertical = UiAlign::Start;
    bool wrap = true;  // wrap at the rectangle's width
};

// One stored item, as the renderer reads it.
struct UiDrawItem {
    enum class Kind : std::uint8_t { Quad, Text };
    Kind kind = Kind::Quad;
    UiQuad quad;  // kind == Quad; also rect/rotation/pivot/colour of text
    // kind == Text:
    std::uint32_t textOffset = 0, textLength = 0;  // into UiDrawList::textPool()
    float fontSize = 16;
    UiAlign horizontal = UiAlign::Start, vertical = UiAlign::Start;
    bool wrap = true;
    // Optional clipping rectangle (pixels, top-left origin), e.g. for masks and scroll views.
    bool clipped = false;
    Rect clip;
};

struct UiCanvasRange {
    int sortOrder = 0;
    std::uint32_t firstItem = 0, itemCount = 0;
};

class UiDrawList {
public:
    void reset();                     // empties it; keeps the capacity
    void beginCanvas(int sortOrder);  // later items belong to this canvas
    void addQuad(const UiQuad& quad);
    void addText(const UiText& text);
    void setClip(const Rect& clip);  // applies to the items added after it
    void clearClip();

    const std::vector<UiDrawItem>& items() const { return items_; }
    const std::vector<UiCanvasRange>& canvases() const { return canvases_; }
    std::string_view text(const UiDrawItem& item) const {
        return std::string_view(textPool_).substr(item.textOffset, item.textLength);
    }
    const std::string& textPool() const { return textPool_; }
    bool empty() const { return items_.empty(); }
    bool filledThisFrame() const;  // reset() ran this frame, in this world

private:
    std::vector<UiDrawItem> items_;
    std::vector<UiCanvasRange> canvases_;
    std::string textPool_;
    bool clipped_ = false;
    Rect clip_;
    const void* world_ = nullptr;
    std::int64_t frame_ = -1;
};

// The one list the UI server fills and the renderer draws.
UiDrawList& uiDrawList();

}  // namespace engine
