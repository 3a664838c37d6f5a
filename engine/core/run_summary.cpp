/*
 * Renders the results of a run as one line of JSON and lets a single hook fill the summary. The
 * hook lives in a function-local static; setting another replaces it, and with none set the
 * summary is left unchanged.
 */
#include "platform/run_summary.h"

#include <cstdio>

namespace engine {
namespace {
RunSummaryHook& hook() {
    static RunSummaryHook h;
    return h;
}
}  // namespace

void setRunSummaryHook(RunSummaryHook h) {
    hook() = std::move(h);
}

void fillRunSummary(RunSummary& s) {
    if (hook()) hook()(s);
}

std::string runSummaryJson(const RunSummary& s) {
    char seconds[32];
    // Three decimals: 12.5 is written as 12.500.
    std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
    // result is one of four fixed words: no escaping needed.
    return "{\"mode\": " + std::to_string(s.mode) + ", \"level\": " + std::to_string(s.level) +
           ", \"result\": \"" + s.result + "\", \"kills\": " + std::to_string(s.kills) +
           ", \"totalAI\": " + std::to_string(s.totalAI) + ", \"cash\": " + std::to_string(s.cash) +
           ", \"unlock\": " + std::to_string(s.unlock) +
           ", \"frames\": " + std::to_string(s.frames) + ", \"seconds\": " + seconds + "}";
}

}  // namespace engine
