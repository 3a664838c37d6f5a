// Cost of a durable set in the file store, one at a time and 10,000 in a row, for both
// durability levels; the memory store and a read give the scale.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/prefs.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> keys(int n) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i) all.push_back("PurchasedGun" + std::to_string(i));
    return all;
}

// 0 selects ProcessKill and any other number PowerLoss, matching label(). The store works inside
// the directory, so callers declare the TempDir first and it outlives the store.
std::unique_ptr<engine::PreferenceStore> open(const TempDir& s, int durability) {
    return durability == 0 ? engine::openPreferences(s.str(), engine::Durability::ProcessKill)
                           : engine::openPreferences(s.str(), engine::Durability::PowerLoss);
}

const char* label(int durability) {
    return durability == 0 ? "process-kill" : "power-loss";
}

void OneSet(benchmark::State& state) {
    TempDir scratch{"prefs-bench"};
    auto store = open(scratch, static_cast<int>(state.range(0)));
    int value = 0;
    // The value changes with every set, so a store couldn't save work by noticing an unchanged
    // one.
    for (auto _ : state) benchmark::DoNotOptimize(store->setInt("TotalCash", ++value));
    state.SetLabel(label(static_cast<int>(state.range(0))));
}
// Real time, because waiting for the disk hardly shows in CPU time.
BENCHMARK(OneSet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void TenThousandSets(benchmark::State& state) {
    constexpr int count = 10000;
    TempDir scratch{"prefs-bench"};
    auto store = open(scratch, static_cast<int>(state.range(0)));
    const auto names = keys(count);
    int value = 0;
    for (auto _ : state) {
        // The value runs on across passes: the first writes 1 to 10,000, the second overwrites the
        // same keys with 10,001 to 20,000.
        for (const auto& key : names) benchmark::DoNotOptimize(store->setInt(key, ++value));
    }
    // The flags multiply by the iterations, divide by the time and invert, which gives seconds per
    // set: a pass of 2 s shows as 0.0002.
    state.counters["per_set"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(label(static_cast<int>(state.range(0))));
}
BENCHMARK(TenThousandSets)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(TenThousandSets)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void OneGet(benchmark::State& state) {
    TempDir scratch{"prefs-bench"};
    auto store = open(scratch, 0);
    // Written before the loop, so each read finds an existing key.
    store->setInt("TotalCash", 300);
    for (auto _ : state) benchmark::DoNotOptimize(store->getInt("TotalCash"));
}
BENCHMARK(OneGet);

void OneSetInMemory(benchmark::State& state) {
    auto store = engine::makeMemoryPreferences();
    int value = 0;
    for (auto _ : state) benchmark::DoNotOptimize(store->setInt("TotalCash", ++value));
}
BENCHMARK(OneSetInMemory);

}  // namespace
