// Desktop stand-in for the Android runtime: hands out handles and records every call.
#include <mutex>

#include "platform/android.h"

namespace engine::android {
namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<RecordedCall> calls;
    std::uint32_t nextId = 1;
};

Recorder& recorder() {
    static Recorder r;
    return r;
}

JavaObject record(JavaObject target, const std::string& method, std::vector<JavaArgument> args,
                  bool returnsObject) {
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.calls.push_back({target, method, std::move(args)});
    return returnsObject ? JavaObject{r.nextId++} : JavaObject{};
}

}  // namespace

JavaObject findClass(const std::string& name) { return record({}, "findClass", {name}, true); }

JavaObject staticObjectField(JavaObject cls, const std::string& field) {
    if (!cls) return {};
    return record(cls, "getStatic", {field}, true);
}

JavaObject callObject(JavaObject target, const std::string& method,
                      const std::vector<JavaArgument>& args) {
    if (!target) return {};
    return record(target, method, args, true);
}

void call(JavaObject target, const std::string& method, const std::vector<JavaArgument>& args) {
    if (target) record(target, method, args, false);
}

std::vector<RecordedCall> recordedCalls() {
    std::lock_guard lock(recorder().mutex);
    return recorder().calls;
}

void clearRecordedCalls() {
    std::lock_guard lock(recorder().mutex);
    recorder().calls.clear();
}

}  // namespace engine::android
