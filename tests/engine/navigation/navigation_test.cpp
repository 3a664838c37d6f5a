// Navmesh builds and their cache, path queries, and agents on the crowd.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/navigation/navigation_internals.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;

class NavigationTest : public ::testing::Test {
protected:
    World world;
    std::string cache =
        std::string(SHOOTER_BINARY_DIR) + "/test-navmesh-cache-" + std::to_string(::getpid());

    void SetUp() override {
        std::filesystem::remove_all(cache);
        navigation().setCacheDirectory(cache);
    }
    void TearDown() override { std::filesystem::remove_all(cache); }

    SceneObject& solid(const std::string& name, Vector3 pos, Vector3 size) {
        SceneObject& o = world.createObject(name);
        o.transform().setPosition(pos);
        auto& b = o.add<BoxCollider>();
        b.size = size;
        b.navigationStatic = true;
        return o;
    }
    // A 40 x 40 floor with a wall across part of it, and a separate island to the east.
    void level() {
        solid("floor", {0, -0.5f, 0}, {40, 1, 40});
        solid("wall", {0, 1.5f, 5}, {1, 3, 20});  // from z = -5 to z = 15
        solid("island", {40, -0.5f, 0}, {6, 1, 6});
        NavMeshBuildResult r = navigation().build(world);
        ASSERT_TRUE(r.ok) << r.error;
    }
    NavigationAgent& agent(Vector3 at, float speed = 4, float acceleration = 8) {
        SceneObject& o = world.createObject("agent");
        o.transform().setPosition(at);
        auto& a = o.add<NavigationAgent>();
        a.speed = speed;
        a.acceleration = acceleration;
        a.radius = 0.4f;  // as the mesh was built for
        return a;
    }
    void frames(int n) { world.stepFrames(n, kFrame); }
};

TEST_F(NavigationTest, BuildsOnceThenReadsTheCache) {
    solid("floor", {0, -0.5f, 0}, {40, 1, 40});
    NavMeshBuildResult first = navigation().build(world);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_FALSE(first.fromCache);
    EXPECT_GT(first.polygons, 0);
    EXPECT_TRUE(navigation().hasMesh());

    NavMeshBuildResult second = navigation().build(world);
    ASSERT_TRUE(second.ok);
    EXPECT_TRUE(second.fromCache);
    EXPECT_EQ(second.polygons, first.polygons);

    // Other geometry is another key.
    solid("box", {5, 0.5f, 5}, {2, 1, 2});
    EXPECT_FALSE(navigation().build(world).fromCache);

    // A damaged file is rebuilt, not trusted.
    for (auto& f : std::filesystem::directory_iterator(cache)) {
        std::ofstream(f.path(), std::ios::binary | std::ios::trunc) << "garbage";
    }
    LogCapture log;
    NavMeshBuildResult again = navigation().build(world);
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.fromCache);
    EXPECT_TRUE(log.contains("building again"));
}

TEST_F(NavigationTest, NothingToBuildFromIsAnErrorNotACrash) {
    LogCapture log;
    NavMeshBuildResult r = navigation().build(world);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(navigation().hasMesh());
    EXPECT_TRUE(log.contains("no static geometry"));
    std::vector<float> v{0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<int> bad{0, 1, 7};
    EXPECT_FALSE(navigation().build(v, bad, NavMeshSettings{}).ok);
    NavigationAgent& a = agent({0, 0, 0});
    EXPECT_FALSE(a.isOnNavMesh());
    EXPECT_FALSE(a.setDestination({1, 0, 1}));
    frames(2);  // agents without a mesh are left alone
}

TEST_F(NavigationTest, PathsGoAroundWallsAndReportUnreachableEnds) {
    level();
    std::vector<Vector3> corners;
    bool complete = false;
    ASSERT_TRUE(navigation().findPath({-5, 0, 5}, {5, 0, 5}, corners, &complete));
    EXPECT_TRUE(complete);
    EXPECT_GT(corners.size(), 2u);  // the wall is in the way
    EXPECT_NEAR(corners.back().x, 5.0f, 0.3f);

    ASSERT_TRUE(navigation().findPath({-5, 0, 5}, {40, 0, 0}, corners, &complete));
    EXPECT_FALSE(complete);
    EXPECT_LT(corners.back().x, 20.5f);  // the floor's edge, not the island

    Vector3 p;
    EXPECT_TRUE(navigation().nearestPoint({3, 1, 3}, p));
    EXPECT_NEAR(p.y, 0.0f, 0.3f);
    EXPECT_FALSE(navigation().nearestPoint({3, 0, 100}, p));
}

TEST_F(NavigationTest, AnAgentReachesItsDestinationAtItsSpeedAndAcceleration) {
    level();
    NavigationAgent& a = agent({-15, 0, -15}, 4, 8);
    ASSERT_TRUE(a.isOnNavMesh());
    EXPECT_FALSE(a.hasPath());
    EXPECT_EQ(a.remainingDistance(), kInfinity);
    ASSERT_TRUE(a.setDestination({-15, 0, 5}));
    EXPECT_TRUE(a.pathPending());
    EXPECT_FALSE(a.hasPath());
    float topSpeed = 0;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        topSpeed = std::max(topSpeed, a.velocity().length());
    }
    EXPECT_TRUE(a.hasPath());
    EXPECT_FALSE(a.pathPending());
    // Half a second to reach 4 units/s (1 unit), then 4 units/s: about 3 units in 1 s.
    float travelled = a.transform().position().z + 15;
    EXPECT_NEAR(travelled, 3.0f, 0.4f);
    EXPECT_LE(topSpeed, 4.05f);
    EXPECT_NEAR(a.remainingDistance(), 20.0f - travelled, 0.3f);
    frames(360);
    EXPECT_NEAR(a.transform().position().z, 5.0f, 0.15f);
    EXPECT_LT(a.remainingDistance(), 0.15f);
    EXPECT_TRUE(a.pathComplete());
    EXPECT_LT(a.velocity().length(), 0.05f);
    // It turned to face where it went.
    EXPECT_GT(a.transform().forward().z, 0.9f);
}

TEST_F(NavigationTest, StoppingDistanceAndTheStoppedFlag) {
    level();
    NavigationAgent& a = agent({-15, 0, -15});
    a.stoppingDistance = 3;
    ASSERT_TRUE(a.setDestination({-15, 0, 5}));
    frames(600);
    float left = 5 - a.transform().position().z;
    EXPECT_GT(left, 2.0f);
    EXPECT_LT(left, 3.2f);
    EXPECT_LT(a.velocity().length(), 0.05f);

    NavigationAgent& b = agent({-10, 0, -15});
    ASSERT_TRUE(b.setDestination({-10, 0, 5}));
    b.isStopped = true;
    frames(60);
    EXPECT_NEAR(b.transform().position().z, -15.0f, 0.05f);
    EXPECT_TRUE(b.hasPath());  // the path is kept
    b.isStopped = false;
    frames(60);
    EXPECT_GT(b.transform().position().z, -13.0f);
    b.resetPath();
    EXPECT_FALSE(b.hasPath());
}

TEST_F(NavigationTest, UnreachableDestinationsGetAsCloseAsTheMeshAllows) {
    level();
    NavigationAgent& a = agent({15, 0, 0}, 6, 20);
    ASSERT_TRUE(a.setDestination({40, 0, 0}));  // on the island
    frames(300);
    EXPECT_FALSE(a.pathComplete());
    EXPECT_GT(a.transform().position().x, 19.0f);
    EXPECT_LT(a.transform().position().x, 20.5f);
    EXPECT_FALSE(a.setDestination({0, 0, 500}));  // nowhere near the mesh
}

TEST_F(NavigationTest, OffMeshAgentsAndReplacingOnTheMesh) {
    level();
    NavigationAgent& off = agent({0, 0, 200});
    EXPECT_FALSE(off.isOnNavMesh());
    LogCapture log;
    EXPECT_FALSE(off.setDestination({0, 0, 0}));
    EXPECT_TRUE(log.contains("not on the navigation mesh"));

    NavigationAgent& a = agent({-10, 0, -10});
    ASSERT_TRUE(a.isOnNavMesh());
    a.setEnabled(false);
    EXPECT_FALSE(a.isOnNavMesh());
    a.transform().setPosition({-12, 1.2f, -10});  // floating above the floor
    a.setEnabled(true);
    EXPECT_TRUE(a.isOnNavMesh());
    EXPECT_NEAR(a.transform().position().y, 0.0f, 0.3f);
    EXPECT_NEAR(a.transform().position().x, -12.0f, 0.2f);

    EXPECT_TRUE(a.warp({10, 0, -10}));
    EXPECT_NEAR(a.transform().position().x, 10.0f, 0.2f);
    EXPECT_FALSE(a.warp({10, 0, 300}));
    EXPECT_FALSE(a.isOnNavMesh());
}

TEST_F(NavigationTest, AgentsGoneWhileTheirPathIsPendingLeaveNothingBehind) {
    level();
    NavigationAgent& a = agent({-15, 0, -15});
    NavigationAgent& b = agent({-12, 0, -15});
    ASSERT_TRUE(a.setDestination({15, 0, 10}));
    ASSERT_TRUE(b.setDestination({15, 0, 10}));
    EXPECT_TRUE(a.pathPending());
    world.destroyNow(a.object());  // before the crowd has planned its path
    b.setEnabled(false);
    // A newcomer takes the freed places; it must not inherit the old requests.
    NavigationAgent& c = agent({-15, 0, -15});
    b.setEnabled(true);
    frames(60);
    EXPECT_FALSE(c.hasPath());
    EXPECT_FALSE(b.hasPath());  // switched off and on: placed again, without its path
    EXPECT_NEAR(c.transform().position().x, -15.0f, 0.2f);
    EXPECT_NEAR(b.transform().position().x, -12.0f, 0.2f);

    ASSERT_TRUE(c.setDestination({15, 0, 10}));
    world.unloadScene();  // agents and the mesh go while a path is pending
    EXPECT_EQ(navigation().agentCount(), 0);
    EXPECT_FALSE(navigation().hasMesh());
    frames(5);
}

TEST_F(NavigationTest, AgentsDoNotMoveWhilePausedAndMakeTheirBodyKinematic) {
    level();
    NavigationAgent& a = agent({-15, 0, -15});
    Rigidbody& rb = a.object().add<Rigidbody>();
    a.setEnabled(false);
    a.setEnabled(true);
    EXPECT_TRUE(rb.isKinematic);
    ASSERT_TRUE(a.setDestination({-15, 0, 5}));
    world.time().setTimeScale(0);
    frames(30);
    EXPECT_NEAR(a.transform().position().z, -15.0f, 1e-3f);
    world.time().setTimeScale(1);
    frames(30);
    EXPECT_GT(a.transform().position().z, -14.5f);
    EXPECT_NEAR(a.transform().position().y, 0.0f, 0.3f);  // not fallen through the floor
}

// One agent walks straight through the place where another stands. In the crowd the
// walker steers round the stander; with either of them out of the crowd it walks on
// straight and the stander is not pushed.
TEST_F(NavigationTest, AnAgentOutOfTheCrowdIsNeitherAvoidedNorAvoiding) {
    struct Case {
        const char* what;
        bool walkerInCrowd, standerInCrowd;
        bool standerLeavesLater;  // placed in the crowd, leaves it once walking starts
        bool steersRound;
    };
    const Case cases[] = {
        {"both in the crowd", true, true, false, true},
        {"the stander out of the crowd", true, false, false, false},
        {"the walker out of the crowd", false, true, false, false},
        {"the stander leaves the crowd", true, true, true, false},
    };
    level();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavigationAgent& stander = agent({-10, 0, -10});
        stander.inCrowd = c.standerInCrowd;
        NavigationAgent& walker = agent({-16, 0, -10});
        walker.inCrowd = c.walkerInCrowd;
        frames(1);
        ASSERT_TRUE(walker.setDestination({-4, 0, -10}));
        if (c.standerLeavesLater) stander.inCrowd = false;
        float swerve = 0;
        for (int i = 0; i < 300; ++i) {
            frames(1);
            swerve = std::max(swerve, std::fabs(walker.transform().position().z + 10));
        }
        EXPECT_NEAR(walker.transform().position().x, -4.0f, 0.2f);
        if (c.steersRound)
            EXPECT_GT(swerve, 0.3f);
        else
            EXPECT_LT(swerve, 0.02f);
        EXPECT_TRUE(stander.isOnNavMesh());
        EXPECT_EQ(stander.remainingDistance(), kInfinity);
        if (!c.steersRound) {
            const Vector3 at = stander.transform().position();
            EXPECT_LT(Vector2::distance({at.x, at.z}, {-10, -10}), 0.05f);
        }
        world.destroyNow(stander.object());
        world.destroyNow(walker.object());
    }
}

}  // namespace

namespace {

TEST(NavigationScene, AgentsWithoutAMeshGetOneBuiltAtTheirFirstFrame) {
    World world;
    std::string cache =
        std::string(SHOOTER_BINARY_DIR) + "/test-navmesh-auto-" + std::to_string(::getpid());
    navigation().setCacheDirectory(cache);
    SceneObject& floor = world.createObject("floor");
    floor.transform().setPosition({0, -0.5f, 0});
    auto& b = floor.add<BoxCollider>();
    b.size = {20, 1, 20};
    b.navigationStatic = true;
    SceneObject& o = world.createObject("agent");
    auto& a = o.add<NavigationAgent>();
    EXPECT_FALSE(a.isOnNavMesh());
    world.step(1.0f / 60);
    EXPECT_TRUE(navigation().hasMesh());
    EXPECT_TRUE(a.isOnNavMesh());
    world.unloadScene();
    EXPECT_FALSE(navigation().hasMesh());
    std::filesystem::remove_all(cache);
}

}  // namespace

namespace {

TEST(NavigationScene, ALoadedLevelHasItsMeshBeforeItsFirstFrame) {
    World world;
    std::string cache =
        std::string(SHOOTER_BINARY_DIR) + "/test-navmesh-load-" + std::to_string(::getpid());
    navigation().setCacheDirectory(cache);
    LoadResult r = loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "Ground", "position": [0, -0.5, 0],
         "components": [{"type": "BoxCollider", "size": [20, 1, 20], "navigationStatic": true}]}]})",
                                 "level.json");
    ASSERT_TRUE(r) << r.error;
    EXPECT_TRUE(navigation().hasMesh());
    // A scene without navigation geometry builds nothing and logs nothing.
    LogCapture log;
    ASSERT_TRUE(
        loadSceneText(world, R"({"format": 1, "objects": [{"name": "Menu"}]})", "menu.json"));
    EXPECT_FALSE(navigation().hasMesh());
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    std::filesystem::remove_all(cache);
}

}  // namespace

namespace {

// A crowd of agents on one floor, told the same things in the same order; `sampleAll` has
// Detour sample the velocity of every agent, the held ones too.
struct Crowd {
    std::unique_ptr<World> world = std::make_unique<World>();
    std::vector<NavigationAgent*> agents;

    explicit Crowd(bool sampleAll) {
        NavigationWorld& nav = world->system<NavigationWorld>();
        nav.setCacheDirectory("");
        nav.impl().sampleHeldAgents = sampleAll;
        SceneObject& floor = world->createObject("floor");
        floor.transform().setPosition({0, -0.5f, 0});
        auto& box = floor.add<BoxCollider>();
        box.size = {24, 1, 24};
        box.navigationStatic = true;
        EXPECT_TRUE(nav.build(*world).ok);
        for (int i = 0; i < 36; ++i) {
            SceneObject& o = world->createObject("agent");
            o.transform().setPosition(
                {-5.5f + 2.2f * float(i % 6), 0, -5.5f + 2.2f * float(i / 6)});
            auto& a = o.add<NavigationAgent>();
            a.speed = 3.5f, a.acceleration = 8, a.radius = 0.4f;
            agents.push_back(&a);
        }
    }
};

bool sameBits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// Agents held still on their way (stopped, or at speed 0, with a path) are not sampled by
// Detour's avoidance, which would find them no velocity: every agent must move bit for bit
// as it does when all are sampled, among walkers, standers and agents that lost their path.
TEST(NavigationCrowd, AgentsHeldStillMoveAsWhenEveryAgentIsSampled) {
    Crowd sampled(true), held(false);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> where(-5, 5), draw(0, 1);  // a crowded middle
    int heldWithAPath = 0;
    for (int frame = 0; frame < 900; ++frame) {
        if (frame % 15 == 0) {
            for (std::size_t i = 0; i < held.agents.size(); ++i) {
                const float d = draw(rng);
                const Vector3 to{where(rng), 0, where(rng)};
                for (Crowd* c : {&sampled, &held}) {
                    NavigationAgent& a = *c->agents[i];
                    if (d < 0.3f)
                        a.setDestination(to), a.isStopped = false, a.speed = 3.5f;
                    else if (d < 0.5f)
                        a.isStopped = true;
                    else if (d < 0.6f)
                        a.speed = 0;
                    else if (d < 0.7f)
                        a.resetPath();
                    else if (d < 0.8f)
                        a.isStopped = false, a.speed = 3.5f;
                    else if (d < 0.9f)
                        a.speed = 0.3f;  // slow, not held: still steers round the others
                }
            }
        }
        sampled.world->step(kFrame);
        held.world->step(kFrame);
        for (std::size_t i = 0; i < held.agents.size(); ++i) {
            const NavigationAgent& a = *sampled.agents[i];
            const NavigationAgent& b = *held.agents[i];
            const Vector3 pa = a.transform().position(), pb = b.transform().position();
            const Quaternion ra = a.transform().rotation(), rb = b.transform().rotation();
            const Vector3 va = a.velocity(), vb = b.velocity();
            ASSERT_TRUE(sameBits(&pa, &pb, sizeof pa) && sameBits(&ra, &rb, sizeof ra) &&
                        sameBits(&va, &vb, sizeof va))
                << "agent " << i << " at frame " << frame;
            if ((b.isStopped || b.speed == 0) && b.hasPath()) ++heldWithAPath;
        }
    }
    EXPECT_GT(heldWithAPath, 1000);  // the case skipped came up often
}

}  // namespace
