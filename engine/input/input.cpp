// The one input state of the process: device events are queued as they arrive and
// applied at the start of the next frame, so readers in a frame agree.
#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <string>
#include <vector>

#include "engine/input/device_events.h"
#include "platform/input.h"
#include "platform/log.h"

namespace engine {
namespace input {
namespace {

// Holds the input state that gameplay code reads and turns queued device events into it once per
// frame. Events go into a queue as they arrive. beginFrame then clears last frame's edges, applies
// the queue in order and finishes the touches, after which the readers give the same answer until
// the next beginFrame. Keys, mouse buttons and pad buttons share one set of key-code bits, and
// pads also keep their own bits and axes. Nothing here locks, so queueing, the frame step and
// reading belong on one thread.
constexpr std::size_t kKeyCount = static_cast<std::size_t>(KeyCode::Count);
constexpr std::size_t kPadButtons = static_cast<std::size_t>(PadButton::Count);
constexpr std::size_t kPadAxes = static_cast<std::size_t>(PadAxis::Count);
constexpr std::size_t kMaxTouches = 16;
constexpr std::size_t kMaxPads = 8;
constexpr std::size_t kQueueCapacity = 4096;

// A finger as the frame step tracks it. Readers get only the Touch inside, copied to touchList by
// finishTouches, so a change made here after that point stays unseen until the next frame.
struct TouchRecord {
    std::int64_t device = 0;  // the finger's key from the pump or the script
    Touch touch;
    Vector2 previous;      // position at the start of this frame
    bool endNext = false;  // went down and up in one frame: Ended in the next one
};

// A slot in State::pads is live only below padCount. Slots past it keep old data, which is why
// PadAdded resets every field before use.
struct Pad {
    std::int64_t device = 0;
    std::string name;  // reserved once; names are short
    std::bitset<kPadButtons> held, pressed, released;
    std::array<float, kPadAxes> axes{};
};

// Everything input knows, in one object. The fixed arrays and the reserved vectors keep the
// ordinary frame free of allocation. The queued* fields run ahead of their plain twins: they
// follow each event as it is queued, while width, height and mousePosition wait for the frame
// step.
struct State {
    std::vector<detail::DeviceEvent> queue;
    std::vector<detail::DeviceEvent> applying;  // swapped with queue each frame

    // One bit per KeyCode. pressed and released last a single frame and held persists. realMouse
    // marks mouse buttons pressed by a KeyDown event, so that the end of a simulated touch does
    // not let go of a button the mouse still holds.
    std::bitset<kKeyCount> held, pressed, released, realMouse;
    Vector2 mousePosition, mouseDelta, scroll;
    Vector2 queuedMouse;  // position as of the queued events
    bool mousePresent = false;

    std::array<TouchRecord, kMaxTouches> touchRecords;
    std::array<Touch, kMaxTouches> touchList;  // what readers see, in order
    int touchCount = 0;
    bool touchSupported = false;
    bool simulateMouse = true;
    // Whether the first touch held Mouse0 at the end of the last finishTouches. Comparing it with
    // the new value gives the press and release edges.
    bool simulatedHeld = false;
    float pinch = 0;

    std::array<Pad, kMaxPads> pads;
    int padCount = 0;
    std::vector<std::pair<std::int64_t, std::string>> pendingPadNames;

    int width = 1280, height = 720;
    int queuedWidth = 1280, queuedHeight = 720;
    CursorLock lock = CursorLock::Free;
    bool cursorVisible = true;
    bool focus = true;
    bool focusChanged = false;
    bool queueFullReported = false;
    std::vector<std::string> unknownAxes;

    State() {
        queue.reserve(kQueueCapacity);
        applying.reserve(kQueueCapacity);
        for (auto& p : pads) p.name.reserve(64);
    }
};

// The state is built on the first call, so code running during static initialisation can use it
// too.
State& state() {
    static State s;
    return s;
}

std::size_t index(KeyCode k) {
    return static_cast<std::size_t>(k);
}

// Only the change from up to down counts as a press, so key repeat sets no new edge. Code 0 is
// KeyCode::None and is ignored, like codes out of range.
void keyDown(State& s, std::size_t k) {
    if (k == 0 || k >= kKeyCount) return;
    if (!s.held[k]) s.pressed[k] = true;
    s.held[k] = true;
}

// A release needs a press before it: an up arriving after releaseEverything has let go of the key
// adds no second edge in a later frame. A key that goes down and up in one frame ends with pressed
// and released set and held clear.
void keyUp(State& s, std::size_t k) {
    if (k == 0 || k >= kKeyCount) return;
    if (s.held[k] || s.pressed[k]) s.released[k] = true;
    s.held[k] = false;
}

// Pad buttons also read as JoystickButton key codes, in the order of PadButton.
std::size_t padKey(int button) {
    return index(KeyCode::JoystickButton0) + static_cast<std::size_t>(button);
}

// The live touch of a device finger. One that ended this frame is left alone: devices
// reuse finger keys, so a press right after a lift is a new touch.
TouchRecord* findTouch(State& s, std::int64_t device) {
    for (int i = 0; i < s.touchCount; ++i) {
        TouchRecord& t = s.touchRecords[i];
        bool finished = t.endNext || t.touch.phase == TouchPhase::Ended ||
                        t.touch.phase == TouchPhase::Canceled;
        if (t.device == device && !finished) return &t;
    }
    return nullptr;
}

// The smallest id not in use, so ids stay low and are reused: with 0 and 2 taken the result is 1.
// Ended and canceled touches still in the list count as used. The loop ends because touchCount
// records can block no more than touchCount ids.
int freeFingerId(const State& s) {
    for (int id = 0;; ++id) {
        bool used = false;
        for (int i = 0; i < s.touchCount; ++i) used |= s.touchRecords[i].touch.fingerId == id;
        if (!used) return id;
    }
}

Pad* findPad(State& s, std::int64_t device) {
    for (int i = 0; i < s.padCount; ++i)
        if (s.pads[i].device == device) return &s.pads[i];
    return nullptr;
}

// Used when focus is lost, since the ups for whatever is held may then never arrive. Each held key
// gets a proper release edge, and touches become Canceled, which readers see for this frame before
// startFrame drops them.
void releaseEverything(State& s) {
    for (std::size_t k = 1; k < kKeyCount; ++k)
        if (s.held[k]) keyUp(s, k);
    s.realMouse.reset();
    for (int i = 0; i < s.padCount; ++i) {
        Pad& p = s.pads[i];
        // The pad's own release bits are set here. The matching JoystickButton key codes were
        // already released by the loop over all keys.
        p.released |= p.held;
        p.held.reset();
        p.axes.fill(0);
    }
    for (int i = 0; i < s.touchCount; ++i) {
        s.touchRecords[i].touch.phase = TouchPhase::Canceled;
        s.touchRecords[i].endNext = false;
    }
}

void apply(State& s, const detail::DeviceEvent& e) {
    using detail::EventKind;
    switch (e.kind) {
        case EventKind::KeyDown:
            keyDown(s, static_cast<std::size_t>(e.code));
            if (e.code >= static_cast<int>(KeyCode::Mouse0) &&
                e.code <= static_cast<int>(KeyCode::Mouse4))
                s.realMouse[static_cast<std::size_t>(e.code)] = true;
            break;
        case EventKind::KeyUp:
            // Cleared before the check below, so that when the simulated touch ends later,
            // finishTouches finds no real button down and releases Mouse0.
            s.realMouse[static_cast<std::size_t>(e.code) % kKeyCount] = false;
            // A button still held by the simulated touch stays held.
            if (e.code == static_cast<int>(KeyCode::Mouse0) && s.simulatedHeld) break;
            keyUp(s, static_cast<std::size_t>(e.code));
            break;
        case EventKind::MouseMove:
            s.mousePosition = {e.x, e.y};
            s.mouseDelta += Vector2{e.dx, e.dy};
            break;
        case EventKind::MouseWheel:
            s.scroll += Vector2{e.x, e.y};
            break;
        case EventKind::MouseUsed:
            s.mousePresent = true;
            break;
        case EventKind::TouchDown: {
            s.touchSupported = true;
            if (TouchRecord* t = findTouch(s, e.device)) {  // a repeated down: a move
                t->touch.position = {e.x, e.y};
                break;
            }
            if (s.touchCount >= static_cast<int>(kMaxTouches)) break;
            TouchRecord& t = s.touchRecords[s.touchCount];
            // The id is chosen before touchCount grows. The other way round, the stale id left in
            // the new slot would count as taken.
            t.touch.fingerId = freeFingerId(s);
            ++s.touchCount;
            t.device = e.device;
            t.touch.position = t.previous = {e.x, e.y};
            t.touch.deltaPosition = {};
            t.touch.phase = TouchPhase::Began;
            t.endNext = false;
            break;
        }
        case EventKind::TouchMove:
            if (TouchRecord* t = findTouch(s, e.device)) {
                if (t->touch.phase == TouchPhase::Ended || t->touch.phase == TouchPhase::Canceled)
                    break;
                t->touch.position = {e.x, e.y};
            }
            break;
        case EventKind::TouchUp:
            if (TouchRecord* t = findTouch(s, e.device)) {
                // A touch that began in this same frame keeps phase Began so readers get to see
                // it, and endNext puts off the end. A quick tap thus reads Began in one frame,
                // Ended in the next, and is gone in the third.
                if (t->touch.phase == TouchPhase::Began)
                    t->endNext = true;
                else if (t->touch.phase != TouchPhase::Canceled)
                    t->touch.phase = TouchPhase::Ended;
            }
            break;
        case EventKind::TouchCancelAll:
            for (int i = 0; i < s.touchCount; ++i) {
                s.touchRecords[i].touch.phase = TouchPhase::Canceled;
                s.touchRecords[i].endNext = false;
            }
            break;
        case EventKind::PadAdded: {
            // A repeated add for a known controller changes nothing, and controllers beyond
            // kMaxPads are ignored. Their later button and axis events find no pad and do nothing.
            if (findPad(s, e.device) || s.padCount >= static_cast<int>(kMaxPads)) break;
            Pad& p = s.pads[s.padCount++];
            p.device = e.device;
            p.held.reset(), p.pressed.reset(), p.released.reset();
            p.axes.fill(0);
            p.name = "Controller";
            // The name was left by setPadName before this event applied. The entry is erased once
            // taken; without one the pad stays "Controller".
            for (auto it = s.pendingPadNames.begin(); it != s.pendingPadNames.end(); ++it) {
                if (it->first != e.device) continue;
                p.name = it->second;
                s.pendingPadNames.erase(it);
                break;
            }
            break;
        }
        case EventKind::PadRemoved: {
            Pad* p = findPad(s, e.device);
            if (!p) break;
            // The shared key codes must be released while the slot still belongs to this pad, or
            // they would stay held with nobody left to release them.
            for (std::size_t b = 0; b < kPadButtons; ++b)
                if (p->held[b]) keyUp(s, padKey(static_cast<int>(b)));
            int i = static_cast<int>(p - s.pads.data());
            // Moves the removed pad just past the live ones and keeps the others in order. With
            // pads A, B, C, removing A makes B pad 0 and C pad 1, so a pad index is not a lasting
            // identity; the device id is.
            std::rotate(s.pads.begin() + i, s.pads.begin() + i + 1, s.pads.begin() + s.padCount);
            --s.padCount;
            break;
        }
        case EventKind::PadButtonDown:
        case EventKind::PadButtonUp: {
            Pad* p = findPad(s, e.device);
            if (!p || e.code < 0 || e.code >= static_cast<int>(kPadButtons)) break;
            auto b = static_cast<std::size_t>(e.code);
            if (e.kind == EventKind::PadButtonDown) {
                if (!p->held[b]) p->pressed[b] = true;
                p->held[b] = true;
                keyDown(s, padKey(e.code));
            } else {
                if (p->held[b] || p->pressed[b]) p->released[b] = true;
                p->held[b] = false;
                keyUp(s, padKey(e.code));
            }
            break;
        }
        case EventKind::PadAxisMove: {
            Pad* p = findPad(s, e.device);
            if (p && e.code >= 0 && e.code < static_cast<int>(kPadAxes))
                p->axes[static_cast<std::size_t>(e.code)] = e.x;
            break;
        }
        case EventKind::ScreenSize:
            // At least 1 in each direction, so dividing by the screen size cannot divide by zero.
            s.width = std::max(1, static_cast<int>(e.x));
            s.height = std::max(1, static_cast<int>(e.y));
            break;
        case EventKind::FocusLost:
            // Set only on a real change. Losing and regaining focus within one frame leaves focus
            // true and focusChanged true.
            if (s.focus) s.focusChanged = true;
            s.focus = false;
            releaseEverything(s);
            break;
        case EventKind::FocusGained:
            if (!s.focus) s.focusChanged = true;
            s.focus = true;
            break;
    }
}

// Frame start: forget last frame's edges and finished touches.
void startFrame(State& s) {
    s.pressed.reset();
    s.released.reset();
    s.mouseDelta = {};
    s.scroll = {};
    s.pinch = 0;
    s.focusChanged = false;
    for (int i = 0; i < s.padCount; ++i) s.pads[i].pressed.reset(), s.pads[i].released.reset();

    // Compacts the records in place: kept never passes i, so no unread record is overwritten. The
    // order survives, which matters because slot 0 drives the mouse and slots 0 and 1 make the
    // pinch.
    int kept = 0;
    for (int i = 0; i < s.touchCount; ++i) {
        TouchRecord t = s.touchRecords[i];
        if (t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Canceled) continue;
        // Taken before this frame's events, so finishTouches can measure the whole movement of the
        // frame, however many move events arrive.
        t.previous = t.touch.position;
        if (t.endNext) {
            t.touch.phase = TouchPhase::Ended;
            t.endNext = false;
        } else {
            // A provisional phase. finishTouches turns it into Moved if the position changed.
            t.touch.phase = TouchPhase::Stationary;
        }
        s.touchRecords[kept++] = t;
    }
    s.touchCount = kept;
}

// Runs after all events are applied, because deltas, pinch and the simulated mouse depend on where
// the fingers ended up. An Ended or Canceled touch keeps its phase but still reports its last
// movement.
void finishTouches(State& s) {
    for (int i = 0; i < s.touchCount; ++i) {
        TouchRecord& t = s.touchRecords[i];
        if (t.touch.phase == TouchPhase::Began) {
            t.touch.deltaPosition = {};
        } else {
            t.touch.deltaPosition = t.touch.position - t.previous;
            if (t.touch.phase == TouchPhase::Stationary && t.touch.deltaPosition != Vector2{})
                t.touch.phase = TouchPhase::Moved;
        }
        s.touchList[i] = t.touch;
    }

    // Two-finger pinch for the zoom axis.
    if (s.touchCount >= 2) {
        const TouchRecord& a = s.touchRecords[0];
        const TouchRecord& b = s.touchRecords[1];
        // A finger that just landed has no earlier distance to compare with. Otherwise pinch is
        // the growth of the gap in pixels: from 100 to 130 apart gives 30, and closing in gives a
        // negative value.
        if (a.touch.phase != TouchPhase::Began && b.touch.phase != TouchPhase::Began) {
            float now = Vector2::distance(a.touch.position, b.touch.position);
            float before = Vector2::distance(a.previous, b.previous);
            s.pinch = now - before;
        }
    }

    // The first touch drives the mouse when simulation is on.
    bool simHeld = false;
    if (s.simulateMouse && s.touchCount > 0) {
        const TouchRecord& t = s.touchRecords[0];
        simHeld = t.touch.phase != TouchPhase::Ended && t.touch.phase != TouchPhase::Canceled;
        // While a touch is in the list it overrides the position from mouse events, but its
        // movement is added to theirs.
        s.mousePosition = t.touch.position;
        s.mouseDelta += t.touch.deltaPosition;
    }
    std::size_t m0 = index(KeyCode::Mouse0);
    // When the first finger lifts, Mouse0 is released in that frame. If a second finger is still
    // down, it moves to slot 0 in the next frame and presses Mouse0 again.
    if (simHeld && !s.simulatedHeld) keyDown(s, m0);
    if (!simHeld && s.simulatedHeld && !s.realMouse[m0]) keyUp(s, m0);
    s.simulatedHeld = simHeld;
}

Pad* padAt(int pad) {
    State& s = state();
    return pad >= 0 && pad < s.padCount ? &s.pads[static_cast<std::size_t>(pad)] : nullptr;
}

}  // namespace

namespace detail {
std::int64_t padDevice(int pad) {
    const Pad* p = padAt(pad);
    return p ? p->device : -1;
}

void queue(const DeviceEvent& e) {
    State& s = state();
    // The size and mouse position are recorded even if the event itself is dropped below, so
    // positions converted from now on use the newest size.
    if (e.kind == EventKind::ScreenSize) {
        s.queuedWidth = std::max(1, static_cast<int>(e.x));
        s.queuedHeight = std::max(1, static_cast<int>(e.y));
    }
    if (e.kind == EventKind::MouseMove) s.queuedMouse = {e.x, e.y};
    if (s.queue.size() >= kQueueCapacity) {
        // Nobody runs the input step: keep the newest state of the mouse at least.
        if (!s.queueFullReported)
            logError("Input events are piling up: is the InputServer part of the world?");
        s.queueFullReported = true;
        return;
    }
    s.queue.push_back(e);
}

void setPadName(std::int64_t device, std::string_view name) {
    State& s = state();
    if (s.pendingPadNames.size() < 16) s.pendingPadNames.emplace_back(device, std::string(name));
}

int queuedScreenWidth() {
    return state().queuedWidth;
}
int queuedScreenHeight() {
    return state().queuedHeight;
}
Vector2 queuedMousePosition() {
    return state().queuedMouse;
}

}  // namespace detail

void beginFrame() {
    State& s = state();
    // The order matters: old edges go first, or they would be mixed with the new ones, and touches
    // are finished last. After the swap, events that arrive while others are applied wait for the
    // next frame, and both vectors keep their capacity.
    startFrame(s);
    std::swap(s.queue, s.applying);
    for (const auto& e : s.applying) apply(s, e);
    s.applying.clear();
    finishTouches(s);
}

// ---- Readers ---------------------------------------------------------------------------

bool held(KeyCode key) {
    // A key tapped within one frame is no longer held when the frame step ends, so pressed counts
    // as well. Whenever pressed is true, held is true too.
    auto k = index(key);
    return k > 0 && k < kKeyCount && (state().held[k] || state().pressed[k]);
}
bool pressed(KeyCode key) {
    auto k = index(key);
    return k > 0 && k < kKeyCount && state().pressed[k];
}
bool released(KeyCode key) {
    auto k = index(key);
    return k > 0 && k < kKeyCount && state().released[k];
}
bool held(std::string_view keyName) {
    return held(parseKeyCode(keyName));
}
bool pressed(std::string_view keyName) {
    return pressed(parseKeyCode(keyName));
}
bool released(std::string_view keyName) {
    return released(parseKeyCode(keyName));
}
bool anyKeyHeld() {
    return state().held.any() || state().pressed.any();
}
bool anyKeyPressed() {
    return state().pressed.any();
}

// Buttons outside 0 to 4 become KeyCode::None, for which the readers answer false.
static KeyCode mouseKey(int button) {
    return button >= 0 && button < 5
               ? static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button)
               : KeyCode::None;
}
bool mouseHeld(int button) {
    return held(mouseKey(button));
}
bool mousePressed(int button) {
    return pressed(mouseKey(button));
}
bool mouseReleased(int button) {
    return released(mouseKey(button));
}
Vector2 mousePosition() {
    return state().mousePosition;
}
Vector2 mouseDelta() {
    return state().mouseDelta;
}
Vector2 scrollDelta() {
    return state().scroll;
}
bool mousePresent() {
    return state().mousePresent;
}

namespace {
struct NamedPadAxis {
    std::string_view name;
    PadAxis axis;
};
constexpr NamedPadAxis kPadAxisNames[] = {
    {"Gamepad Left Stick X", PadAxis::LeftX},
    {"Gamepad Left Stick Y", PadAxis::LeftY},
    {"Gamepad Right Stick X", PadAxis::RightX},
    {"Gamepad Right Stick Y", PadAxis::RightY},
    {"Gamepad Left Trigger", PadAxis::LeftTrigger},
    {"Gamepad Right Trigger", PadAxis::RightTrigger},
};
}  // namespace

// Must accept the same names as axis() below, so a new axis name goes into both or into the shared
// pad table.
bool isAxisName(std::string_view name) {
    if (name == "Mouse X" || name == "Mouse Y" || name == "Mouse ScrollWheel" ||
        name == "Mouse Scroll Wheel")
        return true;
    for (const auto& a : kPadAxisNames)
        if (a.name == name) return true;
    return false;
}

// Pad axes come from pad 0 and read 0 without one. The two scroll names differ: only the one
// spelled with a space adds the pinch. An unknown name is logged once and then reads 0 quietly.
float axis(std::string_view name) {
    State& s = state();
    for (const auto& a : kPadAxisNames)
        if (a.name == name) return padAxis(0, a.axis);
    if (name == "Mouse X") return s.mouseDelta.x * kMouseAxisPerPixel;
    if (name == "Mouse Y") return s.mouseDelta.y * kMouseAxisPerPixel;
    if (name == "Mouse ScrollWheel") return s.scroll.y * kScrollAxisPerNotch;
    if (name == "Mouse Scroll Wheel")
        return s.scroll.y * kScrollAxisPerNotch + s.pinch * kPinchAxisPerPixel;
    if (std::find(s.unknownAxes.begin(), s.unknownAxes.end(), name) == s.unknownAxes.end()) {
        s.unknownAxes.emplace_back(name);
        logError("Input axis \"" + std::string(name) + "\" is not defined; it reads 0");
    }
    return 0;
}

int touchCount() {
    return state().touchCount;
}
// An index out of range gives a default Touch. The reference points into touchList, so its
// contents can change at the next beginFrame.
const Touch& touch(int i) {
    static const Touch none{};
    State& s = state();
    return i >= 0 && i < s.touchCount ? s.touchList[static_cast<std::size_t>(i)] : none;
}
std::span<const Touch> touches() {
    State& s = state();
    return {s.touchList.data(), static_cast<std::size_t>(s.touchCount)};
}
bool touchSupported() {
    return state().touchSupported;
}
bool simulatesMouseWithTouches() {
    return state().simulateMouse;
}
// Takes effect at the next finishTouches. Switching it off while a finger holds the simulated
// button releases Mouse0 there, unless the real button is down.
void setSimulateMouseWithTouches(bool on) {
    state().simulateMouse = on;
}

int padCount() {
    return state().padCount;
}
bool padHeld(int pad, PadButton b) {
    Pad* p = padAt(pad);
    auto i = static_cast<std::size_t>(b);
    return p && i < kPadButtons && (p->held[i] || p->pressed[i]);
}
bool padPressed(int pad, PadButton b) {
    Pad* p = padAt(pad);
    auto i = static_cast<std::size_t>(b);
    return p && i < kPadButtons && p->pressed[i];
}
bool padReleased(int pad, PadButton b) {
    Pad* p = padAt(pad);
    auto i = static_cast<std::size_t>(b);
    return p && i < kPadButtons && p->released[i];
}
float padAxis(int pad, PadAxis a) {
    Pad* p = padAt(pad);
    auto i = static_cast<std::size_t>(a);
    return p && i < kPadAxes ? p->axes[i] : 0.0f;
}
// The view points into the pad's slot, so copy it to keep it beyond the frame; adding or removing
// pads rewrites the slots.
std::string_view padName(int pad) {
    Pad* p = padAt(pad);
    return p ? std::string_view(p->name) : std::string_view{};
}

int screenWidth() {
    return state().width;
}
int screenHeight() {
    return state().height;
}
Vector2 screenSize() {
    return {static_cast<float>(state().width), static_cast<float>(state().height)};
}

CursorLock cursorLock() {
    return state().lock;
}
// Applied at once rather than queued. The mode is stored either way, so cursorLock() answers the
// same with or without a window.
void setCursorLock(CursorLock mode) {
    state().lock = mode;
    detail::applyCursorToWindow(mode, state().cursorVisible);
}
bool cursorVisible() {
    return state().cursorVisible;
}
void setCursorVisible(bool visible) {
    state().cursorVisible = visible;
    detail::applyCursorToWindow(state().lock, visible);
}

bool hasFocus() {
    return state().focus;
}
bool focusChangedThisFrame() {
    return state().focusChanged;
}

// Touches and pads are emptied through their counts, as their slots are filled afresh on reuse.
// The records of errors already logged stay, so the same complaint is not repeated after a reset.
void reset() {
    State& s = state();
    s.queue.clear();
    s.held.reset(), s.pressed.reset(), s.released.reset(), s.realMouse.reset();
    s.mousePosition = s.mouseDelta = s.scroll = s.queuedMouse = {};
    s.mousePresent = false;
    s.touchCount = 0;
    s.touchSupported = false;
    s.simulateMouse = true;
    s.simulatedHeld = false;
    s.pinch = 0;
    s.padCount = 0;
    s.pendingPadNames.clear();
    s.width = s.queuedWidth = 1280, s.height = s.queuedHeight = 720;
    s.lock = CursorLock::Free;
    s.cursorVisible = true;
    s.focus = true;
    s.focusChanged = false;
}

}  // namespace input

void InputServer::beginFrame(World&) {
    input::beginFrame();
}

}  // namespace engine
