// Casts and steps through our physics layer against the same work done on raw Bullet.
// Each benchmark times both sides on the same scene and the same inputs and reports
// them as counters: ours_ms, raw_ms and ratio (ours / raw).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/physics.h"
#include "platform/scene.h"

using namespace engine;

namespace {

using Clock = std::chrono::steady_clock;
// Steady clock, so a change of the system time during a run can't distort a measurement; the
// result keeps fractions of a millisecond.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A 200 x 200 level: ground, 400 buildings, 100 standing characters (capsules).
struct LevelLayout {
    // pos is the centre and size the full edge lengths. Bullet's box shapes take half extents, so
    // the raw side halves size.
    struct Box {
        Vector3 pos, size;
    };
    std::vector<Box> boxes;
    std::vector<Vector3> characters;
    // The fixed seed gives the same level on every run, so the raw and the wrapped world can be
    // built from equal layouts. The braced lists draw their numbers left to right; reordering the
    // draws changes the level. Centres stay within 95 and half widths within 5, so no building
    // reaches past the ground's edge at 100.
    LevelLayout() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> xz(-95, 95), s(2, 10), h(3, 15);
        for (int i = 0; i < 400; ++i) {
            Vector3 size{s(rng), h(rng), s(rng)};
            // Half the height as the centre's y puts the base on the ground at y = 0: a building 6
            // high has its centre at 3.
            boxes.push_back({{xz(rng), size.y * 0.5f, xz(rng)}, size});
        }
        for (int i = 0; i < 100; ++i) characters.push_back({xz(rng), 1.0f, xz(rng)});
    }
};

// The same level in raw Bullet: static objects with their shapes, kinematic capsules.
struct RawLevel {
    // The world holds plain pointers to the four members before it, so it has to be declared after
    // them: it is then built last and destroyed first.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    // Bullet owns neither shapes nor objects. Objects point to their shapes, so shapes come first
    // here and are freed after the objects.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    // The character bodies again, not owned: LevelStep moves them through these pointers, which
    // stay valid while objects holds the bodies.
    std::vector<btRigidBody*> movers;

    explicit RawLevel(const LevelLayout& l) {
        // By default Bullet recomputes the bounds of every object in each step. Off, it does so
        // for active objects only, which spares the static ones but means that addStatic must set
        // their bounds itself.
        world.setForceUpdateAllAabbs(false);
        addStatic(btVector3(0, -0.5f, 0), std::make_unique<btBoxShape>(btVector3(100, 0.5f, 100)));
        for (auto& b : l.boxes)
            addStatic(btVector3(b.pos.x, b.pos.y, b.pos.z),
                      std::make_unique<btBoxShape>(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f));
        for (auto& c : l.characters) {
            // Bullet's capsule height leaves out the round ends: 1.2 + 2 * 0.4 makes 2.0 in all,
            // so a centre at y = 1 stands on the ground.
            auto shape = std::make_unique<btCapsuleShape>(0.4f, 1.2f);
            // Without a motion state, the body's own world transform is what a step reads, so the
            // characters can be moved by setting it directly.
            btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape.get());
            auto body = std::make_unique<btRigidBody>(info);
            body->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
            // Zero mass made the body static; this replaces that flag. It has to happen before
            // addRigidBody, which puts static bodies to sleep and keeps them off its list of
            // non-static ones.
            body->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
            // A character that stood still would otherwise fall asleep, and its bounds would no
            // longer be updated.
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body.get());
            movers.push_back(body.get());
            shapes.push_back(std::move(shape));
            objects.push_back(std::move(body));
        }
        // Two steps settle the broadphase (proxies move into its static tree, with bounds
        // no longer widened for motion); our level is settled once it has loaded. Grazing
        // rays depend on those bounds, so the two sides must agree on them.
        world.stepSimulation(0.02f, 0, 0.02f);
        // With 0 as the maximum of substeps, Bullet advances by exactly the time passed in, as one
        // step, with no remainder carried over to the next call.
        world.stepSimulation(0.02f, 0, 0.02f);
    }
    // The world's destructor still visits the objects it holds, and the members would free those
    // before it runs. Taking them out here leaves it no dangling pointers.
    ~RawLevel() {
        for (auto& o : objects) {
            if (auto* rb = btRigidBody::upcast(o.get()))
                world.removeRigidBody(rb);
            else
                world.removeCollisionObject(o.get());
        }
    }
    // Takes over the shape and keeps it in shapes. The object is a plain btCollisionObject, so the
    // upcast in the destructor gives null for it.
    void addStatic(btVector3 p, std::unique_ptr<btCollisionShape> shape) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape.get());
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), p));
        // Static objects are filtered against each other, so overlapping buildings and the ground
        // make no pairs. Rays and sweeps with the default filter still find them.
        world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        // Its bounds with the contact margin, as a world's first update gives them (and
        // our layer gives every static collider).
        world.updateSingleAabb(o.get());
        // Asleep, the object is skipped by the bounds update of each step, so the bounds set just
        // above stay in force.
        o->forceActivationState(ISLAND_SLEEPING);
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(o));
    }
};

// The same level through our layer.
struct OurLevel {
    World world;
    std::vector<SceneObject*> characters;
    // Has to mirror RawLevel's scene piece by piece, or the ratio compares different work. Sizes
    // are given whole here and as half extents there: the ground's 200 x 1 x 200 is the raw box of
    // 100, 0.5, 100.
    explicit OurLevel(const LevelLayout& l) {
        SceneObject& g = world.createObject("ground");
        g.transform().setPosition({0, -0.5f, 0});
        g.add<BoxCollider>().size = {200, 1, 200};
        for (auto& b : l.boxes) {
            SceneObject& o = world.createObject("building");
            o.transform().setPosition(b.pos);
            o.add<BoxCollider>().size = b.size;
        }
        for (auto& c : l.characters) {
            SceneObject& o = world.createObject("npc");
            o.transform().setPosition(c);
            auto& cap = o.add<CapsuleCollider>();
            // Only the radius is set; the height is the collider's default.
            cap.radius = 0.4f;
            o.add<Rigidbody>().isKinematic = true;
            characters.push_back(&o);
        }
        // One step before any timing, so that taking in the new colliders isn't charged to the
        // first measured casts or steps.
        physics().step(0.02f);
    }
};

struct Rays {
    std::vector<Vector3> from, dir;
    // A fixed seed again, so both sides cast the same rays. The 0.3 taken from y shifts its range
    // from -1..1 to -1.3..0.7 and tilts the rays towards the ground. Directions have unit length,
    // which makes the casts' 100 a distance in world units.
    Rays() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> xz(-95, 95), y(0.5f, 20), d(-1, 1);
        for (int i = 0; i < 10000; ++i) {
            from.push_back({xz(rng), y(rng), xz(rng)});
            dir.push_back(Vector3{d(rng), d(rng) - 0.3f, d(rng)}.normalized());
        }
    }
};

// Takes total milliseconds and the count they cover: passes over all the rays for the cast
// benchmarks, single steps for LevelStep. A raw total of 0 gives a ratio of 0 instead of a
// division by zero.
void report(benchmark::State& state, double ours, double raw, int iterations) {
    state.counters["ours_ms"] = ours / iterations;
    state.counters["raw_ms"] = raw / iterations;
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
}

// 10,000 closest-hit ray casts of 100 units.
void RayCasts(benchmark::State& state) {
    LevelLayout layout;
    RawLevel raw(layout);
    OurLevel ours(layout);
    Rays rays;
    double oursMs = 0, rawMs = 0;
    int n = 0;
    // Summed over all rays and passes. Besides feeding the check at the end, the sums keep the
    // casts' results in use.
    long hitsOurs = 0, hitsRaw = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        CastHit hit;
        PhysicsWorld& p = physics();
        for (std::size_t i = 0; i < rays.from.size(); ++i)
            hitsOurs +=
                p.castRay(Ray(rays.from[i], rays.dir[i]), hit, 100, LayerMask::everything());
        oursMs += msSince(t0);
        t0 = Clock::now();
        // Converting the vectors and working out the end point count as raw time, since Bullet
        // takes two points where our cast takes a direction and a length.
        for (std::size_t i = 0; i < rays.from.size(); ++i) {
            btVector3 a(rays.from[i].x, rays.from[i].y, rays.from[i].z);
            Vector3 e = rays.from[i] + rays.dir[i] * 100;
            btVector3 b(e.x, e.y, e.z);
            btCollisionWorld::ClosestRayResultCallback cb(a, b);
            raw.world.rayTest(a, b, cb);
            hitsRaw += cb.hasHit();
        }
        rawMs += msSince(t0);
        ++n;
    }
    // Compares totals, so it shows that the sides disagree but not on which ray.
    if (hitsOurs != hitsRaw) state.SkipWithError("our casts and Bullet's found different hits");
    report(state, oursMs, rawMs, n);
    // Uses our side's own time, because the library's covers both sides. 20 passes in 400 ms would
    // give 200,000 / 0.4 = 500,000 casts per second.
    state.counters["casts_per_s"] =
        benchmark::Counter(10000.0 * n / (oursMs / 1000.0), benchmark::Counter::kDefaults);
}
BENCHMARK(RayCasts)->Unit(benchmark::kMillisecond)->Iterations(20);

// 10,000 sphere casts of radius 0.3: our form also looks for overlaps at the start.
void SphereCasts(benchmark::State& state) {
    LevelLayout layout;
    RawLevel raw(layout);
    OurLevel ours(layout);
    Rays rays;
    // Only a query shape: it is never added to the world, so it can live on the stack.
    btSphereShape sphere(0.3f);
    double oursMs = 0, rawMs = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        CastHit hit;
        for (std::size_t i = 0; i < rays.from.size(); ++i)
            physics().castSphere(Ray(rays.from[i], rays.dir[i]), 0.3f, hit, 100,
                                 LayerMask::everything());
        oursMs += msSince(t0);
        t0 = Clock::now();
        for (std::size_t i = 0; i < rays.from.size(); ++i) {
            btVector3 a(rays.from[i].x, rays.from[i].y, rays.from[i].z);
            Vector3 e = rays.from[i] + rays.dir[i] * 100;
            btVector3 b(e.x, e.y, e.z);
            btCollisionWorld::ClosestConvexResultCallback cb(a, b);
            // Both ends have the same rotation, so the sphere is moved in a straight line without
            // turning.
            raw.world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), a),
                                      btTransform(btQuaternion::getIdentity(), b), cb, 0);
        }
        rawMs += msSince(t0);
        ++n;
    }
    report(state, oursMs, rawMs, n);
}
BENCHMARK(SphereCasts)->Unit(benchmark::kMillisecond)->Iterations(5);

// One physics step of the level with its 100 characters moving (kinematic) and 30
// boxes falling: transform sync, step, write-back and contact bookkeeping against the
// raw Bullet step of the same scene.
void LevelStep(benchmark::State& state) {
    LevelLayout layout;
    RawLevel raw(layout);
    OurLevel ours(layout);
    std::vector<Rigidbody*> crates;
    // The same 30 crates on both sides, from x = -40 to -40 + 29 * 3 = 47. Unit boxes 3 apart
    // leave gaps of 2, so they start without touching.
    for (int i = 0; i < 30; ++i) {
        SceneObject& o = ours.world.createObject("crate");
        o.transform().setPosition({-40.0f + i * 3, 30, 0});
        o.add<BoxCollider>();
        crates.push_back(&o.add<Rigidbody>());
        auto shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        // Fills in the inertia for the same mass of 1 that the body gets below. Left at zero, the
        // crates couldn't be turned by contacts.
        shape->calculateLocalInertia(1, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape.get(), inertia);
        auto body = std::make_unique<btRigidBody>(info);
        body->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(-40.0f + i * 3, 30, 0)));
        // From here on RawLevel owns the body and its shape, and its destructor takes the body out
        // of the world.
        raw.world.addRigidBody(body.get());
        raw.shapes.push_back(std::move(shape));
        raw.objects.push_back(std::move(body));
    }
    PhysicsWorld& p = physics();
    p.setManualStepping(true);
    double oursMs = 0, rawMs = 0;
    int n = 0;
    float t = 0;
    // Runs of 50 steps on each side, so that neither works in the other's cache.
    const int run = 50;
    for (auto _ : state) {
        // Kept so that the raw run can go back to it and replay the same 50 values of t, which
        // gives both sides' characters the same moves.
        float t0s = t;
        auto t0 = Clock::now();
        for (int k = 0; k < run; ++k) {
            t += 0.02f;
            // A speed of 3 * sin(t) over 0.02 s: at most 0.06 per step, swinging back and forth.
            float dx = 0.02f * 3 * std::sin(t);
            for (SceneObject* c : ours.characters) c->transform().translate({dx, 0, 0}, true);
            p.step(0.02f);
        }
        oursMs += msSince(t0);
        t = t0s;
        t0 = Clock::now();
        for (int k = 0; k < run; ++k) {
            t += 0.02f;
            float dx = 0.02f * 3 * std::sin(t);
            for (btRigidBody* b : raw.movers) {
                btTransform x = b->getWorldTransform();
                x.getOrigin() += btVector3(dx, 0, 0);
                b->setWorldTransform(x);
            }
            raw.world.stepSimulation(0.02f, 0, 0.02f);
        }
        rawMs += msSince(t0);
        // Counts steps, not iterations, so the report is per step. The 40 iterations make 2,000
        // steps or 40 s of simulated time, which goes on well after the crates' fall.
        n += run;
    }
    report(state, oursMs, rawMs, n);
}
BENCHMARK(LevelStep)->Unit(benchmark::kMillisecond)->Iterations(40);

// A level of `count` static boxes on a square grid of cells with one box each, as a
// large level holds them: loading them (creating the objects and the first step that
// takes them in) and the ten frames after it, against raw Bullet adding the same boxes
// one by one and stepping ten times. 30 crates fall onto them meanwhile.
struct StaticField {
    std::vector<LevelLayout::Box> boxes;
    explicit StaticField(int count) {
        std::mt19937 rng(3);
        // The smallest square that holds count cells: 1,000 boxes need a side of 32, as 31 * 31 is
        // only 961.
        int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        std::uniform_real_distribution<float> jitter(-1, 1), s(1, 3), h(1, 6);
        for (int i = 0; i < count; ++i) {
            // Cells are 5 wide and centred on the origin: with a side of 32, box 33 is in column 1
            // and row 1, at (1 - 16) * 5 = -75 on both axes before jitter. Jitter of 1 and a half
            // width of 1.5 reach 2.5 at most, so neighbours don't overlap.
            float x = (i % side - side * 0.5f) * 5 + jitter(rng);
            float z = (i / side - side * 0.5f) * 5 + jitter(rng);
            Vector3 size{s(rng), h(rng), s(rng)};
            boxes.push_back({{x, size.y * 0.5f, z}, size});
        }
    }
};

void StaticLoad(benchmark::State& state) {
    StaticField field(static_cast<int>(state.range(0)));
    double loadMs = 0, framesMs = 0, rawLoadMs = 0, rawFramesMs = 0;
    int n = 0;
    for (auto _ : state) {
        {
            // Lives in its own block, so it is gone before the raw side is built. Creating and
            // destroying it fall outside the timers.
            World world;
            auto t0 = Clock::now();
            for (auto& b : field.boxes) {
                SceneObject& o = world.createObject("block");
                o.transform().setPosition(b.pos);
                o.add<BoxCollider>().size = b.size;
            }
            for (int i = 0; i < 30; ++i) {
                SceneObject& o = world.createObject("crate");
                // Crates start with their undersides at 9.5, above the tallest block at 6, so both
                // sides begin without contacts.
                o.transform().setPosition({-40.0f + i * 3, 10, 1});
                o.add<BoxCollider>();
                o.add<Rigidbody>();
            }
            world.step(0.02f);
            loadMs += msSince(t0);
            t0 = Clock::now();
            world.stepFrames(10, 0.02f);
            framesMs += msSince(t0);
            // Runs after both timers have been read. It guards against a load that looks fast
            // because colliders were left out.
            if (physics().colliderCount() != static_cast<int>(field.boxes.size()) + 30)
                state.SkipWithError("colliders missing");
        }
        {
            auto raw = std::make_unique<RawLevel>(LevelLayout{});
            // Only the field: drop the level the layout built.
            for (auto& o : raw->objects) {
                // Objects must leave the world before clear() frees them, as the world keeps plain
                // pointers to them.
                if (auto* rb = btRigidBody::upcast(o.get()))
                    raw->world.removeRigidBody(rb);
                else
                    raw->world.removeCollisionObject(o.get());
            }
            // Also keeps RawLevel's destructor from removing these objects a second time. Their
            // shapes stay in shapes, used by nothing, until raw is destroyed.
            raw->objects.clear();
            raw->movers.clear();
            auto t0 = Clock::now();
            for (auto& b : field.boxes)
                raw->addStatic(
                    btVector3(b.pos.x, b.pos.y, b.pos.z),
                    std::make_unique<btBoxShape>(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f));
            for (int i = 0; i < 30; ++i) {
                auto shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
                btVector3 inertia;
                shape->calculateLocalInertia(1, inertia);
                btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape.get(), inertia);
                auto body = std::make_unique<btRigidBody>(info);
                body->setWorldTransform(
                    btTransform(btQuaternion::getIdentity(), btVector3(-40.0f + i * 3, 10, 1)));
                raw->world.addRigidBody(body.get());
                raw->shapes.push_back(std::move(shape));
                raw->objects.push_back(std::move(body));
            }
            // Part of the load time, to match the first world.step on our side.
            raw->world.stepSimulation(0.02f, 0, 0.02f);
            rawLoadMs += msSince(t0);
            t0 = Clock::now();
            for (int k = 0; k < 10; ++k) raw->world.stepSimulation(0.02f, 0, 0.02f);
            rawFramesMs += msSince(t0);
        }
        ++n;
    }
    state.counters["load_ms"] = loadMs / n;
    state.counters["frames_ms"] = framesMs / n;
    state.counters["raw_load_ms"] = rawLoadMs / n;
    state.counters["raw_frames_ms"] = rawFramesMs / n;
}
BENCHMARK(StaticLoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
