// Input devices: keyboard, mouse, touch screen and game controllers, read by key-code
// name or as named axes, plus the screen, the cursor and the window's focus.
//
// Device events arrive at any time during a frame and are applied together at the
// start of the next one (the input step), so every reader in a frame sees the same
// state: a key is "pressed" in the one frame its press was applied, "released" in the
// one frame its release was applied, and "held" from its press to its release (a tap
// that goes down and up between two frames still reads as held for that one frame).
//
// Screen coordinates are pixels with the origin at the lower-left corner, y up. Tests
// and the bot drive everything through ScriptedInput instead of real devices.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

// ---- Key codes ---------------------------------------------------------------------
// Named as scene data and bindings write them: "A", "Alpha1", "LeftShift", "Mouse0".
// clang-format off
enum class KeyCode : std::uint16_t {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    UpArrow, DownArrow, LeftArrow, RightArrow,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Space, Return, Escape, Tab, Backspace,
    Delete, Insert, Home, End, PageUp, PageDown, CapsLock,
    Minus, Equals, LeftBracket, RightBracket, Backslash, Semicolon, Quote, BackQuote,
    Comma, Period, Slash,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadEnter, KeypadPlus, KeypadMinus,
    Mouse0, Mouse1, Mouse2, Mouse3, Mouse4,  // left, right, middle, back, forward
    // Buttons of any game controller, in the common pad order: A, B, X, Y, left and
    // right shoulder, back, start, left and right stick, guide, d-pad up, down, left,
    // right.
    JoystickButton0, JoystickButton1, JoystickButton2, JoystickButton3, JoystickButton4,
    JoystickButton5, JoystickButton6, JoystickButton7, JoystickButton8, JoystickButton9,
    JoystickButton10, JoystickButton11, JoystickButton12, JoystickButton13, JoystickButton14,
    Count
};
// clang-format on

// Case-sensitive. An unknown name gives KeyCode::None and false; "None" gives None and
// true.
bool tryParseKeyCode(std::string_view name, KeyCode& out);
KeyCode parseKeyCode(std::string_view name);  // None when unknown
std::string_view keyCodeName(KeyCode key);    // "" for a value out of range

// Key-code fields in scene data are names: "reloadKey": "R", "fireKey": "Mouse0".
class DataNode;
class BindContext;
class CloneContext;
template <class T, class>
struct FieldTraits;
template <>
struct FieldTraits<KeyCode, void> {
    static constexpr const char* name() { return "key code"; }
    static void read(KeyCode& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const KeyCode& k);
    static bool fromValue(KeyCode& out, const Value& v);
    static void copy(KeyCode& dst, const KeyCode& src, CloneContext&) { dst = src; }
};

// ---- Touches -----------------------------------------------------------------------
enum class TouchPhase : std::uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;       // smallest free number when the finger went down
    Vector2 position;       // pixels, origin lower-left
    Vector2 deltaPosition;  // movement since the previous frame, pixels
    TouchPhase phase = TouchPhase::Began;
    bool operator==(const Touch&) const = default;
};

// ---- Game controllers ----------------------------------------------------------------
// Read through SDL's controller mapping, so every known pad has the same layout.
// clang-format off
enum class PadButton : std::uint8_t {
    A, B, X, Y, LeftShoulder, RightShoulder, Back, Start, LeftStick, RightStick, Guide,
    DPadUp, DPadDown, DPadLeft, DPadRight, Count
};
enum class PadAxis : std::uint8_t {
    LeftX, LeftY, RightX, RightY,  // -1 .. 1, y up
    LeftTrigger, RightTrigger,     // 0 .. 1
    Count
};
// clang-format on

// ---- Cursor --------------------------------------------------------------------------
enum class CursorLock : std::uint8_t {
    Free = 0,      // moves freely
    Locked = 1,    // held at the window's centre; only movement is reported
    Confined = 2,  // kept inside the window
};

// ---- Reading input -------------------------------------------------------------------
namespace input {

// Keys and mouse buttons (Mouse0 .. Mouse4).
bool held(KeyCode key);
bool pressed(KeyCode key);            // went down this frame
bool released(KeyCode key);           // went up this frame
bool held(std::string_view keyName);  // unknown names read as not held
bool pressed(std::string_view keyName);
bool released(std::string_view keyName);
bool anyKeyHeld();
bool anyKeyPressed();

// Mouse. Buttons: 0 left, 1 right, 2 middle.
bool mouseHeld(int button);
bool mousePressed(int button);
bool mouseReleased(int button);
Vector2 mousePosition();  // pixels, origin lower-left
Vector2 mouseDelta();     // pixels moved this frame (also while the cursor is locked)
Vector2 scrollDelta();    // wheel notches this frame, y up = away from the user
bool mousePresent();      // a real mouse has reported since the start

// Named axes, the values of one frame:
//   "Mouse X", "Mouse Y"     mouse movement, 0.1 per pixel (y up)
//   "Mouse ScrollWheel"      wheel, 0.1 per notch
//   "Mouse Scroll Wheel"     the wheel as above plus two-finger pinch (spreading the
//                            fingers reads as scrolling up), for touch screens
//   "Gamepad Left Stick X", "Gamepad Left Stick Y", "Gamepad Right Stick X",
//   "Gamepad Right Stick Y"  the first controller's sticks, -1 .. 1, y up
//   "Gamepad Left Trigger", "Gamepad Right Trigger"   its triggers, 0 .. 1
// Any other name reads 0 and logs one error per name.
float axis(std::string_view name);
bool isAxisName(std::string_view name);  // one of the names above
constexpr float kMouseAxisPerPixel = 0.1f;
constexpr float kScrollAxisPerNotch = 0.1f;
constexpr float kPinchAxisPerPixel = 0.01f;

// Touches, in the order the fingers went down. A finger that lifted is listed once
// more with the phase Ended (or Canceled), then dropped.
int touchCount();
const Touch& touch(int index);  // index in [0, touchCount())
std::span<const Touch> touches();
bool touchSupported();  // a touch device has reported since the start

// Mouse simulated from touches: while on (the default), the first touch also moves the
// mouse and holds button 0. Real mouse events that the system made up from touches are
// always ignored.
bool simulatesMouseWithTouches();
void setSimulateMouseWithTouches(bool on);

// Game controllers: index 0 is the first one connected that is still connected.
int padCount();
bool padHeld(int pad, PadButton button);
bool padPressed(int pad, PadButton button);
bool padReleased(int pad, PadButton button);
float padAxis(int pad, PadAxis axis);
std::string_view padName(int pad);
// Rumble: strength 0 .. 1 for the given time; false when the pad cannot rumble.
bool rumblePad(int pad, float strength, int milliseconds);
void stopRumble(int pad);

// Screen: the window's size in pixels (the last size reported; 1280 x 720 headless).
int screenWidth();
int screenHeight();
Vector2 screenSize();

// Cursor. With a window, changes apply at once; headless they are only stored.
CursorLock cursorLock();
void setCursorLock(CursorLock mode);
bool cursorVisible();
void setCursorVisible(bool visible);

// Focus: when the window loses focus every key and button is released and every touch
// canceled.
bool hasFocus();
bool focusChangedThisFrame();

// Drops all state and queued events (tests, scene reloads of the bot).
void reset();

}  // namespace input

// ---- The input step ------------------------------------------------------------------
// The world system that applies the queued device events at the start of each frame.
// The game adds it once: `world.system<InputServer>()`; ScriptedInput adds it too.
class InputServer : public WorldSystem {
public:
    int order() const override { return -1000; }  // before every other system
    void beginFrame(World& world) override;
};

// ---- Scripted input ------------------------------------------------------------------
// Queues device events as if they came from the devices; they apply at the start of the
// next frame like real ones. Any number may exist; they share the one input state.
class ScriptedInput {
public:
    explicit ScriptedInput(World& world);  // makes sure the world has an InputServer

    void press(KeyCode key);  // keys and mouse buttons (Mouse0 ..)
    void release(KeyCode key);
    void tap(KeyCode key);  // press and release before the next frame

    void moveMouseTo(Vector2 position);  // pixels, origin lower-left
    void moveMouseBy(Vector2 delta);     // also while the cursor is locked
    void pressMouse(int button);
    void releaseMouse(int button);
    void scroll(float notches);  // positive: away from the user

    // Touches by a caller-chosen finger key; positions in pixels.
    void touchDown(int finger, Vector2 position);
    void touchMove(int finger, Vector2 position);
    void touchUp(int finger);
    void touchCancelAll();

    // Game controllers by slot: connect before use.
    void connectPad(int slot, std::string name = "Scripted pad");
    void disconnectPad(int slot);
    void pressPad(int slot, PadButton button);
    void releasePad(int slot, PadButton button);
    void movePadAxis(int slot, PadAxis axis, float value);

    void setScreenSize(int width, int height);
    void loseFocus();
    void gainFocus();
};

}  // namespace engine
