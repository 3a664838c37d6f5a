// The analytics service: a check (and repair) of the device services it depends on,
// and named events. The local service behind this header (sdk/analytics) takes the
// device's dependency status from settings ("analyticsDependencyStatus" before a fix,
// "analyticsStatusAfterFix" after one) and appends each event as one line, time and
// name, to analytics_events.log in the data directory.
//
//   sdk::analytics::checkDependencies().then([](const engine::Task<DependencyStatus>& t) {
//       if (t.result() == DependencyStatus::Available) ...;  // on a worker thread
//   });
//
// Checks and fixes run on worker threads and answer through tasks (platform/tasks.h);
// their continuations run on the worker too. An event that cannot be written (a full
// disk, an unwritable file) is dropped; the first such failure logs one error, and the
// next one after a successful write logs again. Nothing here blocks the game.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tasks.h"

namespace sdk::analytics {

// ---- Dependencies ------------------------------------------------------------------

enum class DependencyStatus : std::uint8_t {
    Available,
    Disabled,
    Invalid,
    Missing,
    Permission,
    UpdateRequired,
    Updating,
    Other,
};

// The symbolic name, also the spelling in the settings: "available", "disabled",
// "invalid", "missing", "permission", "updateRequired", "updating", "other".
const char* statusName(DependencyStatus status);
// The status of a name; false for an unknown one (`status` left alone).
bool statusFromName(std::string_view name, DependencyStatus& status);

engine::Task<DependencyStatus> checkDependencies();        // the device's status now
engine::Task<void> fixDependencies();                      // afterwards the status after a fix
engine::Task<DependencyStatus> checkAndFixDependencies();  // check, fix when needed, check

// ---- The application object --------------------------------------------------------

struct App {
    std::string name;       // "[DEFAULT]"
    std::string packageId;  // the app's package id, from settings
};
const App& defaultApp();

// ---- Events ------------------------------------------------------------------------

inline constexpr const char* eventsFileName = "analytics_events.log";  // in the data directory

// Appends "<UTC time> <name>" as one line. Control characters in the name become '?'
// so that a name is always exactly one line. False when the event was dropped.
bool logEvent(std::string_view name);
std::string eventsFilePath();  // in the data directory as it is now

// ---- For tests ---------------------------------------------------------------------

struct Counts {
    int checks = 0;  // checkDependencies, and the checks inside checkAndFix
    int fixes = 0;   // fixDependencies, and the fixes inside checkAndFix
    int checkAndFixes = 0;
    int events = 0;  // written
    int dropped = 0;
};
Counts counts();
// Back to a device as the settings describe it (read again on the next check), zero
// counts, the write-failure report re-armed. Wait for running checks first.
void resetService();

}  // namespace sdk::analytics
