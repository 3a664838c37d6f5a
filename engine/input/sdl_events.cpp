// SDL events to device events. Keys are read by physical position (scancodes), so the
// usual bindings sit in the same place on every keyboard layout.
#include <SDL.h>
#include <algorithm>

#include <cmath>

#include "engine/input/device_events.h"
#include "engine/input/sdl_events.h"
#include "platform/input.h"

namespace engine::input {
namespace {

using detail::DeviceEvent;
using detail::EventKind;
using detail::queueKind;

// Runs that are consecutive in both enums are mapped by offset, the rest one by one.
// SDL_SCANCODE_C lies 2 past A and becomes KeyCode::A + 2, so the KeyCode letters, digits, F keys
// and keypad digits must stay consecutive.
KeyCode fromScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (sc - SDL_SCANCODE_A));
    // SDL orders the digit row 1 to 9 and then 0, so this range stops at 9 and the switch handles
    // 0. The keypad digits are split the same way.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Keypad1) + (sc - SDL_SCANCODE_KP_1));
    switch (sc) {
        case SDL_SCANCODE_0:
            return KeyCode::Alpha0;
        case SDL_SCANCODE_KP_0:
            return KeyCode::Keypad0;
        case SDL_SCANCODE_UP:
            return KeyCode::UpArrow;
        case SDL_SCANCODE_DOWN:
            return KeyCode::DownArrow;
        case SDL_SCANCODE_LEFT:
            return KeyCode::LeftArrow;
        case SDL_SCANCODE_RIGHT:
            return KeyCode::RightArrow;
        case SDL_SCANCODE_LSHIFT:
            return KeyCode::LeftShift;
        case SDL_SCANCODE_RSHIFT:
            return KeyCode::RightShift;
        case SDL_SCANCODE_LCTRL:
            return KeyCode::LeftControl;
        case SDL_SCANCODE_RCTRL:
            return KeyCode::RightControl;
        case SDL_SCANCODE_LALT:
            return KeyCode::LeftAlt;
        case SDL_SCANCODE_RALT:
            return KeyCode::RightAlt;
        case SDL_SCANCODE_SPACE:
            return KeyCode::Space;
        case SDL_SCANCODE_RETURN:
            return KeyCode::Return;
        case SDL_SCANCODE_ESCAPE:
            return KeyCode::Escape;
        case SDL_SCANCODE_TAB:
            return KeyCode::Tab;
        case SDL_SCANCODE_BACKSPACE:
            return KeyCode::Backspace;
        case SDL_SCANCODE_DELETE:
            return KeyCode::Delete;
        case SDL_SCANCODE_INSERT:
            return KeyCode::Insert;
        case SDL_SCANCODE_HOME:
            return KeyCode::Home;
        case SDL_SCANCODE_END:
            return KeyCode::End;
        case SDL_SCANCODE_PAGEUP:
            return KeyCode::PageUp;
        case SDL_SCANCODE_PAGEDOWN:
            return KeyCode::PageDown;
        case SDL_SCANCODE_CAPSLOCK:
            return KeyCode::CapsLock;
        case SDL_SCANCODE_MINUS:
            return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS:
            return KeyCode::Equals;
        case SDL_SCANCODE_LEFTBRACKET:
            return KeyCode::LeftBracket;
        case SDL_SCANCODE_RIGHTBRACKET:
            return KeyCode::RightBracket;
        case SDL_SCANCODE_BACKSLASH:
            return KeyCode::Backslash;
        case SDL_SCANCODE_SEMICOLON:
            return KeyCode::Semicolon;
        case SDL_SCANCODE_APOSTROPHE:
            return KeyCode::Quote;
        case SDL_SCANCODE_GRAVE:
            return KeyCode::BackQuote;
        case SDL_SCANCODE_COMMA:
            return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD:
            return KeyCode::Period;
        case SDL_SCANCODE_SLASH:
            return KeyCode::Slash;
        case SDL_SCANCODE_KP_ENTER:
            return KeyCode::KeypadEnter;
        case SDL_SCANCODE_KP_PLUS:
            return KeyCode::KeypadPlus;
        case SDL_SCANCODE_KP_MINUS:
            return KeyCode::KeypadMinus;
        default:
            // handleEvent drops a key that comes back as None, so a scancode without a case here
            // never reaches the queue.
            return KeyCode::None;
    }
}

// SDL numbers the middle button before the right one, while here right is Mouse1 and middle is
// Mouse2, so an offset would swap them. The 0 for an unknown button is what handleEvent tests for,
// which needs every mouse KeyCode to be nonzero.
int fromMouseButton(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return static_cast<int>(KeyCode::Mouse0);
        case SDL_BUTTON_RIGHT:
            return static_cast<int>(KeyCode::Mouse1);
        case SDL_BUTTON_MIDDLE:
            return static_cast<int>(KeyCode::Mouse2);
        case SDL_BUTTON_X1:
            return static_cast<int>(KeyCode::Mouse3);
        case SDL_BUTTON_X2:
            return static_cast<int>(KeyCode::Mouse4);
        default:
            return 0;
    }
}

// Unknown buttons give -1 rather than 0, so a PadButton whose value is 0 still gets through
// handleEvent's test for b < 0.
int fromPadButton(Uint8 b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            return static_cast<int>(PadButton::A);
        case SDL_CONTROLLER_BUTTON_B:
            return static_cast<int>(PadButton::B);
        case SDL_CONTROLLER_BUTTON_X:
            return static_cast<int>(PadButton::X);
        case SDL_CONTROLLER_BUTTON_Y:
            return static_cast<int>(PadButton::Y);
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return static_cast<int>(PadButton::LeftShoulder);
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return static_cast<int>(PadButton::RightShoulder);
        case SDL_CONTROLLER_BUTTON_BACK:
            return static_cast<int>(PadButton::Back);
        case SDL_CONTROLLER_BUTTON_START:
            return static_cast<int>(PadButton::Start);
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return static_cast<int>(PadButton::LeftStick);
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return static_cast<int>(PadButton::RightStick);
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return static_cast<int>(PadButton::Guide);
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return static_cast<int>(PadButton::DPadUp);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return static_cast<int>(PadButton::DPadDown);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return static_cast<int>(PadButton::DPadLeft);
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return static_cast<int>(PadButton::DPadRight);
        default:
            return -1;
    }
}


// Folds the touch device and the finger into one key, so the same finger number on two devices
// gives different keys: finger 2 is 1000005 on device 1 and 2000008 on device 2. Down, move and up
// of one finger all compute the same key, which ties them together.
std::int64_t fingerKey(SDL_TouchID touch, SDL_FingerID finger) {
    return static_cast<std::int64_t>(touch) * 1000003 + static_cast<std::int64_t>(finger);
}

// Takes a device index, which is valid only for opening; what gets queued is the instance id. The
// opened handle is not stored, because the other functions look it up again from that id.
void addController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) return;
    // Device indices shift as pads come and go, while the instance id stays with a pad as long as
    // it is connected. Later button, axis and removal events carry this id.
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    const char* name = SDL_GameControllerName(pad);
    // SDL may return a null name, hence the fallback. The name is stored before PadAdded is queued
    // so that it is there when the event is applied.
    detail::setPadName(id, name ? name : "Controller");
    queueKind(EventKind::PadAdded, 0, id);
}

// Set by openControllers and read by handleEvent, so the scan for pads runs once on its own.
bool controllersOpened = false;

}  // namespace

// Turns the pad number into SDL's instance id and the id into the open controller. The result is
// false when there is no such pad, the duration is not positive or SDL refuses the rumble.
bool rumblePad(int pad, float strength, int milliseconds) {
    std::int64_t device = detail::padDevice(pad);
    if (device < 0 || milliseconds <= 0) return false;
    SDL_GameController* c = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(device));
    if (!c) return false;
    // Scales 0..1 to SDL's 16-bit range after clamping, since a strength above 1 would not fit a
    // Uint16. A strength of 0.5 gives 32767, used for both motors.
    auto level = static_cast<Uint16>(std::clamp(strength, 0.0f, 1.0f) * 0xffff);
    return SDL_GameControllerRumble(c, level, level, static_cast<Uint32>(milliseconds)) == 0;
}

void stopRumble(int pad) {
    std::int64_t device = detail::padDevice(pad);
    if (device < 0) return;
    if (SDL_GameController* c =
            SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(device)))
        SDL_GameControllerRumble(c, 0, 0, 0);
}

void openControllers() {
    // Set before the subsystem is started, so a failed start is not tried again by handleEvent on
    // every event that follows. A direct call still tries again.
    controllersOpened = true;
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 &&
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return;
    // Devices present at start also arrive as SDL_CONTROLLERDEVICEADDED once the
    // subsystem runs; PadAdded ignores a second report of the same controller.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) addController(i);
}

// Translates one SDL event into zero or more queued device events. Positions are flipped from
// SDL's downward y to an upward y, and events without a counterpart are dropped.
void handleEvent(const void* sdlEvent) {
    if (!sdlEvent) return;
    if (!controllersOpened) openControllers();
    const SDL_Event& ev = *static_cast<const SDL_Event*>(sdlEvent);
    // The queued height already reflects a resize that waits in the queue, so positions that
    // follow the resize are flipped against the new size.
    const float height = static_cast<float>(detail::queuedScreenHeight());
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The system's auto-repeat sends further key-downs while a key is held; only the first
            // one is a press.
            if (ev.key.repeat) break;
            KeyCode k = fromScancode(ev.key.keysym.scancode);
            if (k == KeyCode::None) break;
            queueKind(ev.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp,
                      static_cast<int>(k));
            break;
        }
        case SDL_MOUSEMOTION: {
            if (ev.motion.which == SDL_TOUCH_MOUSEID) break;  // we simulate from touches
            DeviceEvent e{EventKind::MouseMove};
            e.x = static_cast<float>(ev.motion.x);
            // With a height of 720, SDL's y of 20 becomes 700. The relative y below changes sign
            // for the same reason.
            e.y = height - static_cast<float>(ev.motion.y);
            e.dx = static_cast<float>(ev.motion.xrel);
            e.dy = -static_cast<float>(ev.motion.yrel);
            queueKind(EventKind::MouseUsed);
            detail::queue(e);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL also makes mouse events out of touches; the fingers arrive on their own, so
            // taking these too would count them twice.
            if (ev.button.which == SDL_TOUCH_MOUSEID) break;
            int code = fromMouseButton(ev.button.button);
            if (!code) break;
            DeviceEvent move{EventKind::MouseMove};
            // A button event carries its own position. If that differs from the last queued one, a
            // move goes first so that the click lands where it happened. With the mouse at (100,
            // 200) and a height of 720, a click at SDL's (110, 500) means (110, 220) and queues a
            // move of (10, 20).
            Vector2 before = detail::queuedMousePosition();
            move.x = static_cast<float>(ev.button.x);
            move.y = height - static_cast<float>(ev.button.y);
            move.dx = move.x - before.x;
            move.dy = move.y - before.y;
            if (move.dx != 0 || move.dy != 0) detail::queue(move);
            queueKind(EventKind::MouseUsed);
            queueKind(ev.type == SDL_MOUSEBUTTONDOWN ? EventKind::KeyDown : EventKind::KeyUp, code);
            break;
        }
        case SDL_MOUSEWHEEL: {
            if (ev.wheel.which == SDL_TOUCH_MOUSEID) break;
            // With a flipped direction SDL reports both wheel values with opposite sign;
            // multiplying by -1 turns them back.
            float dir = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            queueKind(EventKind::MouseWheel, 0, 0, dir * ev.wheel.preciseX,
                      dir * ev.wheel.preciseY);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // The reverse case of the mouse check above: touches that SDL makes out of mouse input
            // are skipped, since the mouse events already arrive.
            if (ev.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
            float w = static_cast<float>(detail::queuedScreenWidth());
            // SDL gives finger positions as fractions of the window. In a 1280 by 720 window,
            // (0.25, 0.25) becomes x 320 and y 540.
            float x = ev.tfinger.x * w;
            float y = height - ev.tfinger.y * height;
            EventKind kind = ev.type == SDL_FINGERDOWN ? EventKind::TouchDown
                             : ev.type == SDL_FINGERUP ? EventKind::TouchUp
                                                       : EventKind::TouchMove;
            queueKind(kind, 0, fingerKey(ev.tfinger.touchId, ev.tfinger.fingerId), x, y);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // For this event alone among the controller events, which holds a device index, as
            // addController expects; the others hold the instance id.
            addController(ev.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED: {
            queueKind(EventKind::PadRemoved, 0, ev.cdevice.which);
            // Gives back the handle opened by addController. The lookup finds nothing for a pad
            // that was never opened, so the result is checked.
            if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(ev.cdevice.which))
                SDL_GameControllerClose(pad);
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            int b = fromPadButton(ev.cbutton.button);
            if (b < 0) break;
            queueKind(ev.type == SDL_CONTROLLERBUTTONDOWN ? EventKind::PadButtonDown
                                                          : EventKind::PadButtonUp,
                      b, ev.cbutton.which);
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            // The 16-bit range reaches one further on the negative side, so each side has its own
            // divisor: 32767 gives exactly 1 and -32768 exactly -1.
            float v = ev.caxis.value >= 0 ? ev.caxis.value / 32767.0f : ev.caxis.value / 32768.0f;
            int a = -1;
            switch (ev.caxis.axis) {
                case SDL_CONTROLLER_AXIS_LEFTX:
                    a = static_cast<int>(PadAxis::LeftX);
                    break;
                case SDL_CONTROLLER_AXIS_LEFTY:
                    // SDL counts stick movement downwards as positive. Negated, a stick pushed
                    // fully up (-32768) gives 1.
                    a = static_cast<int>(PadAxis::LeftY), v = -v;
                    break;
                case SDL_CONTROLLER_AXIS_RIGHTX:
                    a = static_cast<int>(PadAxis::RightX);
                    break;
                case SDL_CONTROLLER_AXIS_RIGHTY:
                    a = static_cast<int>(PadAxis::RightY), v = -v;
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                    a = static_cast<int>(PadAxis::LeftTrigger);
                    break;
                case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                    a = static_cast<int>(PadAxis::RightTrigger);
                    break;
                default:
                    break;
            }
            // An axis without a case above leaves a at -1 and queues nothing.
            if (a >= 0) queueKind(EventKind::PadAxisMove, a, ev.caxis.which, v);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    // SDL can send both events for one resize, in which case the same size is
                    // queued twice.
                    queueKind(EventKind::ScreenSize, 0, 0, static_cast<float>(ev.window.data1),
                              static_cast<float>(ev.window.data2));
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                    // Showing a window need not come with a size event, so the size is asked for
                    // here. The lookup is null if the window has gone by the time the event is
                    // handled.
                    if (SDL_Window* w = SDL_GetWindowFromID(ev.window.windowID)) {
                        int ww = 0, wh = 0;
                        SDL_GetWindowSize(w, &ww, &wh);
                        queueKind(EventKind::ScreenSize, 0, 0, static_cast<float>(ww),
                                  static_cast<float>(wh));
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    queueKind(EventKind::FocusLost);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    queueKind(EventKind::FocusGained);
                    // The system may have freed the cursor meanwhile.
                    detail::applyCursorToWindow(cursorLock(), cursorVisible());
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

namespace detail {

// Puts the cursor state on SDL: Locked uses relative mouse mode, Confined grabs the window, and
// other values clear both. handleEvent calls it again when focus returns.
void applyCursorToWindow(CursorLock lock, bool visible) {
    // Without SDL's video subsystem there is no window or cursor to change, as in a run without a
    // display.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    // If this thread has no current GL window, the focused one is used. With neither, the grab is
    // skipped, while relative mode and cursor visibility are not tied to a window argument and are
    // still set.
    if (!window) window = SDL_GetKeyboardFocus();
    SDL_SetRelativeMouseMode(lock == CursorLock::Locked ? SDL_TRUE : SDL_FALSE);
    if (window) SDL_SetWindowGrab(window, lock == CursorLock::Confined ? SDL_TRUE : SDL_FALSE);
    // Locked hides the cursor even when visible is true.
    SDL_ShowCursor(visible && lock != CursorLock::Locked ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace detail
}  // namespace engine::input
