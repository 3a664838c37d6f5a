// The time of library calls, for benchmarks that weigh our layer against the raw work
// in the same run. Engine-internal.
#pragma once

#include <chrono>

namespace engine {

// Adds the time of one library call to `ms` when `on`.
struct LibraryTimer {
    bool on;
    double& ms;
    std::chrono::steady_clock::time_point start =
        on ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    ~LibraryTimer() {
        if (on)
            ms +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
    }
};

}  // namespace engine
