// Soldiers as the game has them in the physics world: 16 kinematic hit-location boxes
// that follow a walk and a swing of the limbs, and a capsule without a body that moves
// with each of them, on a ground with crates falling among them.
//   HitLocationCrowd  each limb a Bullet body of its own, stepped with the broadphase
//                     sparing the searches for pairs those can never have (spared_ms)
//                     and with Bullet searching everything (plain_ms); ratio = spared / plain
//   RidingCrowd       the limbs riding on their soldier's first as parts of one compound
//                     (riding_ms, as the game runs) and each a body (bodies_ms);
//                     ratio = riding / bodies; regroup_all_ms and regroup_one_ms, the
//                     time to decide again which bodies ride, all of them or one soldier's
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/physics/physics_internals.h"
#include "platform/physics.h"
#include "platform/scene.h"

using namespace engine;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLimbs = 16;

struct Crowd {
    World world;
    std::vector<Transform*> roots, limbs;
    PhysicsWorld& server() { return world.system<PhysicsWorld>(); }

    Crowd(int soldiers, int crates, bool sparing, bool riding) {
        server().impl().spareKinematicSearches(sparing);
        server().impl().groupKinematicBodies(riding);
        server().setManualStepping(true);
        SceneObject& ground = world.createObject("ground");
        ground.transform().setPosition({0, -0.5f, 0});
        ground.add<BoxCollider>().size = {200, 1, 200};
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(soldiers))));
        for (int s = 0; s < soldiers; ++s) {
            SceneObject& root = world.createObject("soldier");
            root.transform().setPosition(
                {4.0f * static_cast<float>(s % side), 0, 4.0f * static_cast<float>(s / side)});
            auto& capsule = root.add<CapsuleCollider>();
            capsule.radius = 0.4f;
            capsule.height = 1.8f;
            capsule.center = {0, 0.9f, 0};
            roots.push_back(&root.transform());
            // A small tree of limbs: each hangs off the one half its index.
            std::vector<Transform*> own;
            for (int l = 0; l < kLimbs; ++l) {
                SceneObject& limb = world.createObject("limb");
                Transform* parent =
                    l == 0 ? &root.transform() : own[static_cast<std::size_t>((l - 1) / 2)];
                limb.transform().setParent(parent, false);
                limb.transform().setLocalPosition(
                    l == 0 ? Vector3{0, 1, 0} : Vector3{l % 2 ? 0.2f : -0.2f, -0.25f, 0});
                limb.add<BoxCollider>().size = {0.25f, 0.4f, 0.25f};
                limb.add<Rigidbody>().isKinematic = true;
                own.push_back(&limb.transform());
                limbs.push_back(&limb.transform());
            }
        }
        for (int c = 0; c < crates; ++c) {
            SceneObject& crate = world.createObject("crate");
            crate.transform().setPosition(
                {4.0f * static_cast<float>(c % 10), 3.0f + static_cast<float>(c / 10), 2});
            crate.add<BoxCollider>();
            crate.add<Rigidbody>();
        }
        server().step(0.02f);
    }

    void step(float t) {
        for (std::size_t s = 0; s < roots.size(); ++s) {
            Vector3 p = roots[s]->position();
            const float phase = t * 1.7f + static_cast<float>(s);
            roots[s]->setPosition(
                {p.x + 0.03f * std::sin(phase), 0, p.z + 0.03f * std::cos(phase)});
        }
        for (std::size_t l = 0; l < limbs.size(); ++l)
            limbs[l]->setLocalRotation(
                Quaternion::fromEuler({30 * std::sin(t * 6 + static_cast<float>(l)), 0, 0}));
        server().step(0.02f);
    }
};

// Steps the two crowds in turn, each for a run of steps out of the other's cache, and
// reports their mean step times under the two names.
void stepInTurn(benchmark::State& state, Crowd& a, Crowd& b, const char* aName, const char* bName) {
    double aMs = 0, bMs = 0;
    int n = 0;
    float t = 0;
    const int run = 20;
    for (auto _ : state) {
        for (auto [crowd, ms] : {std::pair{&a, &aMs}, std::pair{&b, &bMs}}) {
            const auto t0 = Clock::now();
            for (int k = 0; k < run; ++k) crowd->step(t + 0.02f * static_cast<float>(k));
            *ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        t += 0.02f * run;
        n += run;
    }
    state.counters[aName] = aMs / n;
    state.counters[bName] = bMs / n;
    state.counters["ratio"] = bMs > 0 ? aMs / bMs : 0;
}

void HitLocationCrowd(benchmark::State& state) {
    const int soldiers = static_cast<int>(state.range(0)),
              crates = static_cast<int>(state.range(1));
    Crowd spared(soldiers, crates, true, false), plain(soldiers, crates, false, false);
    stepInTurn(state, spared, plain, "spared_ms", "plain_ms");
}

void RidingCrowd(benchmark::State& state) {
    const int soldiers = static_cast<int>(state.range(0)),
              crates = static_cast<int>(state.range(1));
    Crowd riding(soldiers, crates, true, true), bodies(soldiers, crates, true, false);
    stepInTurn(state, riding, bodies, "riding_ms", "bodies_ms");
    // What deciding again who rides costs, for every body (the rule changed) and around
    // one soldier (one of its limbs came, went or changed).
    auto& impl = riding.server().impl();
    auto timeRegroup = [&](auto&& mark) {
        const auto t0 = Clock::now();
        for (int k = 0; k < 20; ++k) mark(), impl.regroup();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 20;
    };
    state.counters["regroup_all_ms"] = timeRegroup([&] { impl.groupKinematicBodies(true); });
    const int limb = PhysicsInternals::slot(*riding.limbs[3]->object().get<Rigidbody>());
    state.counters["regroup_one_ms"] = timeRegroup([&] { impl.regroupAround(limb); });
}

// soldiers, crates (many crates: many bodies the hit locations may meet, awake and asleep)
BENCHMARK(HitLocationCrowd)
    ->Args({10, 8})
    ->Args({50, 8})
    ->Args({100, 8})
    ->Args({200, 8})
    ->Args({100, 120})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RidingCrowd)
    ->Args({10, 8})
    ->Args({100, 8})
    ->Args({200, 8})
    ->Args({100, 120})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
