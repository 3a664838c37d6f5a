// One full-auto magazine of hit-scan shots into a crowd, against the raw ray casts of
// the same length: what the weapon adds to each shot (damage lookup, hit effects,
// decals from the pool, sounds from the clip player).
#include <benchmark/benchmark.h>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/scene.h"

using namespace fpskit;

namespace {

// Builds the scene that both benchmarks time: a crowd in front of a player whose camera carries a
// rifle. One benchmark fires the rifle and the other only casts rays from the same eye, 30 per
// iteration, so their seconds_per_shot figures can be compared directly. Each makes its own Crowd
// before its loop, leaving the setup untimed. `weapon` and `eye` point at objects owned by `world`
// and are valid only while those exist.
struct Crowd {
    engine::World world;
    KitWeapon* weapon = nullptr;
    engine::Transform* eye = nullptr;

    Crowd() {
        engine::setLogToStderr(false);
        engine::usePreferences(engine::makeMemoryPreferences());
        // A crowd of 100 standing figures, 20 to 38 units ahead, ten abreast.
        for (int i = 0; i < 100; ++i) {
            auto& npc = world.createObject("NPC");
            npc.setLayer(11);
            // Integer division picks the row: i = 37 stands at x = (7 - 4.5) * 1.2 = 3 and z = 20
            // + 3 * 2 = 26.
            npc.transform().setPosition({(i % 10 - 4.5f) * 1.2f, 0, 20.0f + (i / 10) * 2.0f});
            auto& body = world.createObject("Body", &npc.transform());
            body.transform().setLocalPosition({0, 0.9f, 0});
            auto& c = body.add<engine::CapsuleCollider>();
            c.radius = 0.35f;
            c.height = 1.8f;
            // Hit points this high keep the targets standing through magazine after magazine, so
            // later iterations meet the same crowd as the first.
            npc.add<KitTarget>().hitPoints = 1e9f;
        }
        auto& pool = world.createObject("Pool").add<KitObjectPool>();
        (void)pool;
        world.createObject("Sounds").add<KitClipPlayer>();
        auto& player = world.createObject("Player");
        player.setLayer(10);
        auto& cam = world.createObject("Camera", &player.transform());
        cam.transform().setLocalPosition({0, 1.2f, 0});
        cam.add<engine::Camera>();
        eye = &cam.transform();
        player.add<KitPlayer>();
        auto& weapons = world.createObject("Weapons", &cam.transform());
        auto& m = weapons.add<KitWeaponManager>();
        m.readProgress = false;
        m.surfaces.push_back({"Default", {}, {}, true});
        m.surfaces.push_back({"flesh", {}, {}, false});
        auto& w = world.createObject("Rifle", &weapons.transform()).add<KitWeapon>();
        w.haveWeapon = true;
        w.fireRate = 1e9f;  // no wait between shots: the bench fires them back to back
        w.readyTime = 0;
        w.hipSpread = w.aimSpread = 1.5f;
        // With no growth per shot and equal hip and aim spread, the thirtieth shot scatters like
        // the first.
        w.spreadPerShot = 0;
        w.bulletsPerMag = 30;
        w.range = 200;
        weapon = &w;
        // Runs the first frames here, so that start-up work done in them stays out of the timed
        // loops.
        world.stepFrames(3, 0.02f);
    }
};

void BM_FullAutoMagazineIntoACrowd(benchmark::State& state) {
    Crowd c;
    for (auto _ : state) {
        // Refills the magazine directly, without a reload, so each of the 30 calls below starts
        // with a round left.
        c.weapon->bulletsLeft = 30;
        for (int i = 0; i < 30; ++i) benchmark::DoNotOptimize(c.weapon->Fire());
    }
    state.SetItemsProcessed(state.iterations() * 30);
    // A rate divides the count by the time and the inversion turns that over: 30,000 shots in 0.3
    // s give 0.00001 s per shot.
    state.counters["seconds_per_shot"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 30,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullAutoMagazineIntoACrowd);

void BM_RawRayCastsOfTheSameLength(benchmark::State& state) {
    Crowd c;
    engine::CastHit hit;
    engine::LayerMask mask;
    // Clears two bits and keeps the rest. Layer 10 is the player's, and the rays start at the
    // camera below that object.
    mask.bits &= ~(1u << 10) & ~(1u << engine::kIgnoreRaycastLayer);
    engine::Random& rnd = c.world.random();
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            // The draw and the normalizing are timed along with the cast. The offset is added on
            // the world's x and y, which lies across the view because Crowd leaves the camera
            // unrotated, facing the crowd along z.
            engine::Vector2 s = rnd.pointInCircle() * 0.026f;
            engine::Vector3 d = (c.eye->forward() + engine::Vector3{s.x, s.y, 0}).normalized();
            // The length 200 repeats the rifle's `range`; change both together or the two
            // benchmarks no longer cast equally far.
            benchmark::DoNotOptimize(engine::physics().castRay(
                engine::Ray(c.eye->position(), d), hit, 200, mask, engine::TriggerHits::Ignore));
        }
    }
    state.SetItemsProcessed(state.iterations() * 30);
    state.counters["seconds_per_shot"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 30,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawRayCastsOfTheSameLength);

}  // namespace
