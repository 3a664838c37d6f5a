// Start-up, spawning and perception of the agent on small navigable levels.
#include <gtest/gtest.h>

#include "ai_scene.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/scenes.h"

using namespace engine;
using namespace ai_test;
using game::ai::AI;

namespace {

// Chances of 1 and 0 make the random draw certain. Each case has its own World, so the registry
// count can't carry over from the case before.
TEST(AiStartupTest, SpawnChanceKeepsOrRemovesTheNpcBeforeItRegisters) {
    struct Case {
        float chance;
        bool kept;
    };
    for (Case c : {Case{1, true}, Case{0, false}}) {
        World world;
        ASSERT_TRUE(
            load(world, npc("A", {5, 0, 5}, "\"randomSpawnChance\": " + std::to_string(c.chance))));
        world.step(kDt);
        world.step(kDt);
        auto* reg = world.find("NPC Manager")->get<fpskit::KitNpcRegistry>();
        EXPECT_EQ(world.find("A") != nullptr, c.kept) << c.chance;
        EXPECT_EQ(reg->count(), c.kept ? 1 : 0) << "a removed NPC never enters the registry";
    }
}

TEST(AiStartupTest, WithoutNavigationMeshItLogsOnceWithoutMarkupAndStaysInert) {
    World world;
    // Has to exist before load(), or a message logged while the scene starts up would be missed.
    LogCapture log;
    // A hostile NPC about 7 m from the player would normally attack, so standing still without a
    // shot shows that it is inert and not just idle.
    ASSERT_TRUE(load(world, npc("A", {5, 0, 5}, "\"factionNum\": 2"), {0, 0, 0}, "", false));
    run(world, 3);
    AI* a = ai("A");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->state(), "inert");
    int lines = 0;
    // Each match adds one, so a message repeated on later passes would raise the count above 1.
    for (const auto& line : log.lines())
        lines += line.text.find("\"A\" cannot find the navigation mesh") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(log.contains("<color")) << "plain text, no rich-text markup";
    EXPECT_EQ(a->transform().position(), (Vector3{5, 0, 5}));
    EXPECT_EQ(a->fireComponent->shotsFired(), 0) << "does nothing, though the player is near";
}

// The two start about 64 m apart, and the faction of 1 in the scene must be overridden by the
// hunt. The start distance is taken before the first frame; closing 8 m in three seconds needs a
// run towards the player.
TEST(AiStartupTest, AHuntingNpcTurnsFactionTwoAndRunsAtThePlayerFromAfar) {
    World world;
    ASSERT_TRUE(load(world, npc("Hunter", {25, 0, 25}, "\"huntPlayer\": true, \"factionNum\": 1"),
                     {-20, 0, -20}));
    const float before = Vector3::distance(ai("Hunter")->transform().position(), {-20, 0, -20});
    run(world, 3);
    AI* a = ai("Hunter");
    EXPECT_EQ(a->factionNum, 2);
    EXPECT_EQ(a->target.get(), &player()->transform());
    EXPECT_FLOAT_EQ(a->attackRange, 2048);
    EXPECT_STREQ(a->state(), "attack") << "never watch or patrol";
    EXPECT_LT(Vector3::distance(a->transform().position(), {-20, 0, -20}), before - 8);
}

// The waypoint expected for firstWaypoint 1 is W1, 30 m from the spawner. W2 lies 20 m from W1, so
// a run to the wrong one would not end within the 6 m allowed.
TEST(AiStartupTest, AnNpcFromTheSpawnerIsStartedOnceByItAndRunsToItsWaypoint) {
    World world;
    ASSERT_TRUE(load(world, R"(
        {"name": "Route", "id": "route", "components": [{"type": "KitWaypointGroup"}],
         "children": [{"name": "W1", "position": [20, 0, 0]}, {"name": "W2", "position": [20, 0, 20]}]},
        {"name": "Spawner", "position": [-10, 0, 0], "components": [{"type": "KitNpcSpawner",
         "NpcTemplate": "templates/npc/soldier.json", "maxActive": 1, "totalToSpawn": 1,
         "patrolGroup": "#route/KitWaypointGroup", "firstWaypoint": 1}]})",
                     {-30, 0, -30}));
    LogCapture log;
    run(world, 0.5f);
    std::vector<AI*> made = world.findComponents<AI>();
    ASSERT_EQ(made.size(), 1u);
    AI* a = made[0];
    EXPECT_TRUE(a->spawned);
    // The line serves as a mark that SpawnNPC ran. It is compared whole, and a second start, for
    // instance by activation, would make the count 2.
    int spawnLines = 0;
    for (const auto& line : log.lines()) spawnLines += line.text == "hUNT pLAYER";
    EXPECT_EQ(spawnLines, 1) << "SpawnNPC ran once: started by the spawner, not by activation";
    run(world, 8);
    EXPECT_LT(Vector3::distance(a->transform().position(), {20, 0, 0}), 6.0f);
    EXPECT_TRUE(a->walkOnPatrol) << "runs to its first waypoint, walks from then on";
}

// Perception: an NPC of faction 2 at the origin facing +z, the player in front.
struct Sight : ::testing::Test {
    World world;
    AI* a = nullptr;
    // Must be filled before make(), which pastes it directly behind the NPC's entry, so it starts
    // with a comma.
    std::string others;  // more objects of the level
    // Runs just 0.2 s, so the NPC is still in its first second, when CanSeeTarget changes nothing.
    // settle() brings it to 1.4 s, past that limit. The tests then call CanSeeTarget themselves
    // and read the fields at once, without waiting for the agent's next pass.
    void make(Vector3 playerAt, const std::string& playerFields = "", int faction = 2) {
        ASSERT_TRUE(load(world,
                         npc("A", {0, 0, 0}, "\"factionNum\": " + std::to_string(faction)) + others,
                         playerAt, playerFields));
        a = ai("A");
        run(world, 0.2f);
    }
    void settle() { run(world, 1.2f); }
    void target() { a->TargetPlayer(); }
};

TEST_F(Sight, TheFirstSecondInPlayChangesNothing) {
    make({0, 0, 8});
    target();
    a->CanSeeTarget();
    EXPECT_FALSE(a->targetVisible);
    EXPECT_EQ(a->targetDistance, 0) << "untouched";
    settle();
    a->CanSeeTarget();
    EXPECT_TRUE(a->targetVisible);
    EXPECT_NEAR(a->targetDistance, 8, 0.1f);
}

// The wall is 2 m high and stands halfway to the player, across the line of sight. The second half
// shows that a sight check which hits nothing at all counts as seeing the target.
TEST_F(Sight, AWallBlocksSightAndATargetOffTheMaskIsSeen) {
    others = "," + wall("Wall", {0, 1, 4}, {4, 2, 0.3f});
    make({0, 0, 8});
    settle();
    target();
    a->CanSeeTarget();
    EXPECT_FALSE(a->targetVisible);
    EXPECT_TRUE(a->sightBlocked);
    world.find("Wall")->setActive(false);
    // With the wall gone, the player's capsule would be hit and seen anyway. Moving it off the
    // searched layers leaves the check with no hit to judge by.
    player()->object().setLayer(5);  // not among the searched layers
    a->CanSeeTarget();
    EXPECT_TRUE(a->targetVisible) << "nothing else on the way";
}

// The player stands behind the NPC in every case, and each case after the first sets one single
// thing that lifts the rule. playerIsBehind is therefore expected to tell whether the rule was
// applied, not where the player stands.
TEST_F(Sight, BehindItsBackTheCalmNpcDoesNotSeeThePlayerUnlessTheRuleIsOff) {
    make({0, 0, -8});
    settle();
    struct Case {
        const char* what;
        std::function<void()> set;
        bool seen;
    };
    std::vector<Case> cases = {
        {"calm", [] {}, false},
        {"sprinting", [] { player()->sprint = true; }, true},
        {"hunting", [&] { a->huntPlayer = true; }, true},
        {"hit lately", [&] { a->attackedTime = time().time(); }, true},
        {"heard him", [&] { a->heardPlayer = true; }, true},
        {"still searching", [&] { a->timeout = time().time() + 3; }, true},
    };
    for (const Case& c : cases) {
        // Everything the cases touch is reset before c.set(), or an earlier case would go on
        // lifting the rule. The -16 puts the last hit far enough back not to count as recent.
        player()->sprint = false;
        a->huntPlayer = a->heardPlayer = false;
        a->attackedTime = -16;
        a->timeout = 0;
        c.set();
        // Set again for each case, so that the result does not depend on what the case before did
        // with the target.
        target();
        a->CanSeeTarget();
        EXPECT_EQ(a->targetVisible, c.seen) << c.what;
        EXPECT_EQ(a->playerIsBehind, !c.seen) << c.what;
    }
}

// The player is 12 m behind the NPC and the target is cleared each time, so a target afterwards
// can come from the shot's noise but not from sight.
TEST_F(Sight, ShotsAreHeardUnlessSilentOrJustAfterTheDrop) {
    make({0, 0, -12}, "\"armed\": true");
    settle();
    struct Case {
        const char* what;
        bool silent;
        float dropAgo;
        bool heard;
    };
    for (Case c : {Case{"loud", false, 10, true}, Case{"silent", true, 10, false},
                   Case{"just dropped", false, 2, false}}) {
        a->heardPlayer = false;
        a->target = nullptr;
        player()->silent = c.silent;
        // Dated back from the present: 2 s after the drop a shot is still ignored, and 10 s after
        // it is heard. The value may be negative this early in the scene.
        player()->drop = time().time() - c.dropAgo;
        player()->Shoot();
        a->CanSeeTarget();
        EXPECT_EQ(a->heardPlayer, c.heard) << c.what;
        EXPECT_EQ(a->target.get() == &player()->transform(), c.heard) << c.what;
    }
}

// The player is in plain view at 8 m and fires aloud, so faction 1 is all that holds the NPC back.
// The two further seconds give the registry time to offer it a target.
TEST_F(Sight, AFriendOfThePlayerNeitherHearsNorTurnsOnHim) {
    make({0, 0, 8}, "\"armed\": true", 1);
    settle();
    player()->Shoot();
    a->CanSeeTarget();
    EXPECT_FALSE(a->heardPlayer);
    run(world, 2);
    EXPECT_EQ(a->target.get(), nullptr) << "the registry never gives a friend the player";
    EXPECT_EQ(a->fireComponent->shotsFired(), 0);
}

TEST(AiPerceptionTest, ADeadTargetIsDroppedAndNotChased) {
    World world;
    ASSERT_TRUE(load(world,
                     npc("Red", {0, 0, 0}, "\"factionNum\": 2") + "," +
                         npc("Blue", {0, 0, 10}, "\"factionNum\": 3", 180),
                     {-35, 0, -35}));
    run(world, 2.5f);
    AI* red = ai("Red");
    ASSERT_EQ(red->TargetAIComponent.get(), ai("Blue"));
    // The component is switched off but its object stays in the scene, so the target pointer is
    // still valid. CanSeeTarget has to look at whether the enemy's AI is enabled, and it must
    // clear both target fields together.
    ai("Blue")->setEnabled(false);  // as a ragdoll death leaves it
    red->CanSeeTarget();
    EXPECT_EQ(red->target.get(), nullptr);
    EXPECT_EQ(red->TargetAIComponent.get(), nullptr);
    EXPECT_FALSE(red->targetVisible);
    run(world, 1);  // a shot already raised may still go off
    // Counted after the second of grace, so a shot that was already under way is part of the base
    // and any later one fails the test.
    const int shots = red->fireComponent->shotsFired();
    run(world, 3);
    EXPECT_EQ(red->fireComponent->shotsFired(), shots) << "no shots at the body";
}

// A hit widens a watching NPC's search for six seconds; the registry may then hand it an
// enemy behind a wall that it cannot see. Once the range is back, that enemy is let go.
TEST(AiPerceptionTest, AWatchingNpcLetsGoOfAnUnseenEnemyOnceItIsBeyondRange) {
    World world;
    ASSERT_TRUE(load(world,
                     npc("Red", {-20, 0, 0},
                         "\"factionNum\": 2, \"standWatch\": true, "
                         "\"attackRange\": 10, \"listenRange\": 10") +
                         "," +
                         npc("Blue", {20, 0, 0},
                             "\"factionNum\": 3, \"standWatch\": true, "
                             "\"attackRange\": 10, \"listenRange\": 10") +
                         "," + wall("Wall", {0, 1.5f, 0}, {1, 3, 20}),
                     {35, 0, -35}));
    run(world, 1.5f);
    AI* red = ai("Red");
    AI* blue = ai("Blue");
    ASSERT_EQ(red->target.get(), nullptr) << "nobody within 10";
    // Stands in for a hit without doing damage. The enemy is 40 m away and the normal range is 10,
    // so it can be offered only while the search is widened.
    red->attackedTime = time().time();
    run(world, 1);
    ASSERT_EQ(red->TargetAIComponent.get(), blue) << "offered within the widened range";
    EXPECT_FALSE(red->targetVisible) << "behind the wall";
    // Seven seconds after the hit in all, one more than the widened search lasts.
    run(world, 6);
    EXPECT_FLOAT_EQ(red->attackRangeAmt, 10);
    // From 40 m apart at the start, staying above 30 means that Red did not set off after an enemy
    // it could not see.
    EXPECT_GT(Vector3::distance(red->transform().position(), blue->transform().position()), 30);
    EXPECT_EQ(red->target.get(), nullptr);
    EXPECT_EQ(red->TargetAIComponent.get(), nullptr);
    EXPECT_EQ(red->fireComponent->shotsFired(), 0);
}

// The two Reds stand 3 m apart, much nearer to each other than to Blue at 10 m, so picking by
// distance alone would make them fight. Blue may choose either Red, hence the check for any target
// at all.
TEST(AiPerceptionTest, HostileFactionsFindAndFightEachOtherButNotTheirOwn) {
    World world;
    ASSERT_TRUE(load(world,
                     npc("Red1", {0, 0, 0}, "\"factionNum\": 2") + "," +
                         npc("Red2", {3, 0, 0}, "\"factionNum\": 2") + "," +
                         npc("Blue", {0, 0, 10}, "\"factionNum\": 3", 180),
                     {-35, 0, -35}));
    run(world, 6);
    EXPECT_EQ(ai("Red1")->TargetAIComponent.get(), ai("Blue"));
    EXPECT_EQ(ai("Red2")->TargetAIComponent.get(), ai("Blue"));
    EXPECT_NE(ai("Blue")->TargetAIComponent.get(), nullptr);
    EXPECT_GT(ai("Red1")->fireComponent->shotsFired(), 0);
    EXPECT_GT(ai("Blue")->fireComponent->shotsFired(), 0);
}

}  // namespace

namespace {

TEST(AiPerceptionTest, AFightBehindAWallIsHeardWithinListeningRange) {
    World world;
    ASSERT_TRUE(load(world,
                     npc("Red", {0, 0, 0}, "\"factionNum\": 2, \"listenRange\": 30") + "," +
                         npc("Blue", {0.5f, 0, 12}, "\"factionNum\": 3", 180) + "," +
                         wall("Wall", {0, 1.5f, 6}, {8, 3, 0.4f}),
                     {-35, 0, -35}));
    run(world, 1.5f);
    AI* red = ai("Red");
    AI* blue = ai("Blue");
    // Given by hand, as the wall keeps Red from seeing Blue. Blue is 12 m away, well within the
    // listenRange of 30, so what decides is how long ago it fired.
    red->TargetNpc(*blue);
    red->heardTarget = false;
    // attackTime is the time of the shot plus two seconds, so a value in the past means that the
    // last shot is more than two seconds old and no longer heard.
    blue->attackTime = time().time() - 1;  // fired 3 s ago
    red->CanSeeTarget();
    EXPECT_TRUE(red->sightBlocked);
    EXPECT_FALSE(red->heardTarget);
    blue->attackTime = time().time() + 1.5f;  // fired half a second ago
    red->CanSeeTarget();
    EXPECT_TRUE(red->heardTarget);
    // Hearing the fight sets the search deadline to six seconds from now, just as a sighting does.
    EXPECT_NEAR(red->timeout, time().time() + 6, 0.01f);
}

// The lean object stands 0.6 m beside the player at head height. Nothing moves it, so the target
// changes through the agent's choice alone.
TEST(AiPerceptionTest, AnAlertedNpcAimsAtTheLeaningHeadAndBackAtTheBodyWhenUpright) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}, "\"factionNum\": 2") + R"(,
        {"name": "Lean", "id": "lean", "position": [0.6, 1.6, 8]})",
                     {0, 0, 8}, "\"leanObj\": \"#lean\", \"lean\": 0.6"));
    run(world, 1.5f);
    AI* a = ai("A");
    Transform* lean = &world.find("Lean")->transform();
    a->TargetPlayer();
    a->CanSeeTarget();
    EXPECT_EQ(a->target.get(), &player()->transform()) << "calm: the body";
    a->attackedTime = time().time();
    a->CanSeeTarget();
    EXPECT_EQ(a->target.get(), lean) << "hit lately: the head round the corner";
    // The lean object is itself at the height to aim at, so no eye height may be added on top.
    EXPECT_EQ(a->targetEyeHeight, 0);
    EXPECT_TRUE(a->pursueTarget);
    // The hit is still recent here, so going back to the body depends on the lean alone and not on
    // the NPC calming down.
    player()->lean = 0;
    a->CanSeeTarget();
    EXPECT_EQ(a->target.get(), &player()->transform()) << "upright again";
}

}  // namespace
