// Desktop stand-in for the Android runtime: hands out handles and records every call.
#include <algorithm>
#include <mutex>

#include "platform/android.h"
#include "platform/input.h"

namespace engine::android {
namespace {

struct Recorder {
    // Guards both `calls` and `nextId`.
    std::mutex mutex;
    std::vector<RecordedCall> calls;
    // `clearRecordedCalls` leaves this counter alone, so a handle is not given out twice after a
    // clear.
    std::uint32_t nextId = 1;
};

Recorder& recorder() {
    // Built on first use, which the language makes thread-safe.
    static Recorder r;
    return r;
}

JavaObject record(JavaObject target, const std::string& method, std::vector<JavaArgument> args,
                  bool returnsObject) {
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.calls.push_back({target, method, std::move(args)});
    // The id is taken under the same lock as the entry, so two threads cannot receive the same
    // handle.
    return returnsObject ? JavaObject{r.nextId++} : JavaObject{};
}

}  // namespace

JavaObject findClass(const std::string& name) {
    return record({}, "findClass", {name}, true);
}

JavaObject staticObjectField(JavaObject cls, const std::string& field) {
    // A null handle passes through a chain of calls as null and leaves no record.
    if (!cls) return {};
    return record(cls, "getStatic", {field}, true);
}

JavaObject callObject(JavaObject target, const std::string& method,
                      const std::vector<JavaArgument>& args) {
    if (!target) return {};
    return record(target, method, args, true);
}

namespace {

// On the desktop a vibration becomes rumble of the first game controller, if any.
void rumbleFor(const std::string& method, const std::vector<JavaArgument>& args) {
    if (method == "cancel") return input::stopRumble(0);
    if (method != "vibrate" || args.empty()) return;
    std::int64_t ms = 0;
    if (auto* once = std::get_if<std::int64_t>(&args[0])) {
        ms = *once;
    } else if (auto* pattern = std::get_if<std::vector<std::int64_t>>(&args[0])) {
        // Odd entries are the vibrating parts and even ones the pauses: {0, 100, 50, 200} adds up
        // to 300 ms.
        for (std::size_t i = 1; i < pattern->size(); i += 2) ms += (*pattern)[i];  // the "on" parts
    }
    // The cap is applied in 64 bits, before the value is narrowed to int.
    if (ms > 0) input::rumblePad(0, 1.0f, static_cast<int>(std::min<std::int64_t>(ms, 60000)));
}

}  // namespace

void call(JavaObject target, const std::string& method, const std::vector<JavaArgument>& args) {
    if (!target) return;
    // `record` has released its lock by the time the rumble starts.
    record(target, method, args, false);
    rumbleFor(method, args);
}

std::vector<RecordedCall> recordedCalls() {
    std::lock_guard lock(recorder().mutex);
    // The copy is made while the lock is held, so the caller can read it freely afterwards.
    return recorder().calls;
}

void clearRecordedCalls() {
    std::lock_guard lock(recorder().mutex);
    recorder().calls.clear();
}

}  // namespace engine::android
