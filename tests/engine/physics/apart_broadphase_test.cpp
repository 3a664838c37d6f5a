// Moving kinematic bodies spared the broadphase searches for pairs they cannot have find
// the same pairs, in the same order, as with Bullet searching everything: the same
// contacts and trigger calls, the same casts, the same simulation to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/physics/physics_internals.h"
#include "platform/physics.h"
#include "platform/scene.h"

using namespace engine;

namespace {

constexpr float kStep = 0.02f;

std::string bits(float f) {
    char s[16];
    std::snprintf(s, sizeof s, "%a", static_cast<double>(f));
    return s;
}
std::string bits(Vector3 v) {
    return bits(v.x) + " " + bits(v.y) + " " + bits(v.z);
}

// Writes every trigger and contact call its object gets into the shared trace.
class Witness : public Component {
public:
    std::vector<std::string>* trace = nullptr;

protected:
    void onTriggerEnter(Collider& c) override { note("trigger enter", c); }
    void onTriggerExit(Collider& c) override { note("trigger exit", c); }
    void onContactEnter(const Collision& k) override { note("contact enter", *k.collider); }
    void onContactExit(const Collision& k) override { note("contact exit", *k.collider); }

private:
    void note(const char* what, const Collider& other) {
        trace->push_back(object().name() + " " + what + " " + other.name());
    }
};

// A yard: the ground and a wall, a trigger zone, three soldiers of kinematic limbs that
// overlap one another and walk (one falls dead half way and is stood up again later), a
// post without a body that is moved through them, a kinematic body carrying a sensor
// trigger, a crate on a kinematic lift, a crate that goes to sleep, is then swept by a
// kinematic pusher and met by a kinematic gate, one that is woken where it lies and
// then swept, and balls dropped on the soldiers.
class Yard {
public:
    World world;
    std::vector<std::string> trace;

    // Each limb a Bullet body of its own unless `riding`, when the limbs of a soldier
    // ride on its first (fewer kinematic bodies, each one a compound).
    Yard(bool sparing, bool riding) {
        EXPECT_TRUE(server().impl().spareKinematicSearches(sparing));
        server().impl().groupKinematicBodies(riding);
        solid("Ground", {0, -0.5f, 0}, {30, 1, 30});
        solid("Wall", {0, 1.5f, 8}, {12, 3, 0.5f});
        solid("Zone", {0, 1, 0}, {2, 2, 2}).get<BoxCollider>()->isTrigger = true;
        for (int s = 0; s < 3; ++s) soldier(s);
        post = &solid("Post", {-8, 0.6f, -2}, {0.4f, 1.2f, 0.4f});
        watch(*post);
        SceneObject& carrier = kinematic("Carrier", {-6, 1, 0}, {1, 1, 1});
        SceneObject& sensor = world.createObject("Sensor");
        sensor.transform().setParent(&carrier.transform(), false);
        auto& sphere = sensor.add<SphereCollider>();
        sphere.isTrigger = true;
        sphere.radius = 1.5f;
        watch(sensor);
        lift = &kinematic("Lift", {5, 0.5f, -5}, {2, 0.5f, 2});
        dynamic("Lifted Crate", {5, 1.5f, -5});
        dynamic("Sleeper", {-5, 0.5f, 6});
        pusher = &kinematic("Pusher", {-9, 0.5f, 6}, {1, 1, 1});
        gate = &kinematic("Gate", {-1, 0.5f, 6}, {1, 1, 1});
        dynamic("Napper", {8, 0.5f, -7});
        napper = crates.back();
        sweeper = &kinematic("Sweeper", {10, 0.5f, -7}, {1, 1, 1});
        carrierBody = carrier.get<Rigidbody>();
    }
    PhysicsWorld& server() { return world.system<PhysicsWorld>(); }

    void run(int steps) {
        for (int i = 0; i < steps; ++i) {
            const float t = static_cast<float>(step++) * kStep;
            walk(t);
            if (step % 15 == 0) drop();
            if (step == 60) fall(soldiers[1], true);
            if (step == 140) fall(soldiers[1], false);
            if (step == 150) napper->wakeUp();  // woken where it lies, then swept
            world.stepFrames(1, kStep);
            record();
        }
    }

private:
    std::vector<std::vector<Rigidbody*>> soldiers;
    std::vector<Rigidbody*> balls, crates;
    SceneObject* lift = nullptr;
    SceneObject* pusher = nullptr;
    SceneObject* post = nullptr;
    SceneObject* gate = nullptr;
    SceneObject* sweeper = nullptr;
    Rigidbody* napper = nullptr;
    Rigidbody* carrierBody = nullptr;
    int step = 0;

    SceneObject& solid(const char* name, Vector3 pos, Vector3 size) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(pos);
        o.add<BoxCollider>().size = size;
        return o;
    }
    void watch(SceneObject& o) { o.add<Witness>().trace = &trace; }
    SceneObject& kinematic(const std::string& name, Vector3 pos, Vector3 size,
                           Transform* parent = nullptr) {
        SceneObject& o = world.createObject(name);
        if (parent) o.transform().setParent(parent, false);
        o.transform().setLocalPosition(pos);
        o.add<BoxCollider>().size = size;
        o.add<Rigidbody>().isKinematic = true;
        watch(o);
        return o;
    }
    void dynamic(const std::string& name, Vector3 pos) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(pos);
        o.add<BoxCollider>();
        crates.push_back(&o.add<Rigidbody>());
        watch(o);
    }
    // A chain of limbs, each a kinematic body on a child of the one before, overlapping.
    void soldier(int s) {
        std::vector<Rigidbody*> limbs;
        Transform* parent = nullptr;
        for (int l = 0; l < 5; ++l) {
            Vector3 at = l == 0 ? Vector3{-3.0f + 3.0f * s, 0.6f, -2} : Vector3{0, 0.35f, 0.1f};
            SceneObject& limb =
                kinematic("Soldier " + std::to_string(s) + " limb " + std::to_string(l), at,
                          {0.5f, 0.5f, 0.5f}, parent);
            limbs.push_back(limb.get<Rigidbody>());
            parent = &limb.transform();
        }
        soldiers.push_back(limbs);
    }
    void walk(float t) {
        for (std::size_t s = 0; s < soldiers.size(); ++s) {
            const auto& limbs = soldiers[s];
            if (!limbs[0]->isKinematic) continue;
            const float phase = t * 1.3f + static_cast<float>(s) * 2.1f;
            limbs[0]->transform().setPosition(
                {-3.0f + 3.0f * static_cast<float>(s) + 2.5f * std::sin(phase), 0.6f,
                 -2.0f + 3.0f * std::cos(phase * 0.7f)});
            for (std::size_t l = 1; l < limbs.size(); ++l)
                limbs[l]->transform().setLocalRotation(Quaternion::fromEuler(
                    {25 * std::sin(phase * 3 + static_cast<float>(l)), 0, 0}));
        }
        carrierBody->transform().setPosition({-6 + 6 * std::sin(t * 0.9f), 1, 0});
        lift->transform().setPosition({5, 0.5f + 0.5f * std::sin(t * 2), -5});
        if (t > 2) pusher->transform().setPosition({-9 + 3 * (t - 2), 0.5f, 6});
        post->transform().setPosition({-8 + 4 * t, 0.6f, -2 + std::sin(t)});
        if (t > 3) gate->transform().setPosition({-1 - 1.5f * (t - 3), 0.5f, 6});
        if (t > 3) sweeper->transform().setPosition({10 - 3 * (t - 3), 0.5f, -7});
    }
    // Onto a soldier, off centre.
    void drop() {
        SceneObject& o = world.createObject("Ball " + std::to_string(balls.size()));
        const auto& target = soldiers[balls.size() % soldiers.size()];
        o.transform().setPosition(target[0]->transform().position() + Vector3{0.1f, 2.5f, 0});
        o.add<SphereCollider>().radius = 0.3f;
        balls.push_back(&o.add<Rigidbody>());
        watch(o);
    }
    void fall(const std::vector<Rigidbody*>& limbs, bool dead) {
        for (Rigidbody* limb : limbs) limb->isKinematic = !dead;
    }

    static std::string listed(std::string line, const std::vector<std::string>& items) {
        for (const std::string& i : items) line += " [" + i + "]";
        return line;
    }
    void record() {
        auto& impl = server().impl();
        std::vector<std::string> pairs;
        btBroadphasePairArray& array = impl.dynamics->getPairCache()->getOverlappingPairArray();
        for (int i = 0; i < array.size(); ++i) {
            auto name = [&](btBroadphaseProxy* p) {
                auto* o = static_cast<btCollisionObject*>(p->m_clientObject);
                int c = impl.colliderOf(o, 0);
                return c >= 0 ? impl.colliders[c].collider->name() : std::string("?");
            };
            pairs.push_back(name(array[i].m_pProxy0) + "|" + name(array[i].m_pProxy1));
        }
        trace.push_back(listed("pairs", pairs));  // in the broadphase's order
        std::vector<CastHit> hits;
        server().castRayAll(Ray({-8, 0.8f, -2}, {1, 0, 0}), hits, 20);
        std::string line = "ray";
        for (const CastHit& h : hits) line += " " + h.collider->name() + " " + bits(h.distance);
        trace.push_back(line);
        CastHit hit;
        if (server().castSphere(Ray({0, 3, -2}, {0, -1, 0}), 0.4f, hit, 5))
            trace.push_back("sphere " + hit.collider->name() + " " + bits(hit.point));
        std::vector<Collider*> near;
        server().overlapSphere({0, 1, -2}, 2, near);
        std::vector<std::string> names;
        for (Collider* c : near) names.push_back(c->name());
        trace.push_back(listed("overlap", names));
        for (const auto& limbs : soldiers)
            for (Rigidbody* limb : limbs)
                if (!limb->isKinematic) trace.push_back(bits(limb->transform().position()));
        for (Rigidbody* ball : balls) trace.push_back(bits(ball->transform().position()));
        for (Rigidbody* crate : crates) trace.push_back(bits(crate->transform().position()));
    }
};

}  // namespace

std::vector<std::string> traceOfYard(bool sparing, bool riding, long long* spared = nullptr,
                                     long long* made = nullptr) {
    Yard yard(sparing, riding);
    yard.run(200);
    if (spared) *spared = yard.server().impl().broadphase->searchesSpared();
    if (made) *made = yard.server().impl().broadphase->searchesMade();
    return yard.trace;
}

// The yard's trace with sparing searches, after checking that it is the one of Bullet
// searching everything, line for line.
std::vector<std::string> sameTraceBothWays(bool riding, long long& spared, long long& made) {
    const std::vector<std::string> plain = traceOfYard(false, riding);
    std::vector<std::string> sparing = traceOfYard(true, riding, &spared, &made);
    for (std::size_t i = 0; i < std::min(plain.size(), sparing.size()); ++i)
        if (plain[i] != sparing[i]) {
            ADD_FAILURE() << "line " << i << ": " << plain[i] << " | " << sparing[i];
            break;
        }
    EXPECT_EQ(plain.size(), sparing.size());
    return sparing;
}

TEST(ApartBroadphase, SparedSearchesFindTheSamePairsContactsCastsAndMotion) {
    long long spared = 0, made = 0;
    const std::vector<std::string> sparing = sameTraceBothWays(false, spared, made);
    // Both ways of searching were taken: the list, and the tree where it cannot stand in.
    EXPECT_GT(spared, 1000);
    EXPECT_GT(made, 0);
    // The yard does what it is for: every kind of meeting happened.
    auto seen = [&](const std::string& part, const std::string& start = "") {
        for (const auto& l : sparing)
            if (l.rfind(start, 0) == 0 && l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(seen("Sensor trigger enter Soldier"));
    EXPECT_TRUE(seen("Lifted Crate contact enter Lift"));
    EXPECT_TRUE(seen("Sleeper contact enter Pusher"));
    EXPECT_TRUE(seen("Sleeper contact enter Gate"));  // awake again
    EXPECT_TRUE(seen("Napper contact enter Sweeper"));
    EXPECT_TRUE(seen("contact enter Soldier 0 limb"));
    EXPECT_TRUE(seen("Soldier 1 limb 0 contact enter Ground"));  // fell dead
    EXPECT_TRUE(seen("trigger enter Zone"));
    EXPECT_TRUE(seen("Post contact enter Ball"));
    EXPECT_TRUE(seen("ray Soldier"));
    EXPECT_TRUE(seen("[Soldier", "overlap"));
}

TEST(ApartBroadphase, SparedSearchesFindTheSamePairsWithLimbsRidingOnTheirSoldier) {
    long long spared = 0, made = 0;
    sameTraceBothWays(true, spared, made);
    EXPECT_GT(spared, 100);
    EXPECT_GT(made, 0);
}
