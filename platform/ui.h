// The user interface: canvases of rectangles laid out against the screen, images,
// text, buttons, sliders and pointer triggers, all components on scene objects so that
// scene data builds whole menus.
//
// Every UI element carries a RectTransform. Its rectangle is placed in its parent's
// rectangle by anchors (fractions of the parent, 0..1 from the lower-left corner), an
// anchored position (from the anchor point to the element's pivot) and a size delta
// (what the size adds to the anchors' span). The object's Transform adds scale and a
// rotation about the pivot (its local scale x, y and its local rotation about z).
// The root of each hierarchy is a Canvas, which covers the screen; its CanvasScaler
// turns phone resolutions into one reference layout.
//
// Screen points are pixels with the origin at the lower-left corner, y up, the same as
// platform/input.h. Canvas units are screen pixels divided by the canvas's scale.
//
// Each frame the UiServer (a world system) lays every canvas out, sends pointer input
// (mouse and touches) to the topmost element under each pointer, and, when a window
// draws, hands the renderer its list of rectangles and text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

class RectTransform;
class Graphic;

// ---- Canvases ------------------------------------------------------------------------
enum class CanvasMode : std::uint8_t {
    Overlay = 0,  // drawn over everything, after the 3D scene
    Camera = 1,   // drawn behind the overlay canvases for the given camera
};

// The root of a UI hierarchy. Its own rectangle always covers the screen (anchors and
// size of a RectTransform on it are overwritten by the layout); the pivot sits at the
// screen's centre. A Canvas below another Canvas is an ordinary element of it.
class Canvas : public Component {
public:
    CanvasMode renderMode = CanvasMode::Overlay;
    int sortOrder = 0;          // higher draws later, on top, and is hit first
    Ref<SceneObject> camera;    // Camera mode: the camera object; empty = main camera
    float planeDistance = 100;  // Camera mode: distance of the canvas plane

    float scaleFactor() const;  // screen pixels per canvas unit
    Vector2 size() const;       // canvas units
    bool isRoot() const;        // no Canvas above it

protected:
    void onActivate() override;
    void onDeactivate() override;
};

enum class ScaleMode : std::uint8_t {
    ConstantPixelSize = 0,    // one canvas unit is `scaleFactor` pixels
    ScaleWithScreenSize = 1,  // the reference resolution is stretched to the screen
};

// Scales a canvas for the screen it is shown on. With ScaleWithScreenSize the scale
// blends the width ratio and the height ratio logarithmically: 0 follows the width,
// 1 the height, 0.5 keeps the area, so phones of any aspect show the same layout.
class CanvasScaler : public Component {
public:
    ScaleMode mode = ScaleMode::ScaleWithScreenSize;
    float scaleFactor = 1;                   // ConstantPixelSize
    Vector2 referenceResolution{1280, 720};  // ScaleWithScreenSize
    float matchWidthOrHeight = 0.5f;         // 0 width .. 1 height

    float scaleFor(Vector2 screen) const;  // pixels per canvas unit on that screen
};

// Fades and switches off a whole subtree: alpha multiplies every graphic below it,
// interactable false disables its buttons and sliders, blocksRaycasts false lets
// pointers pass through.
class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};

// ---- Rectangle transforms -------------------------------------------------------------
class RectTransform : public Component {
public:
    Vector2 anchorMin{0.5f, 0.5f};  // lower-left anchor, fraction of the parent
    Vector2 anchorMax{0.5f, 0.5f};  // upper-right anchor
    Vector2 pivot{0.5f, 0.5f};      // fraction of its own rectangle
    Vector2 anchoredPosition;       // pivot relative to the anchor point, canvas units
    Vector2 sizeDelta{100, 100};    // size minus the anchors' span

    // The rectangle in its own space (origin at the pivot), canvas units.
    Rect rect() const;
    Vector2 size() const;
    // Edges relative to the anchors: offsetMin = lower-left corner minus the lower-left
    // anchor point, offsetMax = upper-right corner minus the upper-right anchor point.
    Vector2 offsetMin() const;
    Vector2 offsetMax() const;
    void setOffsetMin(Vector2 v);
    void setOffsetMax(Vector2 v);
    void setSize(Vector2 size);          // keeps the anchors, changes sizeDelta
    void stretchToParent();              // anchors 0..1, no offsets
    Vector3 anchoredPosition3D() const;  // z from the Transform's local position
    void setAnchoredPosition3D(Vector3 p);

    RectTransform* parentRect() const;  // on the parent object, if any
    Canvas* canvas() const;             // the root canvas above it (or its own)

    // Screen space.
    std::array<Vector2, 4> screenCorners() const;  // lower-left, upper-left, upper-right,
                                                   // lower-right, in pixels
    Rect screenRect() const;                       // bounds of those corners
    bool containsScreenPoint(Vector2 screen) const;
    // The screen point in this rectangle's own space (origin at the pivot, canvas
    // units). False when the rectangle has no area on screen.
    bool screenToLocal(Vector2 screen, Vector2& local) const;
    Vector2 localToScreen(Vector2 local) const;
};

// Screen point to a local point of `rect`. `camera` is the camera of the rect's canvas
// (may be null); canvases cover the screen in both modes, so the result is the same.
bool screenToRectangle(const RectTransform& rect, Vector2 screen,
                                        const SceneObject* camera, Vector2& local);

// ---- Graphics --------------------------------------------------------------------------
// Anything drawn: images and text. A graphic with raycastTarget catches pointers.
class Graphic : public Component {
public:
    Color color = Color::white();
    bool raycastTarget = true;

    float alpha() const { return color.a; }
    void setAlpha(float a) { color.a = a; }
    RectTransform* rectTransform() const { return get<RectTransform>(); }
    Color tint() const { return tint_; }  // the look a button gives it this frame
    void setTint(Color c) { tint_ = c; }  // set by the UI server from its button

private:
    Color tint_ = Color::white();
};

enum class ImageType : std::uint8_t {
    Simple = 0,  // the sprite stretched over the rectangle
    Filled = 1,  // a part of it, by fillMethod and fillAmount (bars, timers)
    Sliced = 2,  // corners kept at their size, edges and centre stretched (panels)
};
enum class FillMethod : std::uint8_t {
    Horizontal = 0,  // origin 0 left, 1 right
    Vertical = 1,    // origin 0 bottom, 1 top
    Radial360 = 2,   // origin 0 bottom, 1 right, 2 top, 3 left
};

class Image : public Graphic {
public:
    std::string sprite;  // image under the content roots; "" = plain
    ImageType imageType = ImageType::Simple;  // not "type": that key names the component
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    float fillAmount = 1;       // 0..1, Filled only
    bool fillClockwise = true;  // Radial360 only
    Vector4 border;             // Sliced: left, bottom, right, top edges in sprite pixels
    float borderScale = 1;      // Sliced: canvas units per sprite pixel of the edges

    // Drawing caches the texture of `sprite` here (engine use).
    std::uint32_t cachedTexture = 0;
    std::string cachedSprite;
};

// clang-format off
enum class TextAnchor : std::uint8_t {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight
};
// clang-format on

// Text in DejaVu Sans. fontSize is in canvas units (the canvas scale applies).
class Text : public Graphic {
public:
    Text() { color = Color{0.196f, 0.196f, 0.196f, 1}; }
    std::string text;
    float fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;  // wrap at the rectangle's width

    // Size the text needs, canvas units: wrapped at the rectangle's width when `wrap`.
    Vector2 preferredSize() const;
};

// Font metrics of the UI font, for layout and tests (canvas units = the font size's).
// A '\n' always breaks a line; wrapWidth <= 0 means no wrapping.
Vector2 measureText(std::string_view utf8, float fontSize, float wrapWidth = 0);
float textLineHeight(float fontSize);
bool uiFontAvailable();  // false when the font file could not be read (logged once)

// ---- Pointer events --------------------------------------------------------------------
struct PointerEvent {
    int pointerId = -1;     // -1 the mouse, otherwise the touch's fingerId
    Vector2 position;       // screen pixels
    Vector2 delta;          // movement since the last event
    Vector2 pressPosition;  // where the press began
};

// Components that take pointer events derive from this as well as from Component.
// A press goes to the nearest object, from the hit element up through its parents,
// that has any handler; every handler on that object receives the press, the drags,
// the release and (released over the same object) the click.
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual void pointerDown(const PointerEvent&) {}
    virtual void pointerDrag(const PointerEvent&) {}
    virtual void pointerUp(const PointerEvent&) {}
    virtual void pointerClick(const PointerEvent&) {}
};

// ---- Controls ----------------------------------------------------------------------------
class Button : public Component, public PointerHandler {
public:
    bool interactable = true;
    Ref<Graphic> targetGraphic;  // empty: the graphic on this object
    Color normalColor = Color::white();
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};  // the mouse is over it
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    SceneEvent<> onClick;

    bool isInteractable() const;  // its flag and every CanvasGroup above it
    bool isPressed() const { return pressed_ > 0; }
    Color look() const;  // the tint it gives its graphic now
    void click();        // as if clicked: invokes onClick when interactable

    void pointerDown(const PointerEvent&) override;
    void pointerUp(const PointerEvent&) override;
    void pointerClick(const PointerEvent&) override;

protected:
    void onDeactivate() override { pressed_ = 0; }

private:
    friend class UiServer;
    int pressed_ = 0;  // pointers holding it
    bool hovered_ = false;
};

enum class SliderDirection : std::uint8_t { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

// A value between minValue and maxValue; dragging along its rectangle sets it. The
// layout stretches fillRect's anchors and places handleRect's anchors at the value.
class Slider : public Component, public PointerHandler {
public:
    bool interactable = true;
    float minValue = 0;
    float maxValue = 1;
    float value = 0;
    bool wholeNumbers = false;
    SliderDirection direction = SliderDirection::LeftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    SceneEvent<float> onValueChanged;

    void setValue(float v);  // clamps; notifies when it changed
    void setValueSilently(float v);
    float normalizedValue() const;
    void setNormalizedValue(float t);
    bool isInteractable() const;

    void pointerDown(const PointerEvent& e) override;
    void pointerDrag(const PointerEvent& e) override;

private:
    float clampValue(float v) const;
    void setFromPointer(Vector2 screen);
};

// Scene events for raw pointer presses on its object, for controls that act on press
// and release rather than on click.
class PointerTrigger : public Component, public PointerHandler {
public:
    SceneEvent<> onPointerDown;
    SceneEvent<> onPointerUp;
    SceneEvent<> onPointerClick;

    const PointerEvent& lastEvent() const { return last_; }

    void pointerDown(const PointerEvent& e) override;
    void pointerUp(const PointerEvent& e) override;
    void pointerClick(const PointerEvent& e) override;

private:
    PointerEvent last_;
};

// Shows and hides its own object from scene events: the close button of a panel, a
// control that opens another one. Reaches objects that are hidden, as long as it lives.
class ActiveSwitch : public Component {
public:
    void Show();
    void Hide();
    void SetActive(bool on);
};

// ---- Layout helpers ------------------------------------------------------------------------
// Places the active children of its object in a grid of equal cells, row by row from
// the upper-left corner (level-selection grids).
class GridLayout : public Component {
public:
    Vector2 cellSize{100, 100};
    Vector2 spacing{10, 10};
    int columns = 0;        // 0: as many as fit the width
    Vector2 padding{0, 0};  // from the upper-left corner
};

// ---- The UI server -------------------------------------------------------------------------
class UiServer : public WorldSystem {
public:
    UiServer();
    ~UiServer() override;
    int order() const override { return -900; }  // after input, before rendering
    void beginFrame(World& world) override;      // layout and pointer routing
    void endFrame(World& world) override;        // layout and the draw list

    // The object of the topmost raycast-target graphic at a screen point, or null.
    SceneObject* hitTest(Vector2 screen);
    bool pointerOverUi(Vector2 screen) { return hitTest(screen) != nullptr; }
    // True while a press that began on the UI is held (the game ignores it).
    bool pointerCaptured(int pointerId) const;

    // Whether endFrame fills the renderer's draw list. On when the drawing module is
    // linked and a window is open; tests may force it.
    void setDrawing(bool on) {
        drawing_ = on;
        drawingSet_ = true;
    }
    bool drawing() const;

    struct Internals;
    Internals& internals() { return *internals_; }

private:
    void layout(World& world);
    bool routePointers();  // true when a press, release or hover changed
    std::unique_ptr<Internals> internals_;
    bool drawing_ = false;
    bool drawingSet_ = false;
};

}  // namespace engine
