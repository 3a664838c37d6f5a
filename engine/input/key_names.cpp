// Key-code names, in the order of the KeyCode enumeration.
#include <array>

#include "platform/data.h"
#include "platform/input.h"
#include "platform/value.h"

namespace engine {
namespace {

// clang-format off
constexpr std::array<std::string_view, static_cast<std::size_t>(KeyCode::Count)> kNames = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4",
    "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Space", "Return", "Escape", "Tab", "Backspace",
    "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "CapsLock",
    "Minus", "Equals", "LeftBracket", "RightBracket", "Backslash", "Semicolon", "Quote",
    "BackQuote", "Comma", "Period", "Slash",
    "Keypad0", "Keypad1", "Keypad2", "Keypad3", "Keypad4",
    "Keypad5", "Keypad6", "Keypad7", "Keypad8", "Keypad9",
    "KeypadEnter", "KeypadPlus", "KeypadMinus",
    "Mouse0", "Mouse1", "Mouse2", "Mouse3", "Mouse4",
    "JoystickButton0", "JoystickButton1", "JoystickButton2", "JoystickButton3",
    "JoystickButton4", "JoystickButton5", "JoystickButton6", "JoystickButton7",
    "JoystickButton8", "JoystickButton9", "JoystickButton10", "JoystickButton11",
    "JoystickButton12", "JoystickButton13", "JoystickButton14",
};
// clang-format on
static_assert(kNames.back() == "JoystickButton14", "one name for every key code, in order");

}  // namespace

bool tryParseKeyCode(std::string_view name, KeyCode& out) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            out = static_cast<KeyCode>(i);
            return true;
        }
    }
    out = KeyCode::None;
    return false;
}

KeyCode parseKeyCode(std::string_view name) {
    KeyCode k;
    tryParseKeyCode(name, k);
    return k;
}

std::string_view keyCodeName(KeyCode key) {
    auto i = static_cast<std::size_t>(key);
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

void FieldTraits<KeyCode, void>::read(KeyCode& out, const DataNode& n, BindContext& ctx) {
    if (!n.isString()) return ctx.fail("expected a key name such as \"R\" or \"Mouse0\"");
    if (!tryParseKeyCode(n.string(), out))
        ctx.fail("unknown key \"" + std::string(n.string()) + "\"");
}

Value FieldTraits<KeyCode, void>::toValue(const KeyCode& k) {
    return Value(keyCodeName(k));
}

bool FieldTraits<KeyCode, void>::fromValue(KeyCode& out, const Value& v) {
    if (const auto* name = v.as<std::string>()) return tryParseKeyCode(*name, out);
    int i;
    if (!v.toInt(i) || i < 0 || i >= static_cast<int>(KeyCode::Count)) return false;
    out = static_cast<KeyCode>(i);
    return true;
}

}  // namespace engine
