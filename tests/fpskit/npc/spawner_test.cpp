// The spawner's settings on each NPC it makes, its limits, waypoint groups, and move
// triggers.
#include <gtest/gtest.h>

#include "npc_scene.h"
#include "platform/log.h"
#include "platform/physics.h"

using namespace engine;
using namespace npc_test;
using fpskit::KitNpcSpawner;
using fpskit::KitWaypointGroup;

namespace {

// The order of the children is the order of the route: W1, W2 and W3 have indexes 0, 1 and 2,
// while the spawner's firstWaypoint counts from one.
constexpr const char* kRoute = R"(
    {"name": "Route", "id": "route", "components": [{"type": "KitWaypointGroup"}],
     "children": [{"name": "W1", "position": [10, 0, 0]}, {"name": "W2", "position": [10, 0, 10]},
                  {"name": "W3", "position": [0, 0, 10]}]})";

// The patrol flags and firstWaypoint 1 are set to differ from what the spawner hands over, so a
// setting that is not replaced shows. With 10 hit points, one hit of 50 kills.
Template npcTemplate() {
    std::string error;
    Template t = templateFromText(R"({"format": 1, "object": {"name": "Spawned", "components": [
        {"type": "TestNpcAgent", "walkOnPatrol": true, "standWatch": true, "firstWaypoint": 1},
        {"type": "BoxCollider"}, {"type": "KitDamageReceiver", "hitPoints": 10}]}})",
                                  "spawned npc", &error);
    EXPECT_TRUE(t.valid()) << error;
    return t;
}

// Sets every field before the caller's next step, so the spawner's first frame already sees them.
// The level must have been loaded with kRoute, because the result of finding "Route" is used
// unchecked.
KitNpcSpawner& addSpawner(World& world, bool hunting) {
    SceneObject& o = world.createObject("Spawner");
    o.transform().setPosition({-4, 0, 2});
    KitNpcSpawner& s = o.add<KitNpcSpawner>();
    s.NpcTemplate = npcTemplate();
    s.maxActive = 2;
    s.totalToSpawn = 3;
    s.spawnDelay = 0.5f;
    s.huntPlayer = hunting;
    s.patrolGroup = world.find("Route")->get<KitWaypointGroup>();
    s.firstWaypoint = 2;
    return s;
}

// Selects by originSpawner, so agents that came with the level or from another spawner are left
// out. The pointers are plain ones: fetch a new list after steps in which an NPC may have gone.
std::vector<TestNpcAgent*> spawnedBy(World& world, KitNpcSpawner& s) {
    std::vector<TestNpcAgent*> out;
    for (TestNpcAgent* a : world.findComponents<TestNpcAgent>())
        if (a->originSpawner.get() == &s) out.push_back(a);
    return out;
}

TEST(NpcSpawnerTest, SetsEachNpcUpBeforeItActivatesThenSpawnsItAndSendsItToItsWaypoint) {
    World world;
    ASSERT_TRUE(loadLevel(world, kRoute));
    KitNpcSpawner& spawner = addSpawner(world, false);
    world.step(1.0f / 60);

    std::vector<TestNpcAgent*> made = spawnedBy(world, spawner);
    // One frame makes one NPC although maxActive is 2; the spawner does not fill up to its limit
    // at once.
    ASSERT_EQ(made.size(), 1u);
    TestNpcAgent* a = made[0];
    EXPECT_TRUE(a->spawned);
    EXPECT_TRUE(a->spawnedAtActivation) << "set before the agent's activation";
    EXPECT_FALSE(a->huntPlayer);
    EXPECT_EQ(a->patrolGroup.get(), spawner.patrolGroup.get());
    // The template has both flags on, so false here shows that the spawner's own values replaced
    // them.
    EXPECT_FALSE(a->walkOnPatrol);
    EXPECT_FALSE(a->standWatch);
    EXPECT_EQ(a->firstWaypoint, 2);
    EXPECT_EQ(a->spawnCalls, 1);
    ASSERT_EQ(a->moves.size(), 1u);
    // Number 2 is W2, at index 1 of the group; reading it as an index would give W3 at (0, 0, 10).
    EXPECT_EQ(a->moves[0].position, (Vector3{10, 0, 10})) << "waypoint number 2";
    EXPECT_TRUE(a->moves[0].run);
    // The NPC starts at the spawner's position but is not its child, so moving the spawner later
    // does not carry it along.
    EXPECT_EQ(a->transform().parent(), nullptr);
    EXPECT_EQ(a->transform().position(), (Vector3{-4, 0, 2}));
    EXPECT_TRUE(a->object().isRunning());
}

TEST(NpcSpawnerTest, KeepsAtMostMaxActiveAliveAndStopsAtItsTotal) {
    World world;
    ASSERT_TRUE(loadLevel(world, kRoute));
    KitNpcSpawner& spawner = addSpawner(world, false);
    // 300 frames are 5 seconds, ten times the spawn delay of 0.5, so it is the limit of 2 that
    // holds the count and not a lack of time.
    world.stepFrames(5 * 60, 1.0f / 60);
    EXPECT_EQ(spawner.spawnedCount(), 2);
    EXPECT_EQ(spawner.activeCount(), 2);

    spawnedBy(world, spawner)[0]->object().get<fpskit::KitDamageReceiver>()->ApplyDamage(50);
    EXPECT_EQ(spawner.activeCount(), 1) << "a death leaves its spawner at once";
    // The death freed a place and one of the total of 3 was left, so a third NPC is made and two
    // are active again.
    world.stepFrames(5 * 60, 1.0f / 60);
    EXPECT_EQ(spawner.spawnedCount(), 3);
    EXPECT_EQ(spawner.activeCount(), 2);

    spawnedBy(world, spawner)[0]->object().get<fpskit::KitDamageReceiver>()->ApplyDamage(50);
    // Again a place is free, but 3 of 3 have been made, so the active count stays at 1 however
    // long it runs.
    world.stepFrames(5 * 60, 1.0f / 60);
    EXPECT_EQ(spawner.spawnedCount(), 3) << "the total is reached";
    EXPECT_EQ(spawner.activeCount(), 1);
}

// Hunting takes precedence over the route: the spawner still has its patrol group and
// firstWaypoint 2, yet the only move order goes to where the player stands.
TEST(NpcSpawnerTest, AHuntingNpcRunsToThePlayer) {
    World world;
    ASSERT_TRUE(loadLevel(world, kRoute));
    player()->transform().setPosition({3, 0, -7});
    KitNpcSpawner& spawner = addSpawner(world, true);
    world.step(1.0f / 60);
    std::vector<TestNpcAgent*> made = spawnedBy(world, spawner);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->huntAtActivation);
    ASSERT_EQ(made[0]->moves.size(), 1u);
    EXPECT_EQ(made[0]->moves[0].position, (Vector3{3, 0, -7}));
    EXPECT_TRUE(made[0]->moves[0].run);
}

TEST(NpcSpawnerTest, ATemplateWithoutAgentIsLoggedAndSpawnsNothing) {
    World world;
    ASSERT_TRUE(loadLevel(world, kRoute));
    // Opened after the level has loaded, so the error count below covers the spawner's work alone.
    LogCapture log;
    KitNpcSpawner& spawner = addSpawner(world, false);
    std::string error;
    // Replaces the good template before any step has run, so the spawner never gets to use that
    // one.
    spawner.NpcTemplate =
        templateFromText(R"({"format": 1, "object": {"name": "Crate"}})", "crate", &error);
    // 120 frames are 2 seconds, four spawn delays, yet a single error is expected: the message
    // must not repeat with each delay.
    world.stepFrames(120, 1.0f / 60);
    EXPECT_EQ(spawner.spawnedCount(), 0);
    EXPECT_EQ(world.find("Crate"), nullptr);
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("has no NPC agent"));
}

// Indexes start at 0, so with three children 2 is the last. An index outside the list gives null,
// and a transform that is not in the list, even the group's own, gives -1.
TEST(WaypointGroupTest, TakesItsChildrenInOrderWhenGivenNoList) {
    World world;
    ASSERT_TRUE(loadLevel(world, kRoute));
    KitWaypointGroup* group = world.find("Route")->get<KitWaypointGroup>();
    ASSERT_EQ(group->count(), 3);
    Transform* w3 = &world.find("Route/W3")->transform();
    EXPECT_EQ(group->at(2), w3);
    EXPECT_EQ(group->indexOf(w3), 2);
    EXPECT_EQ(group->indexOf(&world.find("Route")->transform()), -1);
    EXPECT_EQ(group->at(3), nullptr);
    EXPECT_EQ(group->at(-1), nullptr);
}

// The gate's box spans x -2 to 2, y 0 to 2 and z 18 to 22. Both NPCs begin at z 10, outside it,
// and are put inside at z 20.
TEST(MoveTriggerTest, AnNpcEnteringIsSentOnceAndTurnsTowardsTheLookPoint) {
    World world;
    ASSERT_TRUE(loadLevel(world, R"(
        {"name": "Gate", "position": [0, 1, 20], "components": [
            {"type": "BoxCollider", "isTrigger": true, "size": [4, 2, 4]},
            {"type": "KitMoveTrigger", "destination": "#dest", "lookTarget": "#look", "factionNum": 1}]},
        {"name": "Destination", "id": "dest", "position": [8, 0, 30]},
        {"name": "Look", "id": "look", "position": [9, 1, 40]},
        {"name": "Friend", "position": [0, 1, 10], "components": [{"type": "TestNpcAgent"},
            {"type": "Rigidbody", "isKinematic": true}, {"type": "BoxCollider"}]},
        {"name": "Foe", "position": [2, 1, 10], "components": [{"type": "TestNpcAgent", "factionNum": 2},
            {"type": "Rigidbody", "isKinematic": true}, {"type": "BoxCollider"}]})"));
    TestNpcAgent* friendly = npc("Friend");
    TestNpcAgent* foe = npc("Foe");
    // Set beforehand so that the false recorded with the turn proves that the trigger cleared it
    // first.
    friendly->cancelRotate = true;
    // Both go in and out twice; the second entry must give no new order, hence the single move and
    // turn expected below.
    for (int pass = 0; pass < 2; ++pass) {
        friendly->transform().setPosition({0, 1, 20});
        foe->transform().setPosition({1, 1, 20});
        // The frames let physics notice the new positions; setting a transform alone does not run
        // the trigger.
        world.stepFrames(5, 1.0f / 60);
        friendly->transform().setPosition({0, 1, 10});
        foe->transform().setPosition({2, 1, 10});
        world.stepFrames(5, 1.0f / 60);
    }
    ASSERT_EQ(friendly->moves.size(), 1u);
    EXPECT_EQ(friendly->moves[0].position, (Vector3{8, 0, 30}));
    EXPECT_TRUE(friendly->moves[0].run);
    ASSERT_EQ(friendly->turns.size(), 1u);
    EXPECT_EQ(friendly->turns[0].position, (Vector3{9, 1, 40}));
    EXPECT_FLOAT_EQ(friendly->turns[0].speed, 10);
    EXPECT_FLOAT_EQ(friendly->turns[0].time, 2);
    EXPECT_FALSE(friendly->turns[0].attacking);
    EXPECT_FALSE(friendly->turns[0].cancelRotateAtStart) << "cleared after the move order";
    EXPECT_TRUE(foe->moves.empty()) << "another faction";
    EXPECT_TRUE(foe->turns.empty());
}

}  // namespace
