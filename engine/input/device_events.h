// Engine-internal: the device events that the SDL pump and ScriptedInput queue, and
// that the input step applies at the start of each frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/input.h"

namespace engine::input::detail {

enum class EventKind : std::uint8_t {
    KeyDown,  // code: KeyCode (mouse buttons too)
    KeyUp,
    MouseMove,   // x, y: absolute position (lower-left origin); dx, dy: movement
    MouseWheel,  // y: notches
    MouseUsed,   // a real mouse reported (marks it present)
    TouchDown,   // device: finger key; x, y: position
    TouchMove,
    TouchUp,
    TouchCancelAll,
    PadAdded,  // device: controller id; name set with setPadName
    PadRemoved,
    PadButtonDown,  // code: PadButton
    PadButtonUp,
    PadAxisMove,  // code: PadAxis; x: value
    ScreenSize,   // x, y: width and height
    FocusLost,
    FocusGained,
};

struct DeviceEvent {
    EventKind kind;
    int code = 0;
    std::int64_t device = 0;
    float x = 0, y = 0, dx = 0, dy = 0;
};

void queue(const DeviceEvent& e);
// The same for an event of a kind with its code, device and position.
inline void queueKind(EventKind kind, int code = 0, std::int64_t device = 0, float x = 0,
                      float y = 0) {
    DeviceEvent e{kind};
    e.code = code;
    e.device = device;
    e.x = x;
    e.y = y;
    queue(e);
}
void setPadName(std::int64_t device, std::string_view name);  // before PadAdded applies
int queuedScreenWidth();   // the size as of the queued events, for converting
int queuedScreenHeight();  // positions before they apply
Vector2 queuedMousePosition();
// Applies the cursor mode to the window when there is one (SDL video is running).
void applyCursorToWindow(CursorLock lock, bool visible);
std::int64_t padDevice(int pad);  // SDL instance id of the connected pad `pad`, or -1

}  // namespace engine::input::detail

namespace engine::input {
// Applies the queued events: the InputServer calls it at the start of each frame.
void beginFrame();

}  // namespace engine::input
