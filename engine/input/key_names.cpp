// Key-code names, in the order of the KeyCode enumeration.
#include <algorithm>
#include <array>
#include <cstdint>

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

// The key codes in the order of their names: input read by name every frame (the kit's
// buttons) finds its key in a few steps instead of a walk through every name.
const std::array<std::uint16_t, kNames.size()>& codesByName() {
    // Built once, on the first call, by sorting the codes 0, 1, 2 and so on by the name each one
    // stands for. The names themselves stay in enumeration order, which keyCodeName relies on.
    static const auto codes = [] {
        std::array<std::uint16_t, kNames.size()> c{};
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint16_t>(i);
        std::sort(c.begin(), c.end(), [](std::uint16_t a, std::uint16_t b) {
            // Plain character order, so "F10" comes before "F2". The lookup below must compare in
            // the same way. Equal names are ordered by code, so the lowest code wins.
            return kNames[a] < kNames[b] || (kNames[a] == kNames[b] && a < b);
        });
        return c;
    }();
    return codes;
}

}  // namespace

// The match is exact and case matters. A binary search needs about seven comparisons for the 115
// names. On failure out is set to None, so it is written either way.
bool tryParseKeyCode(std::string_view name, KeyCode& out) {
    const auto& codes = codesByName();
    // The first of equal names, as a walk in code order would find.
    auto it = std::lower_bound(codes.begin(), codes.end(), name,
                               [](std::uint16_t c, std::string_view n) { return kNames[c] < n; });
    // lower_bound gives the first name not less than the one sought, which need not be equal: "Ab"
    // lands on "Alpha0" and is refused. A lowercase "a" sorts after every name and lands on the
    // end, which must not be dereferenced.
    if (it != codes.end() && kNames[*it] == name) {
        out = static_cast<KeyCode>(*it);
        return true;
    }
    out = KeyCode::None;
    return false;
}

// An unknown name gives None, which the input readers treat as a key that is never down. Use
// tryParseKeyCode to tell a misspelling from the valid name "None".
KeyCode parseKeyCode(std::string_view name) {
    KeyCode k;
    tryParseKeyCode(name, k);
    return k;
}

// A code outside the enumeration gives an empty view. The names are string literals, so the view
// stays valid for the life of the program.
std::string_view keyCodeName(KeyCode key) {
    auto i = static_cast<std::size_t>(key);
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

// Data must give the key by name; numbers are refused here, unlike in fromValue. A node that is
// not a string leaves out untouched, while an unknown name sets it to None as well as failing.
void FieldTraits<KeyCode, void>::read(KeyCode& out, const DataNode& n, BindContext& ctx) {
    if (!n.isString()) return ctx.fail("expected a key name such as \"R\" or \"Mouse0\"");
    if (!tryParseKeyCode(n.string(), out))
        ctx.fail("unknown key \"" + std::string(n.string()) + "\"");
}

Value FieldTraits<KeyCode, void>::toValue(const KeyCode& k) {
    return Value(keyCodeName(k));
}

// A string is decided by its name alone. Anything else must convert to an integer from 0 to Count
// - 1; checking the range before the cast keeps out codes that have no name.
bool FieldTraits<KeyCode, void>::fromValue(KeyCode& out, const Value& v) {
    if (const auto* name = v.as<std::string>()) return tryParseKeyCode(*name, out);
    int i;
    if (!v.toInt(i) || i < 0 || i >= static_cast<int>(KeyCode::Count)) return false;
    out = static_cast<KeyCode>(i);
    return true;
}

}  // namespace engine
