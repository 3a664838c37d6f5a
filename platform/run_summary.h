// The outcome of a run, printed by `game --summary` as one JSON line at exit. The
// mission code fills in what it knows through a hook; the executable adds the rest.
#pragma once

#include <functional>
#include <string>

namespace engine {

struct RunSummary {
    int mode = 0;
    int level = 0;
    std::string result = "running";  // "complete", "failed", "menu" or "running"
    int kills = 0;
    int totalAI = 0;
    int cash = 0;
    int unlock = 0;
    long frames = 0;
    double seconds = 0;  // simulated
};

using RunSummaryHook = std::function<void(RunSummary&)>;
void setRunSummaryHook(RunSummaryHook hook);  // the mission controller installs one
void fillRunSummary(RunSummary& summary);     // calls the hook if any
std::string runSummaryJson(const RunSummary& summary);

}  // namespace engine
