// The renderer's figures of the last frame as benchmark counters: draw calls in all and
// by kind, so that a bench run says where the calls go.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/render.h"

inline void countDrawCalls(benchmark::State& state) {
    const engine::RenderStats& s = engine::renderStats();
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["shadow"] = s.shadowDrawCalls;
    state.counters["level"] = s.levelDrawCalls;
    state.counters["meshes"] = s.meshDrawCalls;
    state.counters["bodies"] = s.skinnedDrawCalls;
    state.counters["effects"] = s.effectDrawCalls;
    state.counters["ui"] = s.uiDrawCalls;
}
