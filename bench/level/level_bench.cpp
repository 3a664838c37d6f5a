// A level as the game runs it, from a scene file, so that the same figures come out for
// every shipped level:
//   SHOOTER_BENCH_SCENE  the level's content path (default scenes/mission_test.json)
//   SHOOTER_BENCH_NPC    the NPC template added to it (default templates/npc/test_npc.json)
// NPCs are added at points of the level's navigation mesh in two factions that fight
// each other; nobody dies (hit points 1e9, the player's too), so every frame measured is
// a steady one of 1/60 s.
//
//   LevelFrame/N          frame_ms of the whole frame, no rendering; bullet_ms and
//                         detour_ms inside the libraries in the same frames; raw_ms their
//                         sum; ratio = frame_ms / raw_ms; frame_cpu_ms the main
//                         thread's own CPU time per frame (steadier than frame_ms on a
//                         machine busy with other work, and without the audio mixer)
//   LevelFrameRendered/30 the same at 1280x720 with the renderer: render_cpu_ms, draw_calls
//                         and what they drew (shadow, level, meshes, bodies, effects, ui;
//                         skipped without a display)
//   LevelLoad/source      load_ms of the scene with its mesh: 0 built cold, 1 from the
//                         cache, 2 from the baked file (skipped when the level has none)
//   ColdStart             the game process of build index 0, headless: from before it is
//                         started to its first frame done (start_to_first_frame_ms, from
//                         the clock reading it logs) and to its exit after that frame
//   LevelMemory           resident memory in the level and after 30 loads of it
//   AutoplayMemory        resident memory as the bot plays 30 levels of mode 0 in a row,
//                         from level 0 and a fresh store: after the first, the tenth and
//                         the thirtieth (later levels hold more enemies at once)
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "bench/support/bench_window.h"
#include "bench/support/render_counters.h"
#include "engine/navigation/navigation_internals.h"
#include "engine/physics/physics_internals.h"
#include "engine/physics/static_geometry.h"
#include "engine/render/render_internal.h"
#include "engine/render/window.h"
#include "game/autoplay/autoplay_bot.h"
#include "platform/app.h"
#include "platform/fpskit.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const bool kQuiet = [] {
    setenv("ALSOFT_DRIVERS", "null", 0);
    engine::setLogToStderr(false);  // the level's own lines would fill the table
    return true;
}();

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
std::string scenePath() {
    return env("SHOOTER_BENCH_SCENE", "scenes/mission_test.json");
}
std::string npcTemplate() {
    return env("SHOOTER_BENCH_NPC", "templates/npc/test_npc.json");
}

std::string tempDir(const char* what) {
    return std::string(SHOOTER_BINARY_DIR) + "/bench-" + what + "-" + std::to_string(::getpid());
}

// Content as the game finds it, progress in memory, a data directory of the bench's own.
void prepare() {
    static bool done = [] {
        engine::setContentRoots({std::string(SHOOTER_SOURCE_DIR) + "/content",
                                 std::string(SHOOTER_BINARY_DIR) + "/assets"});
        engine::setDataDirectory(tempDir("data"));
        engine::createDataDirectory();
        engine::usePreferences(engine::makeMemoryPreferences());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(tempDir("data"), ec);
            fs::remove_all(tempDir("navmesh"), ec);
        });
        return true;
    }();
    (void)done;
}

// The level's scene text with `npcs` NPCs at points of its navigation mesh.
std::string levelWithNpcs(int npcs, std::string& error) {
    prepare();
    std::ifstream in(engine::resolveContentPath(scenePath()));
    Json doc = Json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("objects")) {
        error = scenePath() + " is not a scene file";
        return {};
    }
    engine::World probe;
    engine::NavigationWorld& nav = probe.system<engine::NavigationWorld>();
    nav.setCacheDirectory(tempDir("navmesh"));
    if (!engine::loadScene(probe, scenePath()) || !nav.hasMesh()) {
        error = scenePath() + " did not load with a navigation mesh";
        return {};
    }
    engine::StaticGeometry g;
    engine::collectStaticGeometry(probe, g);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(g.bounds.min().x, g.bounds.max().x),
        z(g.bounds.min().z, g.bounds.max().z);
    for (int i = 0, tries = 0; i < npcs && tries < npcs * 100; ++tries) {
        engine::Vector3 p;
        if (!nav.nearestPoint({x(rng), g.bounds.max().y, z(rng)}, p,
                              g.bounds.max().y - g.bounds.min().y + 2))
            continue;
        doc["objects"].push_back({{"template", npcTemplate()},
                                  {"name", "Bench NPC"},
                                  {"position", {p.x, p.y, p.z}},
                                  {"components",
                                   {{{"type", "KitDamageReceiver"}, {"hitPoints", 1e9}},
                                    {{"type", "AI"},
                                     {"eyeHeight", 1.5},
                                     {"attackRange", 30},
                                     {"factionNum", i % 2 ? 3 : 2}}}}});
        ++i;
    }
    return doc.dump();
}

// The level's text with its NPCs, made before the world that plays it: the engine's
// calls go to the world made last.
std::string levelText(int npcs, benchmark::State& state) {
    std::string error;
    std::string text = levelWithNpcs(npcs, error);
    if (text.empty()) state.SkipWithError(error.c_str());
    return text;
}

// Loads the level with its NPCs into `world` and plays it in for a few seconds.
bool enterLevel(engine::World& world, const std::string& text, benchmark::State& state) {
    if (text.empty()) return false;
    world.system<engine::NavigationWorld>().setCacheDirectory(tempDir("navmesh"));
    engine::LoadResult r = engine::loadSceneText(world, text, scenePath());
    if (!r) {
        state.SkipWithError(r.error.c_str());
        return false;
    }
    for (auto* p : world.findComponents<fpskit::KitPlayer>())
        p->hitPoints = p->maximumHitPoints = 1e9f;
    world.stepFrames(4 * 60, 1.0f / 60);  // spawned, engaged, buffers grown
    return true;
}

void LevelFrame(benchmark::State& state) {
    const std::string text = levelText(static_cast<int>(state.range(0)), state);
    engine::World world;
    if (!enterLevel(world, text, state)) return;
    auto& physics = world.system<engine::PhysicsWorld>().impl();
    auto& nav = world.system<engine::NavigationWorld>().impl();
    physics.timeLibrary = nav.timeLibrary = true;
    physics.libraryMs = nav.libraryMs = 0;
    double frameMs = 0;
    const double cpu0 = threadCpuMs();
    for (auto _ : state) {
        auto t0 = Clock::now();
        world.step(1.0f / 60);
        frameMs += msSince(t0);
    }
    const double n = static_cast<double>(state.iterations());
    const double raw = (physics.libraryMs + nav.libraryMs) / n;
    state.counters["frame_ms"] = frameMs / n;
    state.counters["frame_cpu_ms"] = (threadCpuMs() - cpu0) / n;
    state.counters["bullet_ms"] = physics.libraryMs / n;
    state.counters["detour_ms"] = nav.libraryMs / n;
    state.counters["raw_ms"] = raw;
    state.counters["ratio"] = frameMs / n / raw;
    state.counters["agents"] = world.system<engine::NavigationWorld>().agentCount();
    physics.timeLibrary = nav.timeLibrary = false;
}
BENCHMARK(LevelFrame)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

void LevelLoad(benchmark::State& state) {
    prepare();
    const int source = static_cast<int>(state.range(0));
    const std::string cache = tempDir("load-cache");
    double loadMs = 0, navMs = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (source == 0) fs::remove_all(cache);
        auto world = std::make_unique<engine::World>();
        engine::NavigationWorld& nav = world->system<engine::NavigationWorld>();
        nav.setCacheDirectory(source == 2 ? "" : cache);
        nav.setBakedMeshes(source == 2);
        if (source == 1 && n == 0) engine::loadScene(*world, scenePath());  // fills the cache
        state.ResumeTiming();
        auto t0 = Clock::now();
        engine::LoadResult r = engine::loadScene(*world, scenePath());
        loadMs += msSince(t0);
        state.PauseTiming();
        const engine::NavMeshBuildResult& b = nav.lastBuild();
        const bool asked = source == 0 ? b.built : source == 1 ? b.fromCache : b.fromBaked;
        if (!r || !asked) {
            state.SkipWithError(!r            ? r.error.c_str()
                                : source == 2 ? "no baked mesh: the level is not in the build list"
                                              : "the mesh did not come from where it was asked");
            break;
        }
        navMs += b.milliseconds;
        ++n;
        world.reset();
        state.ResumeTiming();
    }
    fs::remove_all(cache);
    if (n == 0) return;
    state.counters["load_ms"] = loadMs / n;
    state.counters["navmesh_ms"] = navMs / n;
}
BENCHMARK(LevelLoad)->ArgName("source")->DenseRange(0, 2)->Iterations(5)->Unit(
    benchmark::kMillisecond);

// The time from before the game's process is made to the monotonic clock reading it logs
// when its first frame is done (both processes read the same clock); -1 without the line.
double firstFrameMs(const std::string& log, Clock::time_point launched) {
    std::ifstream in(log);
    const std::string mark = "monotonic clock at ";
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(mark);
        if (line.find("first frame done") == std::string::npos || at == std::string::npos) continue;
        const double done = std::strtod(line.c_str() + at + mark.size(), nullptr);
        const double begun =
            std::chrono::duration<double, std::milli>(launched.time_since_epoch()).count();
        return done - begun;
    }
    return -1;
}

void ColdStart(benchmark::State& state) {
    const std::string data = tempDir("start-data");
    const std::string log = tempDir("start-log") + ".txt";
    const std::string command = "SHOOTER_REPORT_FIRST_FRAME=1 " + std::string(GAME_EXE) +
                                " --headless --build-index 0 --frames 1 --data-dir " + data +
                                " > /dev/null 2> " + log;
    double ms = 0, first = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the game did not start");
            break;
        }
        ms += msSince(t0);
        state.PauseTiming();
        const double f = firstFrameMs(log, t0);
        state.ResumeTiming();
        if (f < 0) {
            state.SkipWithError("the game did not log its first frame");
            break;
        }
        first += f;
        ++n;
    }
    fs::remove_all(data);
    fs::remove(log);
    if (n) {
        state.counters["start_to_first_frame_ms"] = first / n;
        state.counters["start_to_exit_ms"] = ms / n;
    }
}
BENCHMARK(ColdStart)->Iterations(10)->Unit(benchmark::kMillisecond);

double residentMb() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void LevelMemory(benchmark::State& state) {
    std::string error;
    const std::string text = levelWithNpcs(30, error);
    if (text.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double first = 0, last = 0, peak = 0;
    for (auto _ : state) {
        engine::World world;
        world.system<engine::NavigationWorld>().setCacheDirectory(tempDir("navmesh"));
        for (int load = 0; load < 30; ++load) {
            if (!engine::loadSceneText(world, text, scenePath())) {
                state.SkipWithError("the level did not load");
                return;
            }
            world.stepFrames(120, 1.0f / 60);
            const double rss = residentMb();
            if (load == 0) first = rss;
            last = rss;
            peak = std::max(peak, rss);
        }
    }
    state.counters["rss_mb_first_load"] = first;
    state.counters["rss_mb_after_30"] = last;
    state.counters["growth_mb"] = last - first;
    state.counters["peak_mb"] = peak;
}
BENCHMARK(LevelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The game's own flow: each level is reloaded by its completion or failure panel, as the
// bot clicks through them. Lost levels count as played; the bot never gives up here.
void AutoplayMemory(benchmark::State& state) {
    constexpr int kLevels = 30;
    prepare();
    engine::loadBuildList();
    double first = 0, tenth = 0, last = 0, peak = 0;
    int played = 0, won = 0;
    for (auto _ : state) {
        auto previous = engine::usePreferences(engine::makeMemoryPreferences());
        engine::input::reset();
        engine::clearQuitRequest();
        engine::WorldOptions options;
        options.seed = 1;
        auto world = std::make_unique<engine::World>(options);
        world->system<engine::InputServer>();
        world->system<engine::UiServer>();
        world->system<engine::TweenServer>();
        world->system<engine::NavigationWorld>().setCacheDirectory(tempDir("navmesh"));
        engine::ScriptedInput(*world).setScreenSize(1280, 720);
        engine::levelStartHooks().choose(0, 0);
        if (auto r = engine::loadScene(*world, 1); !r) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        engine::SceneObject& o = world->createObject("Autoplay");
        o.setActive(false);
        auto& bot = o.add<game::autoplay::AutoplayBot>();
        bot.failuresToQuit = 0;
        world->keepAcrossLoads(o);
        o.setActive(true);
        // Some 40 simulated seconds a level at most, with room to spare.
        for (long frame = 0; frame < kLevels * 60L * 120 && played < kLevels; ++frame) {
            world->step(1.0f / 60);
            if (bot.levelsWon + bot.levelsLost == played) continue;
            played = bot.levelsWon + bot.levelsLost;
            last = residentMb();
            if (played == 1) first = last;
            if (played == 10) tenth = last;
            peak = std::max(peak, last);
        }
        won = bot.levelsWon;
        world.reset();
        engine::usePreferences(std::move(previous));
    }
    if (played < kLevels) state.SkipWithError("the bot did not play 30 levels");
    state.counters["levels_played"] = played;
    state.counters["levels_won"] = won;
    state.counters["rss_mb_after_first"] = first;
    state.counters["rss_mb_after_10"] = tenth;
    state.counters["rss_mb_after_30"] = last;
    state.counters["growth_mb"] = last - first;
    state.counters["peak_mb"] = peak;
}
BENCHMARK(AutoplayMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Last: the window it opens stays open, and would weigh on the headless figures above.
void LevelFrameRendered(benchmark::State& state) {
    if (!openBenchWindow()) {
        state.SkipWithError("no display: run under xvfb-run for the rendered frame");
        return;
    }
    const std::string text = levelText(static_cast<int>(state.range(0)), state);
    engine::World world;
    world.system<engine::RenderServer>();
    if (!enterLevel(world, text, state)) return;
    double frameMs = 0, renderCpu = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        world.step(1.0f / 60);
        frameMs += msSince(t0);
        renderCpu += engine::renderStats().cpuMilliseconds;
        engine::window().present();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frameMs / n;
    state.counters["render_cpu_ms"] = renderCpu / n;
    countDrawCalls(state);
}
BENCHMARK(LevelFrameRendered)->Arg(30)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
