// Android bridge: classes and objects of the Android runtime, their static fields and
// method calls. On the desktop nothing runs: every call is recorded instead, so tests
// and tools can see what the game asked of the device.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace engine::android {

// ---- Objects -------------------------------------------------------------------------
// A handle to a class or an object of the runtime; 0 is none.
struct JavaObject {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// Argument kinds the game passes: strings, 64- and 32-bit integers, arrays of 64-bit.
using JavaArgument =
    std::variant<std::string, std::int64_t, std::int32_t, std::vector<std::int64_t>>;

// ---- Calls ---------------------------------------------------------------------------
JavaObject findClass(const std::string& name);  // "com.engine.player.Player"
JavaObject staticObjectField(JavaObject cls, const std::string& field);  // "currentActivity"
JavaObject callObject(JavaObject target, const std::string& method,      // returns an object
                      const std::vector<JavaArgument>& args = {});
void call(JavaObject target, const std::string& method,  // returns nothing
          const std::vector<JavaArgument>& args = {});

// The engine's own player class, whose static "currentActivity" is the app.
inline constexpr const char* kPlayerClass = "com.engine.player.Player";

// ---- Recorded calls (desktop) ----------------------------------------------------------
struct RecordedCall {
    JavaObject target;
    std::string method;  // "getSystemService", "vibrate", "cancel", ...
    std::vector<JavaArgument> args;
};
std::vector<RecordedCall> recordedCalls();  // every call and field read since the last clear
void clearRecordedCalls();

}  // namespace engine::android
