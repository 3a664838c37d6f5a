// UI components, the layout of canvases and the routing of pointers to elements.
#include "platform/ui.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "engine/core/guarded_call.h"
#include "engine/ui/ui_internal.h"
#include "platform/input.h"
#include "platform/reflection.h"
#include "platform/tween.h"

namespace engine {

// Turns the canvases of a world into a flat list of placed elements and sends mouse and touch
// input to the components under them. UiServer keeps that list: beginFrame lays it out and then
// routes pointers against it, and endFrame lays it out again for the draw hook. The list is in
// drawing order, so hit tests read it backwards. RectTransform queries don't use it; they walk up
// the hierarchy and compute frames from live values. Controls keep their own press and hover
// state, which the layout walk turns into tints and anchors.
ENGINE_ENUM(CanvasMode, Overlay, Camera)
ENGINE_ENUM(ScaleMode, ConstantPixelSize, ScaleWithScreenSize)
ENGINE_ENUM(ImageType, Simple, Filled, Sliced)
ENGINE_ENUM(FillMethod, Horizontal, Vertical, Radial360)
ENGINE_ENUM(TextAnchor, UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight,
            LowerLeft, LowerCenter, LowerRight)
ENGINE_ENUM(SliderDirection, LeftToRight, RightToLeft, BottomToTop, TopToBottom)

ENGINE_COMPONENT(Canvas, (engine::Component), (renderMode, sortOrder, camera, planeDistance))
ENGINE_COMPONENT(CanvasScaler, (engine::Component),
                 (mode, scaleFactor, referenceResolution, matchWidthOrHeight))
ENGINE_COMPONENT(CanvasGroup, (engine::Component), (alpha, interactable, blocksRaycasts))
ENGINE_COMPONENT(RectTransform, (engine::Component),
                 (anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta))
ENGINE_COMPONENT(Graphic, (engine::Component), (color, raycastTarget))
ENGINE_COMPONENT(Image, (engine::Graphic),
                 (sprite, imageType, fillMethod, fillOrigin, fillAmount, fillClockwise, border,
                  borderScale))
ENGINE_COMPONENT(Text, (engine::Graphic), (text, fontSize, alignment, wrap))
ENGINE_COMPONENT(Button, (engine::Component),
                 (interactable, targetGraphic, normalColor, highlightedColor, pressedColor,
                  disabledColor, onClick, click))
ENGINE_COMPONENT(Slider, (engine::Component),
                 (interactable, minValue, maxValue, value, wholeNumbers, direction, fillRect,
                  handleRect, onValueChanged, setValue))
ENGINE_COMPONENT(PointerTrigger, (engine::Component), (onPointerDown, onPointerUp, onPointerClick))
ENGINE_COMPONENT(GridLayout, (engine::Component), (cellSize, spacing, columns, padding))
ENGINE_COMPONENT(ActiveSwitch, (engine::Component), (Show, Hide, SetActive))

void ActiveSwitch::Show() {
    object().setActive(true);
}
void ActiveSwitch::Hide() {
    object().setActive(false);
}
void ActiveSwitch::SetActive(bool on) {
    object().setActive(on);
}

// ---- Frames ------------------------------------------------------------------------------

namespace ui {

// Inverts the 2x2 part through its determinant, then carries the negated translation through that
// inverse. Returns false and leaves out untouched when the matrix is close to flat, as with a
// scale of zero on one axis.
bool Affine2::invert(Affine2& out) const {
    float det = determinant();
    if (std::fabs(det) < 1e-12f) return false;
    float inv = 1.0f / det;
    out.a = d * inv;
    out.b = -b * inv;
    out.c = -c * inv;
    out.d = a * inv;
    out.tx = -(out.a * tx + out.c * ty);
    out.ty = -(out.b * tx + out.d * ty);
    return true;
}

namespace {

// Starting frame for objects with no canvas above them: one unit is one pixel and the origin is
// the screen centre.
Frame screenFrame(Vector2 screen) {
    Frame f;
    f.toScreen.tx = screen.x * 0.5f;
    f.toScreen.ty = screen.y * 0.5f;
    f.rect = {-screen.x * 0.5f, -screen.y * 0.5f, screen.x, screen.y};
    return f;
}

const Canvas* rootCanvasOn(const SceneObject& o) {
    const Canvas* c = o.get<Canvas>();
    return c && c->isRoot() ? c : nullptr;
}

}  // namespace

// Places a child inside its parent's rectangle. On one axis, with a parent from -100 to 100,
// anchors 0.25 and 0.75, sizeDelta 20 and pivot 0.5: the anchors land at -50 and 50, the span is
// 100, the size 120, the pivot sits at 0 and the child reaches from -60 to 60.
Frame childFrame(const Frame& parent, const RectTransform& child) {
    const Rect& p = parent.rect;
    Vector2 lo{p.x + child.anchorMin.x * p.width, p.y + child.anchorMin.y * p.height};
    Vector2 hi{p.x + child.anchorMax.x * p.width, p.y + child.anchorMax.y * p.height};
    Vector2 span = hi - lo;
    Vector2 size = span + child.sizeDelta;
    Vector2 pivotAt = lo + Vector2::scale(span, child.pivot) + child.anchoredPosition;

    // Of the Transform, just scale and rotation count here; the position comes from the anchors,
    // so localPosition has no effect on the frame.
    const Transform& t = child.transform();
    Vector3 s = t.localScale();
    // The turn in the screen plane: where the rotation takes the local x axis.
    Quaternion q = t.localRotation();
    // These values mean no turn. They stay in place for an unrotated child, and also when the x
    // axis points almost straight out of the screen plane, where dividing by len would blow up.
    float cs = 1, sn = 0;
    if (q.x != 0 || q.y != 0 || q.z != 0) {
        Vector3 x = q * Vector3::right();
        float len = std::hypot(x.x, x.y);
        if (len > 1e-6f) cs = x.x / len, sn = x.y / len;
    }
    // Columns are the turned and scaled x and y axes, followed by the pivot's place in the parent.
    // A quarter turn gives cs 0 and sn 1, so local x runs along the parent's y.
    Affine2 local{cs * s.x, sn * s.x, -sn * s.y, cs * s.y, pivotAt.x, pivotAt.y};

    Frame f;
    f.toScreen = parent.toScreen.then(local);
    // The rectangle is stated relative to the pivot, which makes local (0, 0) the point that
    // scaling and rotation leave in place.
    f.rect = {-child.pivot.x * size.x, -child.pivot.y * size.y, size.x, size.y};
    return f;
}

// Frame of a root canvas, in canvas units around the screen centre. With a 1920x1080 screen and a
// scale of 2 the rectangle is 960x540, from (-480, -270). The division relies on a scale that
// isn't zero.
Frame canvasFrame(const Canvas& canvas, Vector2 screen) {
    float s = canvas.scaleFactor();
    Frame f;
    f.toScreen = {s, 0, 0, s, screen.x * 0.5f, screen.y * 0.5f};
    Vector2 size = screen / s;
    f.rect = {-size.x * 0.5f, -size.y * 0.5f, size.x, size.y};
    return f;
}

// Builds the frame from the top down by recursing to the parent first. The recursion ends at a
// root canvas, whose own RectTransform is ignored, or at an object without a parent. Objects
// without a RectTransform hand their parent's frame on unchanged. The cost grows with depth, since
// nothing is cached.
Frame frameOf(const SceneObject& object) {
    if (const Canvas* c = rootCanvasOn(object)) return canvasFrame(*c, input::screenSize());
    const Transform* parent = object.transform().parent();
    Frame above = parent ? frameOf(parent->object()) : screenFrame(input::screenSize());
    const RectTransform* rect = object.get<RectTransform>();
    return rect ? childFrame(above, *rect) : above;
}

}  // namespace ui

// ---- Canvas ------------------------------------------------------------------------------

float CanvasScaler::scaleFor(Vector2 screen) const {
    // The floor keeps a zero or negative factor from reaching the divisions by scale in
    // canvasFrame and Canvas::size.
    if (mode == ScaleMode::ConstantPixelSize) return scaleFactor > 1e-4f ? scaleFactor : 1e-4f;
    // Sizes that aren't positive would break the ratios and logarithms below.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return 1;
    // Blending happens on logarithms so that doubling and halving weigh the same. For a 800x600
    // reference on a 1600x300 screen, w is 1 and h is -1; a match of 0.5 gives 0 and so a scale of
    // 1, where a plain average of 2 and 0.5 would give 1.25.
    float w = std::log2(screen.x / referenceResolution.x);
    float h = std::log2(screen.y / referenceResolution.y);
    return std::exp2(lerpUnclamped(w, h, clamp01(matchWidthOrHeight)));
}

float Canvas::scaleFactor() const {
    const CanvasScaler* scaler = get<CanvasScaler>();
    return scaler ? scaler->scaleFor(input::screenSize()) : 1.0f;
}

Vector2 Canvas::size() const {
    return input::screenSize() / scaleFactor();
}

// A canvas is a root when no ancestor holds a Canvas component. Ancestors count even when their
// canvas isn't running.
bool Canvas::isRoot() const {
    for (const Transform* t = transform().parent(); t; t = t->parent())
        if (t->object().get<Canvas>()) return false;
    return true;
}

// State that lasts between frames. Objects are held through Refs, which are tested for null before
// use because their targets can be destroyed in the meantime.
struct UiServer::Internals {
    std::vector<Ref<Canvas>> canvases;  // registered, in activation order
    ui::Layout layout;

    // One press from down to up. The target is fixed at the press and receives the drags and the
    // release wherever the pointer goes.
    struct Pointer {
        bool down = false;
        bool overUi = false;
        Ref<SceneObject> target;  // the object whose handlers took the press
        Vector2 pressPosition, last;
    };
    // Seventeen slots cover the mouse and finger ids 0 to 15; finger 3, for example, uses slot 4.
    std::array<Pointer, 17> pointers;  // 0: the mouse; 1 + fingerId: touches
    Ref<Button> hovered;
    // The first number is an index into canvases; the second is unused. It is a member so that its
    // storage is reused from frame to frame.
    std::vector<std::pair<int, int>> order;  // scratch for sorting canvases
};

void Canvas::onActivate() {
    // Both servers exist before any frame hook can need them.
    world().system<TweenServer>();
    // The search keeps a canvas from being listed twice, which would lay out and draw its elements
    // twice. A canvas that was deactivated comes back at the end, so it then wins ties in sort
    // order.
    auto& list = world().system<UiServer>().internals().canvases;
    if (std::find(list.begin(), list.end(), Ref<Canvas>(this)) == list.end())
        list.emplace_back(this);
}

void Canvas::onDeactivate() {
    // findSystem may give null, in which case there is no list to clean up. Refs that have gone
    // empty are dropped in the same pass.
    if (UiServer* s = world().findSystem<UiServer>())
        std::erase_if(s->internals().canvases,
                      [this](const Ref<Canvas>& c) { return !c || c.get() == this; });
}

// ---- RectTransform --------------------------------------------------------------------------

Rect RectTransform::rect() const {
    return ui::frameOf(object()).rect;
}
Vector2 RectTransform::size() const {
    Rect r = rect();
    return {r.width, r.height};
}
// Offset of the lower-left corner from the lower-left anchor. The anchor span cancels out of the
// placement in childFrame, so the parent's size isn't needed; offsetMax does the same for the
// upper-right corner.
Vector2 RectTransform::offsetMin() const {
    return anchoredPosition - Vector2::scale(sizeDelta, pivot);
}
Vector2 RectTransform::offsetMax() const {
    return anchoredPosition + Vector2::scale(sizeDelta, Vector2{1, 1} - pivot);
}
// Moves the lower-left corner and leaves the upper-right one where it is. On one axis with
// sizeDelta 100, pivot 0.5 and position 0, the offsets are -50 and 50; setting -30 gives sizeDelta
// 80 and position 10, hence -30 and still 50.
void RectTransform::setOffsetMin(Vector2 v) {
    Vector2 offset = v - offsetMin();
    sizeDelta -= offset;
    anchoredPosition += Vector2::scale(offset, Vector2{1, 1} - pivot);
}
// Mirror case of setOffsetMin: the size grows by the change and the position shifts by the pivot's
// share of it, which holds the lower-left corner still.
void RectTransform::setOffsetMax(Vector2 v) {
    Vector2 offset = v - offsetMax();
    sizeDelta += offset;
    anchoredPosition += Vector2::scale(offset, pivot);
}
// Adds the difference instead of assigning, because the size is the anchor span plus sizeDelta.
// With a span of 200 and a wanted size of 150, a sizeDelta of 0 becomes -50.
void RectTransform::setSize(Vector2 want) {
    sizeDelta += want - size();
}
// With the anchors on the parent's corners and no extra size or offset, the rectangle equals the
// parent's for whatever pivot is set.
void RectTransform::stretchToParent() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    anchoredPosition = {};
    sizeDelta = {};
}
Vector3 RectTransform::anchoredPosition3D() const {
    return {anchoredPosition.x, anchoredPosition.y, transform().localPosition().z};
}
// x and y belong to the anchored position while z lives in the Transform, so the Transform is
// written just when z differs and its own x and y are kept.
void RectTransform::setAnchoredPosition3D(Vector3 p) {
    anchoredPosition = {p.x, p.y};
    Vector3 local = transform().localPosition();
    if (local.z != p.z) transform().setLocalPosition({local.x, local.y, p.z});
}
RectTransform* RectTransform::parentRect() const {
    const Transform* p = transform().parent();
    return p ? p->object().get<RectTransform>() : nullptr;
}
// Keeps overwriting the result on the way up, so the outermost canvas wins over nested ones.
// Starts at the object itself; null when there is no canvas.
Canvas* RectTransform::canvas() const {
    Canvas* found = nullptr;
    for (const Transform* t = &transform(); t; t = t->parent())
        if (Canvas* c = t->object().get<Canvas>()) found = c;
    return found;
}

// Corners run lower-left, upper-left, upper-right, lower-right in the rectangle's own space; a
// rotation or negative scale moves them on screen but doesn't change this order.
std::array<Vector2, 4> RectTransform::screenCorners() const {
    ui::Frame f = ui::frameOf(object());
    const Rect& r = f.rect;
    return {f.toScreen.apply({r.x, r.y}), f.toScreen.apply({r.x, r.y + r.height}),
            f.toScreen.apply({r.x + r.width, r.y + r.height}),
            f.toScreen.apply({r.x + r.width, r.y})};
}
// Axis-aligned box around the four corners. For a rotated rectangle it is larger than the shape
// itself: a 100x100 square turned by 45 degrees gives about 141x141. Use containsScreenPoint for
// an exact test.
Rect RectTransform::screenRect() const {
    auto c = screenCorners();
    Vector2 lo = c[0], hi = c[0];
    for (Vector2 p : c) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}
// Returns false and leaves local unchanged if the frame can't be inverted, for instance under a
// zero scale.
bool RectTransform::screenToLocal(Vector2 screen, Vector2& local) const {
    ui::Frame f = ui::frameOf(object());
    ui::Affine2 inv;
    if (!f.toScreen.invert(inv)) return false;
    local = inv.apply(screen);
    return true;
}
// Tests in local space, where the rectangle is axis-aligned whatever its rotation on screen.
bool RectTransform::containsScreenPoint(Vector2 screen) const {
    ui::Frame f = ui::frameOf(object());
    ui::Affine2 inv;
    return f.toScreen.invert(inv) && f.rect.contains(inv.apply(screen));
}
Vector2 RectTransform::localToScreen(Vector2 local) const {
    return ui::frameOf(object()).toScreen.apply(local);
}

bool screenToRectangle(const RectTransform& rect, Vector2 screen,
                                        const SceneObject*, Vector2& local) {
    return rect.screenToLocal(screen, local);
}

// ---- Controls ------------------------------------------------------------------------------

namespace {

// One group with interactable off, on the object itself or on an ancestor, is enough to refuse; an
// inner group can't turn interaction back on.
bool groupsAllowInteraction(const Component& c) {
    for (const Transform* t = &c.transform(); t; t = t->parent())
        if (const CanvasGroup* g = t->object().get<CanvasGroup>(); g && !g->interactable)
            return false;
    return true;
}

}  // namespace

bool Button::isInteractable() const {
    return interactable && isRunning() && groupsAllowInteraction(*this);
}
// The order of the tests is the priority: disabled beats pressed, and pressed beats hovered.
Color Button::look() const {
    if (!isInteractable()) return disabledColor;
    if (pressed_ > 0) return pressedColor;
    if (hovered_) return highlightedColor;
    return normalColor;
}
void Button::click() {
    if (isInteractable()) onClick.invoke();
}
// Counts presses instead of setting a flag, since several fingers can hold one button; the pressed
// look ends when the last of them lifts.
void Button::pointerDown(const PointerEvent&) {
    if (isInteractable()) ++pressed_;
}
// Doesn't ask isInteractable, so a button disabled during a press still gives its count back. The
// test for zero covers releases whose press was refused in pointerDown.
void Button::pointerUp(const PointerEvent&) {
    if (pressed_ > 0) --pressed_;
}
void Button::pointerClick(const PointerEvent&) {
    click();
}

// Sorting the bounds first lets minValue be larger than maxValue. Rounding comes after clamping.
float Slider::clampValue(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}
// Compares after clamping and rounding, so with whole numbers a move from 3 to 3.2 raises no
// event. The value is stored before the event, and a handler that sets the same value again
// therefore doesn't recurse.
void Slider::setValue(float v) {
    v = clampValue(v);
    if (v == value) return;
    value = v;
    onValueChanged.invoke(value);
}
void Slider::setValueSilently(float v) {
    value = clampValue(v);
}
float Slider::normalizedValue() const {
    if (maxValue == minValue) return 0;
    return clamp01((clampValue(value) - minValue) / (maxValue - minValue));
}
void Slider::setNormalizedValue(float t) {
    setValue(minValue + (maxValue - minValue) * clamp01(t));
}
bool Slider::isInteractable() const {
    return interactable && isRunning() && groupsAllowInteraction(*this);
}
// Converts the point to the slider's own space, so rotation and canvas scale are accounted for.
// With r.x -100, width 200 and local.x 50, t is 0.75, or 0.25 when running right to left.
// Interactability is checked again on each drag, so a slider disabled midway stops following.
void Slider::setFromPointer(Vector2 screen) {
    const RectTransform* rt = get<RectTransform>();
    Vector2 local;
    if (!rt || !isInteractable() || !rt->screenToLocal(screen, local)) return;
    Rect r = rt->rect();
    bool horizontal =
        direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    float t = horizontal ? (r.width > 0 ? (local.x - r.x) / r.width : 0)
                         : (r.height > 0 ? (local.y - r.y) / r.height : 0);
    if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom)
        t = 1 - t;
    setNormalizedValue(t);
}
void Slider::pointerDown(const PointerEvent& e) {
    setFromPointer(e.position);
}
void Slider::pointerDrag(const PointerEvent& e) {
    setFromPointer(e.position);
}

// The event is stored before the callbacks run, because onPointerDown passes no arguments; last_
// already holds this event by then. The other two handlers do the same.
void PointerTrigger::pointerDown(const PointerEvent& e) {
    last_ = e;
    onPointerDown.invoke();
}
void PointerTrigger::pointerUp(const PointerEvent& e) {
    last_ = e;
    onPointerUp.invoke();
}
void PointerTrigger::pointerClick(const PointerEvent& e) {
    last_ = e;
    onPointerClick.invoke();
}

// Measures with the current width of the rectangle when wrapping, and with a width of 0 when wrap
// is off or there is no RectTransform.
Vector2 Text::preferredSize() const {
    float width = 0;
    if (wrap)
        if (const RectTransform* rt = get<RectTransform>()) width = rt->size().x;
    return measureText(text, fontSize, width);
}

// ---- Layout ------------------------------------------------------------------------------

namespace {

// Moves the fill and handle by their anchors, along the slider's axis only. At t 0.25 the fill
// spans 0 to 0.25 with the handle at 0.25; reversed, it spans 0.75 to 1 with the handle at 0.75.
void placeSliderParts(const Slider& s) {
    float t = s.normalizedValue();
    bool horizontal =
        s.direction == SliderDirection::LeftToRight || s.direction == SliderDirection::RightToLeft;
    bool reversed =
        s.direction == SliderDirection::RightToLeft || s.direction == SliderDirection::TopToBottom;
    float lo = reversed ? 1 - t : 0, hi = reversed ? 1 : t, at = reversed ? 1 - t : t;
    if (RectTransform* fill = s.fillRect.get()) {
        if (horizontal)
            fill->anchorMin.x = lo, fill->anchorMax.x = hi;
        else
            fill->anchorMin.y = lo, fill->anchorMax.y = hi;
    }
    if (RectTransform* handle = s.handleRect.get()) {
        if (horizontal)
            handle->anchorMin.x = handle->anchorMax.x = at;
        else
            handle->anchorMin.y = handle->anchorMax.y = at;
    }
}

void arrangeGrid(const GridLayout& g, const ui::Frame& frame) {
    const Transform& t = g.transform();
    float stepX = g.cellSize.x + g.spacing.x, stepY = g.cellSize.y + g.spacing.y;
    int columns = g.columns;
    // Without a set column count, as many as fit are used. One spacing is added back because the
    // last column has none after it: width 320, padding 10, spacing 10 and cells of 100 give 320 /
    // 110, so 2 columns.
    if (columns <= 0)
        columns = stepX > 0
                      ? static_cast<int>((frame.rect.width - g.padding.x + g.spacing.x) / stepX)
                      : 1;
    // Guards the remainder and division below against zero when not even one cell fits.
    columns = std::max(columns, 1);
    int i = 0;
    for (Transform* child : t.children()) {
        SceneObject& o = child->object();
        // Inactive children and those without a RectTransform take no cell, so the grid closes up
        // around them.
        RectTransform* r = o.activeFlag() ? o.get<RectTransform>() : nullptr;
        if (!r) continue;
        int col = i % columns, row = i / columns;
        ++i;
        // Anchors at the parent's upper-left corner, with rows going down as negative y. For i = 3
        // in 2 columns, with cells of 100, spacing and padding of 10 and pivot 0.5, column 1 and
        // row 1 give (170, -170).
        r->anchorMin = r->anchorMax = {0, 1};
        r->sizeDelta = g.cellSize;
        r->anchoredPosition = {g.padding.x + col * stepX + r->pivot.x * g.cellSize.x,
                               -(g.padding.y + row * stepY) - (1 - r->pivot.y) * g.cellSize.y};
    }
}

// Visits a canvas depth first, parents before children and siblings in order, and appends to
// out.elements; that order is what hitTest relies on to find the topmost element.
struct Walker {
    ui::Layout& out;
    int canvasIndex;

    // Alpha and blocks are passed by value, so a group affects its own subtree and not its
    // siblings. An object that isn't running ends the walk for its whole subtree.
    void visit(SceneObject& o, const ui::Frame& parent, float alpha, bool blocks, bool root) {
        if (!o.isRunning()) return;
        // One pass over the components: exact types first, casts only for the rest.
        RectTransform* rect = nullptr;
        CanvasGroup* group = nullptr;
        Slider* slider = nullptr;
        GridLayout* grid = nullptr;
        Button* button = nullptr;
        Graphic* graphic = nullptr;
        for (const auto& owned : o.components()) {
            Component* c = owned.get();
            const std::type_info& type = typeid(*c);
            if (type == typeid(RectTransform))
                rect = rect ? rect : static_cast<RectTransform*>(c);
            else if (type == typeid(Image) || type == typeid(Text))
                graphic = graphic ? graphic : static_cast<Graphic*>(c);
            else if (type == typeid(Button))
                button = button ? button : static_cast<Button*>(c);
            else if (type == typeid(CanvasGroup))
                group = group ? group : static_cast<CanvasGroup*>(c);
            else if (type == typeid(Slider))
                slider = slider ? slider : static_cast<Slider*>(c);
            else if (type == typeid(GridLayout))
                grid = grid ? grid : static_cast<GridLayout*>(c);
            else if (!graphic)
                graphic = dynamic_cast<Graphic*>(c);
        }
        ui::Frame frame = parent;
        // A root canvas already came with its finished frame; applying its RectTransform would
        // place it twice. This matches frameOf.
        if (!root && rect) frame = ui::childFrame(parent, *rect);

        if (group && group->isRunning()) {
            // Nested groups multiply, so 0.5 inside 0.5 gives 0.25. Blocking can be switched off
            // on the way down but not on again.
            alpha *= clamp01(group->alpha);
            blocks = blocks && group->blocksRaycasts;
        }
        // Slider parts and grid cells must be set before the children are visited below, because
        // the children's frames are computed from those anchors.
        if (slider) placeSliderParts(*slider);
        if (grid && grid->isRunning()) arrangeGrid(*grid, frame);
        if (button) {
            // Falls back to the graphic on the button's own object. A button that isn't running
            // resets the tint to white, so no disabled or pressed colour stays behind.
            Graphic* target = button->targetGraphic ? button->targetGraphic.get() : graphic;
            if (target)
                target->setTint(button->isRunning() ? button->look() : Color::white());
        }

        // Dropped only after the tint is set. The object can still be recorded for its
        // RectTransform, with a null graphic, which hitTest skips.
        if (graphic && !graphic->isRunning()) graphic = nullptr;
        if (rect || graphic) {
            ui::Element e;
            e.object = &o;
            e.rect = rect;
            e.graphic = graphic;
            if (graphic) e.graphicHandle = ComponentHandle{graphic->handleId()};
            e.frame = frame;
            e.alpha = alpha;
            e.blocksRaycasts = blocks;
            e.canvas = canvasIndex;
            out.elements.push_back(e);
        }
        for (Transform* child : o.transform().children())
            visit(child->object(), frame, alpha, blocks, false);
    }
};

}  // namespace

UiServer::UiServer() : internals_(std::make_unique<Internals>()) {
    internals_->layout.elements.reserve(512);
    internals_->layout.canvases.reserve(16);
    internals_->order.reserve(16);
}
// Defined here because the unique_ptr needs the complete Internals type to delete it.
UiServer::~UiServer() = default;

// Rebuilds the whole list from the registered canvases. Clearing the vectors keeps their capacity,
// so steady frames don't have to allocate for them again.
void UiServer::layout(World&) {
    Internals& in = *internals_;
    ui::Layout& out = in.layout;
    out.canvases.clear();
    out.elements.clear();
    out.screen = input::screenSize();
    // Must come before the loop and the sort, which dereference the canvases without a null test.
    std::erase_if(in.canvases, [](const Ref<Canvas>& c) { return !c; });

    // Camera canvases below overlay ones, then by sort order, then by activation (the
    // index breaks ties: std::stable_sort would allocate every frame).
    in.order.clear();
    for (std::size_t i = 0; i < in.canvases.size(); ++i) {
        Canvas* c = in.canvases[i].get();
        // Nested canvases are skipped because the walk of their root reaches them; listing them
        // here would add their elements twice.
        if (!c->isRunning() || !c->isRoot()) continue;
        in.order.emplace_back(static_cast<int>(i), 0);
    }
    std::sort(in.order.begin(), in.order.end(), [&](auto x, auto y) {
        const Canvas* a = in.canvases[x.first].get();
        const Canvas* b = in.canvases[y.first].get();
        bool camA = a->renderMode == CanvasMode::Camera, camB = b->renderMode == CanvasMode::Camera;
        if (camA != camB) return camA;
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return x.first < y.first;
    });
    for (auto [index, unused] : in.order) {
        (void)unused;
        Canvas* c = in.canvases[index].get();
        ui::LaidOutCanvas lc;
        lc.canvas = c;
        // Overlay canvases always draw above camera canvases.
        lc.drawOrder = c->sortOrder + (c->renderMode == CanvasMode::Camera ? -1000000 : 0);
        out.canvases.push_back(lc);
        // Elements refer to their canvas by its index in out.canvases, so the canvas has to be
        // appended first.
        Walker w{out, static_cast<int>(out.canvases.size()) - 1};
        w.visit(c->object(), ui::canvasFrame(*c, out.screen), 1.0f, true, true);
    }
}

// Goes from the last element drawn to the first and returns the first match, or null. Alpha plays
// no part: a fully transparent graphic still takes hits as long as raycastTarget and its groups
// allow it.
SceneObject* UiServer::hitTest(Vector2 screen) {
    const auto& elements = internals_->layout.elements;
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        const ui::Element& e = *it;
        // The layout is a frame old between frames: its objects may have been freed since.
        if (!e.graphic || !e.graphicHandle.get() || !e.graphic->raycastTarget || !e.blocksRaycasts)
            continue;
        ui::Affine2 inv;
        if (!e.frame.toScreen.invert(inv)) continue;
        if (e.frame.rect.contains(inv.apply(screen))) return e.object;
    }
    return nullptr;
}

// Reports whether the press began over a UI graphic, even one without a handler; dragging off it
// doesn't change the answer. A negative id means the mouse, and ids beyond the slots give false.
bool UiServer::pointerCaptured(int pointerId) const {
    int slot = pointerId < 0 ? 0 : pointerId + 1;
    if (slot >= static_cast<int>(internals_->pointers.size())) return false;
    const auto& p = internals_->pointers[static_cast<std::size_t>(slot)];
    return p.down && p.overUi;
}

// An explicit setting takes precedence; otherwise drawing needs both hooks and a yes from wanted.
bool UiServer::drawing() const {
    if (drawingSet_) return drawing_;
    auto& hooks = ui::drawHooks();
    return hooks.draw && hooks.wanted && hooks.wanted();
}

namespace {

// Finds the nearest object, from the hit upwards, that has a PointerHandler, so a press on a
// button's label reaches the button. Whether the handler is enabled isn't checked here but in
// forHandlers.
SceneObject* handlerObject(SceneObject* hit) {
    for (SceneObject* o = hit; o;) {
        for (auto& c : o->components())
            if (dynamic_cast<PointerHandler*>(c.get())) return o;
        Transform* p = o->transform().parent();
        o = p ? &p->object() : nullptr;
    }
    return nullptr;
}

// Handlers may add components or change the hierarchy: collect them first.
template <class Fn>
void forHandlers(SceneObject& o, const char* step, Fn fn) {
    // A fixed array avoids allocating per event; handlers after the eighth enabled one aren't
    // called.
    std::pair<Component*, PointerHandler*> found[8];
    int n = 0;
    for (auto& c : o.components())
        if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && n < 8 && c->enabled())
            found[n++] = {c.get(), h};
    for (int i = 0; i < n; ++i) guardedCall(*found[i].first, step, [&] { fn(*found[i].second); });
}

}  // namespace

// Applies this frame's input to the pointer slots and calls the handlers. Returns true if a press,
// a release or a change of hovered button may have altered the look of a button; moves alone don't
// count.
bool UiServer::routePointers() {
    Internals& in = *internals_;
    bool changed = false;

    auto press = [&](Internals::Pointer& p, int id, Vector2 pos) {
        changed = true;
        SceneObject* hit = hitTest(pos);
        // The slot is filled in before the handlers run, so pointerCaptured already answers for
        // this press inside them.
        p.down = true;
        p.overUi = hit != nullptr;
        p.pressPosition = p.last = pos;
        SceneObject* target = handlerObject(hit);
        p.target = target;
        if (target)
            forHandlers(*target, "pointerDown", [&](PointerHandler& h) {
                h.pointerDown({id, pos, {}, pos});
            });
    };
    auto move = [&](Internals::Pointer& p, int id, Vector2 pos) {
        if (!p.down || pos == p.last) return;
        PointerEvent e{id, pos, pos - p.last, p.pressPosition};
        p.last = pos;
        if (SceneObject* target = p.target.get())
            forHandlers(*target, "pointerDrag", [&](PointerHandler& h) { h.pointerDrag(e); });
    };
    auto lift = [&](Internals::Pointer& p, int id, Vector2 pos, bool canceled) {
        if (!p.down) return;
        changed = true;
        PointerEvent e{id, pos, pos - p.last, p.pressPosition};
        // Cleared before the handlers run, so they see the pointer as released; target keeps the
        // object for the calls below.
        p.down = false;
        SceneObject* target = p.target.get();
        p.target = nullptr;
        if (!target) return;
        forHandlers(*target, "pointerUp", [&](PointerHandler& h) { h.pointerUp(e); });
        // A click needs the release to resolve to the same handler object as the press, so sliding
        // off cancels it. The running test comes after pointerUp because that handler may have
        // deactivated the target.
        if (!canceled && target->isRunning() && handlerObject(hitTest(pos)) == target)
            forHandlers(*target, "pointerClick", [&](PointerHandler& h) { h.pointerClick(e); });
    };

    // Touches.
    for (const Touch& t : input::touches()) {
        std::size_t slot = static_cast<std::size_t>(t.fingerId) + 1;
        if (slot >= in.pointers.size()) continue;
        Internals::Pointer& p = in.pointers[slot];
        switch (t.phase) {
            case TouchPhase::Began:
                // A second start without an end closes the old press first, as canceled, so its
                // target gets a pointerUp for its pointerDown and no click.
                if (p.down) lift(p, t.fingerId, p.last, true);
                press(p, t.fingerId, t.position);
                break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary:
                move(p, t.fingerId, t.position);
                break;
            case TouchPhase::Ended:
                lift(p, t.fingerId, t.position, false);
                break;
            case TouchPhase::Canceled:
                lift(p, t.fingerId, t.position, true);
                break;
        }
    }
    // Fingers that vanished without an end (input reset).
    for (std::size_t slot = 1; slot < in.pointers.size(); ++slot) {
        Internals::Pointer& p = in.pointers[slot];
        if (!p.down) continue;
        bool present = false;
        for (const Touch& t : input::touches())
            present |= static_cast<std::size_t>(t.fingerId) + 1 == slot;
        if (!present) lift(p, static_cast<int>(slot) - 1, p.last, true);
    }

    // The real mouse: touches drive their own pointers, so a mouse made up from a
    // touch never presses twice.
    Internals::Pointer& m = in.pointers[0];
    Vector2 mouse = input::mousePosition();
    bool touching = input::touchCount() > 0;
    // Presses and moves are ignored while a finger is down, but the release below isn't, so a
    // mouse press that began before the touch can still end. A press and release within one frame
    // also run in turn and give a click.
    if (!touching && input::mousePresent()) {
        if (input::mousePressed(0) && !m.down)
            press(m, -1, mouse);
        else
            move(m, -1, mouse);
    }
    if (m.down && !input::mouseHeld(0)) lift(m, -1, mouse, false);

    // Mouse hover gives buttons their highlighted look.
    Button* hover = nullptr;
    // Null when the nearest handler object under the mouse has no Button, such as a plain slider,
    // and during touches, which clears the highlight.
    if (!touching && input::mousePresent())
        if (SceneObject* o = handlerObject(hitTest(mouse))) hover = o->get<Button>();
    Button* old = in.hovered.get();
    if (old && old != hover) old->hovered_ = false;
    if (hover) hover->hovered_ = true;
    in.hovered = hover;
    return changed || old != hover;
}

// Layout comes first because routing hit-tests against the frames it produces.
void UiServer::beginFrame(World& world) {
    layout(world);
    if (!routePointers()) return;
    // Presses and releases change the looks of buttons at once.
    for (const ui::Element& e : internals_->layout.elements) {
        Button* b = e.object->get<Button>();
        if (!b) continue;
        // Same choice of target as in the layout walk. Repeating just the tints is cheaper than a
        // second layout.
        Graphic* target = b->targetGraphic ? b->targetGraphic.get() : e.graphic;
        if (target) target->setTint(b->isRunning() ? b->look() : Color::white());
    }
}

void UiServer::endFrame(World& world) {
    // Headless, the next frame's layout is soon enough.
    if (!drawing()) return;
    // Laid out again so that changes made since beginFrame show up in this frame's picture.
    layout(world);
    // The hook is tested again because an explicit setting can make drawing() true with no draw
    // hook installed.
    if (auto draw = ui::drawHooks().draw) draw(*this);
}

namespace ui {
// The reference stays valid for the server's lifetime, but its contents are replaced at the next
// layout.
const Layout& layoutOf(UiServer& server) {
    return server.internals().layout;
}
// One set of hooks shared by all UiServers, created on first use.
DrawHooks& drawHooks() {
    static DrawHooks hooks;
    return hooks;
}
}  // namespace ui

}  // namespace engine
