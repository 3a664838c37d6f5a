// The waypoint walker's loop and turn, and the helicopter's patrol from point to point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "effects/follow_wavepoints.h"
#include "effects/heli_patrol.h"
#include "platform/animation.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;
using effects::fOLLOWwAVEPOINTS;
using effects::HeliPatrol;

namespace {

constexpr float kFrame = 1.0f / 60;

// A flat square floor of `size` units a side, its top at y = 0, with the navigation mesh
// built over it.
bool buildFloor(World& world, float size) {
    SceneObject& floor = world.createObject("Floor");
    floor.transform().setPosition({0, -0.5f, 0});
    auto& box = floor.add<BoxCollider>();
    box.size = {size, 1, size};
    box.navigationStatic = true;
    return navigation().build(world).ok;
}

float yawOf(const Transform& t) {
    return Vector3::signedAngle(Vector3::forward(), t.forward(), Vector3::up());
}

class Walker : public ::testing::Test {
protected:
    World world;
    SceneObject& route = world.createObject("Route");
    SceneObject& soldier = world.createObject("Soldier");
    AnimationController& anim = soldier.add<AnimationController>();

    void SetUp() override {
        std::string error;
        anim.controller = controllerFromText(
            R"({"format": 1,
                "parameters": [{"name": "Run", "type": "bool"},
                               {"name": "idle", "type": "bool", "default": true}],
                "defaultState": "stand", "states": [{"name": "stand", "length": 1}]})",
            "walker.json", &error);
        ASSERT_TRUE(anim.controller) << error;
        soldier.transform().setPosition({9, 0, 9});
    }
    void point(Vector3 at) {
        SceneObject& p = world.createObject("Point", &route.transform());
        p.transform().setPosition(at);
    }
    fOLLOWwAVEPOINTS& walker(float speed, float turn) {
        auto& w = soldier.add<fOLLOWwAVEPOINTS>();
        w.wavepoints = &route;
        w.speed = speed;
        w.LookrotationSpeed = turn;
        return w;
    }
};

TEST_F(Walker, LoopsThroughThePointsAndWrapsToTheFirst) {
    point({0, 0, 0});
    point({4, 0, 0});
    point({4, 0, 4});
    auto& w = walker(2, 6);
    std::vector<int> heading;
    std::vector<Vector3> where;
    for (int i = 0; i < 60 * 16; ++i) {
        const int before = w.increment;
        world.step(kFrame);
        if (w.increment != before) {
            heading.push_back(w.increment);
            where.push_back(soldier.transform().position());
        }
    }
    // Starts on the first point, then 4 + 4 + 5.66 units a lap at 2 units a second.
    const std::vector<int> expected{1, 2, 0, 1, 2};
    ASSERT_GE(heading.size(), expected.size());
    EXPECT_EQ(std::vector<int>(heading.begin(), heading.begin() + 5), expected);
    const Vector3 points[] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}};
    for (std::size_t i = 0; i < 5; ++i) {
        const Vector3 reached = points[(expected[i] + 2) % 3];
        EXPECT_LT(Vector3::distance(where[i], reached), 0.4f) << "switch " << i;
    }
    EXPECT_TRUE(anim.getBool("Run"));
    EXPECT_FALSE(anim.getBool("idle"));
}

TEST_F(Walker, TurnsGraduallyTowardsTheNextPoint) {
    point({0, 0, 0});
    point({10, 0, 0});   // to its right: a quarter turn from its start facing +z
    walker(1, kPi);      // half a turn a second: 3 degrees a frame
    world.step(kFrame);  // lands on the first point, makes for the second
    EXPECT_NEAR(yawOf(soldier.transform()), 0, 1e-3f);
    world.step(kFrame);
    EXPECT_NEAR(yawOf(soldier.transform()), 3, 0.05f);
    for (int i = 0; i < 10; ++i) world.step(kFrame);
    EXPECT_NEAR(yawOf(soldier.transform()), 33, 0.1f);
    for (int i = 0; i < 30; ++i) world.step(kFrame);
    EXPECT_NEAR(yawOf(soldier.transform()), 90, 0.1f);  // and no further
    // It walks straight at the point all the while, whatever way it faces.
    EXPECT_NEAR(soldier.transform().position().z, 0, 1e-4f);
    EXPECT_GT(soldier.transform().position().x, 0.6f);
}

TEST_F(Walker, DegenerateRoutes) {
    // One point: it stands on it, running on the spot.
    point({2, 0, 3});
    auto& w = walker(3, 2);
    for (int i = 0; i < 30; ++i) world.step(kFrame);
    EXPECT_LT(Vector3::distance(soldier.transform().position(), {2, 0, 3}), 1e-4f);
    EXPECT_EQ(w.increment, 0);
    EXPECT_TRUE(anim.getBool("Run"));
    EXPECT_FALSE(anim.getBool("idle"));

    // No speed: it stays where it was put, turns to face the point and runs in place.
    point({7, 0, 3});
    w.increment = 1;
    w.speed = 0;
    for (int i = 0; i < 120; ++i) world.step(kFrame);
    EXPECT_LT(Vector3::distance(soldier.transform().position(), {2, 0, 3}), 1e-4f);
    EXPECT_NEAR(yawOf(soldier.transform()), 90, 0.1f);
    EXPECT_EQ(w.increment, 1);
}

TEST_F(Walker, AnEmptyRouteLeavesItWhereItStands) {
    walker(3, 2);
    for (int i = 0; i < 30; ++i) world.step(kFrame);
    EXPECT_LT(Vector3::distance(soldier.transform().position(), {9, 0, 9}), 1e-4f);
    EXPECT_FALSE(anim.getBool("Run"));  // nothing set on the controller
    EXPECT_TRUE(anim.getBool("idle"));

    soldier.get<fOLLOWwAVEPOINTS>()->wavepoints = nullptr;
    world.step(kFrame);
    EXPECT_LT(Vector3::distance(soldier.transform().position(), {9, 0, 9}), 1e-4f);
}

TEST(TurnDirection, StepsByTheAngleAndKeepsTheLength) {
    const Vector3 f{0, 0, 2};
    Vector3 r = effects::turnDirectionTowards(f, {1, 0, 0}, 30 * kDegToRad);
    EXPECT_NEAR(Vector3::angle(f, r), 30, 1e-3f);
    EXPECT_NEAR(r.length(), 2, 1e-4f);
    r = effects::turnDirectionTowards(f, {1, 0, 0}, kPi);  // more than enough: on target
    EXPECT_NEAR(r.x, 2, 1e-4f);
    r = effects::turnDirectionTowards(f, {0, 0, -5}, 90 * kDegToRad);  // straight behind
    EXPECT_NEAR(Vector3::angle(f, r), 90, 1e-2f);
    EXPECT_NEAR(r.y, 0, 1e-4f);
    r = effects::turnDirectionTowards(f, {}, 1);
    EXPECT_EQ(r, f);
}

class Patrol : public ::testing::Test {
protected:
    World world;
    std::string cache =
        std::string(SHOOTER_BINARY_DIR) + "/test-heli-navmesh-" + std::to_string(::getpid());
    SceneObject& heli = world.createObject("Helicopter");
    NavigationAgent* agent = nullptr;
    std::vector<Transform*> points;

    void SetUp() override {
        std::filesystem::remove_all(cache);
        navigation().setCacheDirectory(cache);
        ASSERT_TRUE(buildFloor(world, 40));
        heli.transform().setPosition({0, 0, 0});
        agent = &heli.add<NavigationAgent>();
        agent->speed = 10;
        agent->acceleration = 40;
    }
    void TearDown() override { std::filesystem::remove_all(cache); }
    void point(Vector3 at, float yaw) {
        SceneObject& p = world.createObject("Point");
        p.transform().setPosition(at);
        p.transform().setEuler({0, yaw, 0});
        points.push_back(&p.transform());
    }
    HeliPatrol& patrol() {
        auto& h = heli.add<HeliPatrol>();
        for (Transform* p : points) h.points.push_back(p);
        return h;
    }
};

TEST_F(Patrol, VisitsThePointsInTurnAndStartsOver) {
    point({8, 0, 0}, 90);
    point({8, 0, 8}, 0);
    point({0, 0, 8}, 270);
    auto& h = patrol();
    world.step(kFrame);
    EXPECT_FALSE(agent->autoBraking);
    EXPECT_EQ(h.DestPoint(), 1);
    EXPECT_LT(Vector3::distance(agent->destination(), {8, 0, 0}), 0.3f);
    EXPECT_NEAR(heli.transform().euler().y, 90, 0.01f);  // the point's turn, at once

    std::vector<int> visited;
    int last = h.DestPoint();
    for (int i = 0; i < 60 * 20 && visited.size() < 5; ++i) {
        world.step(kFrame);
        if (h.DestPoint() != last) {
            const int reached = (last + 2) % 3;  // the point it was sent to
            visited.push_back(reached);
            EXPECT_LT(Vector3::distance(heli.transform().position(), points[reached]->position()),
                      1.5f);
            last = h.DestPoint();
        }
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 0, 1}));
}

// The shipped helicopter flies over a soldier walking the other way beneath its route: the
// soldier keeps his line, he does not step aside for it.
TEST(ShippedHelicopter, FliesOverGroundAgentsWithoutTurningThemAside) {
    World world;
    navigation().setCacheDirectory("");
    ASSERT_TRUE(buildFloor(world, 80));
    std::string error;
    Template heliTemplate = loadTemplate("templates/effects/helicopter_patrol.json", &error);
    ASSERT_TRUE(heliTemplate) << error;
    world.instantiate(heliTemplate);
    SceneObject& soldier = world.createObject("Soldier");
    soldier.transform().setPosition({20, 0, -30});
    auto& walker = soldier.add<NavigationAgent>();
    walker.speed = 4;
    walker.acceleration = 20;
    world.step(kFrame);
    ASSERT_TRUE(walker.setDestination({-25, 0, -30}));  // along the route's first leg

    HeliPatrol* patrol = world.findComponent<HeliPatrol>();
    ASSERT_NE(patrol, nullptr);
    bool passed = false;
    float swerve = 0;
    for (int i = 0; i < 60 * 12; ++i) {
        world.step(kFrame);
        swerve = std::max(swerve, std::fabs(soldier.transform().position().z + 30));
        passed = passed || patrol->transform().position().x > soldier.transform().position().x;
    }
    EXPECT_TRUE(passed) << "the helicopter never came over him";
    EXPECT_LT(swerve, 0.02f);
    EXPECT_NEAR(soldier.transform().position().x, -25, 0.2f);
}

TEST_F(Patrol, NoPointsLeavesTheAgentIdle) {
    auto& h = patrol();
    for (int i = 0; i < 30; ++i) world.step(kFrame);
    EXPECT_FALSE(agent->hasPath());
    EXPECT_EQ(h.DestPoint(), 0);
    EXPECT_LT(heli.transform().position().length(), 0.5f);
}

}  // namespace
