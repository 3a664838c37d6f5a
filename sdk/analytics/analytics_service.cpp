// The local analytics service: a simulated device whose dependency status comes from
// the settings, and an append-only events file in the data directory.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/analytics.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/settings.h"

namespace sdk::analytics {
namespace {

// One object for the whole process. The mutex guards every other field, because the dependency
// tasks touch them on a worker while event logging, counts and resets use them on the caller's
// thread.
struct Device {
    std::mutex mutex;
    bool configured = false;
    DependencyStatus status = DependencyStatus::Available;
    // The status a fix moves to. Copying it into status is all a fix does, so a value other than
    // Available plays a fix that does not help.
    DependencyStatus afterFix = DependencyStatus::Available;
    App app{"[DEFAULT]", ""};
    Counts counts;
    // Set by the first failed write and cleared by the next good one, so a run of failures logs
    // one error and not one per event.
    bool writeFailureReported = false;
};

Device& device() {
    static Device d;
    return d;
}

DependencyStatus statusSetting(const std::string& name, const char* key) {
    DependencyStatus status = DependencyStatus::Other;
    // An unknown name leaves status untouched, so the Other it was initialised with stands.
    if (!statusFromName(name, status)) {
        engine::logError("analytics: unknown dependency status \"" + name + "\" in " + key +
                         "; using other");
    }
    return status;
}

// Reads the settings on the first request after a reset. Requests begin on the main
// thread, so the settings are never read from a worker. Call with the mutex held.
void configure(Device& d) {
    if (d.configured) return;
    const engine::Settings& s = engine::settings();
    d.status = statusSetting(s.analyticsDependencyStatus, "analyticsDependencyStatus");
    d.afterFix = statusSetting(s.analyticsStatusAfterFix, "analyticsStatusAfterFix");
    d.app.packageId = s.packageId;
    d.configured = true;
}

void configureNow() {
    Device& d = device();
    // The lock ends with this function, before the caller starts its task. The task locks the same
    // mutex again, and std::mutex must not be locked twice by one thread.
    std::lock_guard lock(d.mutex);
    configure(d);
}

std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // The part below a second: 1700000000123 ms since the epoch gives 123.
    const int millis =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm utc{};
    // gmtime_r fills the caller's struct, where gmtime would share a static one. That matters
    // because logEvent gets its time before it takes the mutex.
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return buffer;
}

}  // namespace

// ---- Dependencies ------------------------------------------------------------------

const char* statusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "available";
        case DependencyStatus::Disabled:
            return "disabled";
        case DependencyStatus::Invalid:
            return "invalid";
        case DependencyStatus::Missing:
            return "missing";
        case DependencyStatus::Permission:
            return "permission";
        case DependencyStatus::UpdateRequired:
            return "updateRequired";
        case DependencyStatus::Updating:
            return "updating";
        case DependencyStatus::Other:
            return "other";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "other";
}

bool statusFromName(std::string_view name, DependencyStatus& status) {
    // Relies on the enumerators running from 0 without gaps and on Other being the last: one added
    // after it would never be found by name. The comparison is case-sensitive.
    for (int i = 0; i <= static_cast<int>(DependencyStatus::Other); ++i) {
        auto s = static_cast<DependencyStatus>(i);
        if (name == statusName(s)) {
            status = s;
            return true;
        }
    }
    return false;
}

engine::Task<DependencyStatus> checkDependencies() {
    configureNow();
    return engine::runOnWorker([] {
        Device& d = device();
        std::lock_guard lock(d.mutex);
        ++d.counts.checks;
        return d.status;
    });
}

engine::Task<void> fixDependencies() {
    configureNow();
    return engine::runOnWorker([] {
        Device& d = device();
        std::lock_guard lock(d.mutex);
        ++d.counts.fixes;
        // Applied whatever the current status is, unlike the combined call below, which fixes only
        // when the status is not Available.
        d.status = d.afterFix;
    });
}

engine::Task<DependencyStatus> checkAndFixDependencies() {
    configureNow();
    return engine::runOnWorker([] {
        Device& d = device();
        std::lock_guard lock(d.mutex);
        ++d.counts.checkAndFixes;
        // The combined call also counts as its parts: from Missing it adds two checks and one fix,
        // from Available a single check. It all happens under one lock, so no other task can
        // change the status between the check and the fix.
        ++d.counts.checks;
        if (d.status != DependencyStatus::Available) {
            ++d.counts.fixes;
            d.status = d.afterFix;
            ++d.counts.checks;
        }
        return d.status;
    });
}

// ---- The application object --------------------------------------------------------

const App& defaultApp() {
    Device& d = device();
    std::lock_guard lock(d.mutex);
    configure(d);
    // The reference outlives the lock but stays valid, since the device is a static object.
    return d.app;
}

// ---- Events ------------------------------------------------------------------------

std::string eventsFilePath() {
    return engine::dataDirectory() + "/" + eventsFileName;
}

bool logEvent(std::string_view name) {
    std::string line = utcNow();
    line += ' ';
    // Control characters become '?', so a name cannot split its line: "a\nb" is written as "a?b".
    // Without the cast, bytes of UTF-8 text would be negative where char is signed and would count
    // as control characters.
    for (char ch : name) line += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f ? '?' : ch;
    line += '\n';

    const std::string path = eventsFilePath();
    Device& d = device();
    std::lock_guard lock(d.mutex);
    // Opened for each event: events are rare, and a file that comes back after a
    // failure (space freed, permissions mended) is written again at once.
    std::FILE* file = std::fopen(path.c_str(), "a");
    bool ok = file != nullptr;
    int error = ok ? 0 : errno;
    // fputs may only fill the buffer, so a full disk often shows first at the flush. The error
    // number is saved at once because fclose may change it.
    if (ok && (std::fputs(line.c_str(), file) < 0 || std::fflush(file) != 0)) {
        ok = false;
        error = errno;
    }
    // The file is closed even after a failed write. Testing ok last keeps the first error instead
    // of the one from closing.
    if (file && std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        ++d.counts.events;
        d.writeFailureReported = false;
        return true;
    }
    ++d.counts.dropped;
    if (!d.writeFailureReported) {
        d.writeFailureReported = true;
        engine::logError("analytics: cannot write " + path + ": " + std::strerror(error) +
                         "; events are dropped until it can be written");
    }
    return false;
}

// ---- For tests ---------------------------------------------------------------------

Counts counts() {
    Device& d = device();
    std::lock_guard lock(d.mutex);
    return d.counts;
}

void resetService() {
    Device& d = device();
    std::lock_guard lock(d.mutex);
    // The old status stays in place until the next request reads the settings again. The events
    // file is left as it is.
    d.configured = false;
    d.counts = Counts{};
    d.writeFailureReported = false;
}

}  // namespace sdk::analytics
