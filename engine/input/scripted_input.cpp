// Scripted input: the same events the SDL pump queues, made up by tests and the bot.
#include "engine/input/device_events.h"
#include "platform/input.h"

namespace engine {
namespace {

using input::detail::DeviceEvent;
using input::detail::EventKind;
using input::detail::queue;
using input::detail::queueKind;

// Keys of scripted fingers and pads, far from the ones SDL hands out.
constexpr std::int64_t kScriptedFinger = std::int64_t(1) << 48;
// SDL_JoystickID is 32 bits wide, so a key with bit 40 set can't equal a pad key from SDL. The
// slot is added on top: slot 2 becomes (1 << 40) + 2.
constexpr std::int64_t kScriptedPad = std::int64_t(1) << 40;


int mouseCode(int button) {
    // Button 0 gives Mouse0 and button 4 gives Mouse4. The range is not checked here, so callers
    // keep to 0..4.
    return static_cast<int>(KeyCode::Mouse0) + button;
}

}  // namespace

ScriptedInput::ScriptedInput(World& world) {
    world.system<InputServer>();
}

void ScriptedInput::press(KeyCode key) {
    // Mouse buttons travel as key codes, so this range test adds the MouseUsed that the SDL path
    // also queues with a button.
    if (key >= KeyCode::Mouse0 && key <= KeyCode::Mouse4) queueKind(EventKind::MouseUsed);
    queueKind(EventKind::KeyDown, static_cast<int>(key));
}
void ScriptedInput::release(KeyCode key) {
    queueKind(EventKind::KeyUp, static_cast<int>(key));
}
void ScriptedInput::tap(KeyCode key) {
    press(key);
    release(key);
}

void ScriptedInput::moveMouseTo(Vector2 p) {
    // The delta counts from where the already queued events leave the mouse, so several moves in
    // one frame add up. Going from (100, 50) to (130, 40) gives dx 30 and dy -10.
    Vector2 from = input::detail::queuedMousePosition();
    DeviceEvent e{EventKind::MouseMove};
    e.x = p.x, e.y = p.y, e.dx = p.x - from.x, e.dy = p.y - from.y;
    queueKind(EventKind::MouseUsed);
    queue(e);
}
void ScriptedInput::moveMouseBy(Vector2 d) {
    Vector2 from = input::detail::queuedMousePosition();
    DeviceEvent e{EventKind::MouseMove};
    e.x = from.x + d.x, e.y = from.y + d.y, e.dx = d.x, e.dy = d.y;
    queueKind(EventKind::MouseUsed);
    queue(e);
}
void ScriptedInput::pressMouse(int button) {
    press(static_cast<KeyCode>(mouseCode(button)));
}
void ScriptedInput::releaseMouse(int button) {
    release(static_cast<KeyCode>(mouseCode(button)));
}
void ScriptedInput::scroll(float notches) {
    // The notches go into y, where the SDL path puts vertical wheel movement; x stays 0.
    queueKind(EventKind::MouseWheel, 0, 0, 0, notches);
}

void ScriptedInput::touchDown(int finger, Vector2 p) {
    queueKind(EventKind::TouchDown, 0, kScriptedFinger + finger, p.x, p.y);
}
void ScriptedInput::touchMove(int finger, Vector2 p) {
    queueKind(EventKind::TouchMove, 0, kScriptedFinger + finger, p.x, p.y);
}
void ScriptedInput::touchUp(int finger) {
    // No position is passed, unlike an SDL finger-up, so x and y take queueKind's defaults.
    queueKind(EventKind::TouchUp, 0, kScriptedFinger + finger);
}
void ScriptedInput::touchCancelAll() {
    queueKind(EventKind::TouchCancelAll);
}

void ScriptedInput::connectPad(int slot, std::string name) {
    // The name is stored before PadAdded is queued, the same order addController keeps.
    input::detail::setPadName(kScriptedPad + slot, name);
    queueKind(EventKind::PadAdded, 0, kScriptedPad + slot);
}
void ScriptedInput::disconnectPad(int slot) {
    queueKind(EventKind::PadRemoved, 0, kScriptedPad + slot);
}
void ScriptedInput::pressPad(int slot, PadButton b) {
    queueKind(EventKind::PadButtonDown, static_cast<int>(b), kScriptedPad + slot);
}
void ScriptedInput::releasePad(int slot, PadButton b) {
    queueKind(EventKind::PadButtonUp, static_cast<int>(b), kScriptedPad + slot);
}
void ScriptedInput::movePadAxis(int slot, PadAxis a, float value) {
    // The value goes through as given. The SDL path negates its Y axes, so a script must already
    // use positive for up.
    queueKind(EventKind::PadAxisMove, static_cast<int>(a), kScriptedPad + slot, value);
}

void ScriptedInput::setScreenSize(int width, int height) {
    queueKind(EventKind::ScreenSize, 0, 0, static_cast<float>(width), static_cast<float>(height));
}
void ScriptedInput::loseFocus() {
    queueKind(EventKind::FocusLost);
}
void ScriptedInput::gainFocus() {
    queueKind(EventKind::FocusGained);
}

}  // namespace engine
