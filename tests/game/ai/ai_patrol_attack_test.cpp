// Watch, patrol, following and the attack of the agent.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_scene.h"
#include "platform/animation.h"
#include "platform/navigation.h"

using namespace engine;
using namespace ai_test;
using game::ai::AI;

namespace {

// The text opens with a comma so that it can be glued straight after an npc() entry in the scene's
// object list. The three waypoints form an L with legs of 10 m, and the id "route" is what a
// patrolGroup value of "#route/KitWaypointGroup" refers to.
constexpr const char* kRoute = R"(,
    {"name": "Route", "id": "route", "components": [{"type": "KitWaypointGroup"}],
     "children": [{"name": "W0", "position": [10, 0, 0]}, {"name": "W1", "position": [10, 0, 10]},
                  {"name": "W2", "position": [0, 0, 10]}]})";

// No frame is stepped here; the picker is called directly and its answer is fed back as the
// current waypoint. The direction has to be remembered between calls: the same input, waypoint 1,
// gives 2 on the second call and 0 on the fourth.
TEST(AiPatrolTest, WaypointsGoBackAndForth) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}, "\"standWatch\": true") + kRoute, {-35, 0, -35}));
    AI* a = ai("A");
    a->patrolGroup = world.find("Route")->get<fpskit::KitWaypointGroup>();
    auto* g = a->patrolGroup.get();
    std::vector<int> order;
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        n = g->indexOf(a->PickNextWaypoint(g->at(n), n));
        order.push_back(n);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 0, 1, 2, 1, 0}));
}

// Steps the world and lists the waypoints in the order the NPC comes near them. A repeat of the
// last entry is dropped, so lingering at W1 counts once, while W1 after W2 is entered again, which
// is how a turn back shows up.
std::vector<std::string> visits(World& world, AI& a, float seconds) {
    std::vector<std::string> seen;
    for (int f = 0; f < static_cast<int>(seconds / kDt); ++f) {
        world.step(kDt);
        for (const char* w : {"W0", "W1", "W2"}) {
            Vector3 p = world.find(std::string("Route/") + w)->transform().position();
            // The radius must be wider than the pickNextDestDist of 1 used below, as the NPC may
            // head for the next point before it gets any nearer than that. With waypoints 10 m
            // apart, two can't match at once.
            if (Vector3::distance(a.transform().position(), p) < 1.5f &&
                (seen.empty() || seen.back() != w))
                seen.push_back(w);
        }
    }
    return seen;
}

TEST(AiPatrolTest, PatrolOnceStopsAtTheLastWaypointElseItTurnsBack) {
    for (bool once : {true, false}) {
        World world;
        ASSERT_TRUE(
            load(world,
                 npc("A", {10, 0, -3},
                     "\"patrolGroup\": \"#route/KitWaypointGroup\", \"walkOnPatrol\": false, "
                     "\"pickNextDestDist\": 1, \"patrolOnce\": " +
                         std::string(once ? "true" : "false")) +
                     kRoute,
                 {-35, 0, -35}));
        AI* a = ai("A");
        // From 3 m before W0 the way to W2 is 3 + 10 + 10 = 23 m, and the way back to W1 makes it
        // 33 m, so an average of 1.5 m/s is enough for the fourth visit within 22 seconds.
        std::vector<std::string> seen = visits(world, *a, 22);
        ASSERT_GE(seen.size(), 3u) << once;
        EXPECT_EQ(seen[0], "W0");
        EXPECT_EQ(seen[1], "W1");
        EXPECT_EQ(seen[2], "W2");
        if (once) {
            EXPECT_EQ(seen.size(), 3u);
            EXPECT_STREQ(a->state(), "watch");
            // The new watch post is the waypoint's own position, compared exactly, not the spot
            // near it where the NPC came to a halt.
            EXPECT_EQ(a->startPosition, (Vector3{0, 0, 10}));
        } else {
            ASSERT_GE(seen.size(), 4u);
            EXPECT_EQ(seen[3], "W1") << "turns back at the end";
        }
    }
}

TEST(AiPatrolTest, AFollowerRunsWhenFarKeepsRunningTwoSecondsThenWalksAndStopsClose) {
    World world;
    ASSERT_TRUE(load(world,
                     npc("Friend", {0, 0, 0},
                         "\"followPlayer\": true, \"runSpeed\": 5, "
                         "\"walkSpeed\": 1.5"),
                     {14, 0, 0}));
    AI* a = ai("Friend");
    run(world, 0.6f);
    EXPECT_FLOAT_EQ(a->speedAmt, 5) << "far: runs";
    // Puts the player back at `gap` metres along +x before each frame, so the distance the agent
    // measures stays the same however fast it walks or runs.
    auto keepAhead = [&](float gap, float seconds) {
        for (int f = 0; f < static_cast<int>(seconds / kDt); ++f) {
            player()->transform().setPosition(a->transform().position() + Vector3{gap, 0, 0});
            world.step(kDt);
        }
    };
    keepAhead(3.5f, 1.0f);  // nearer than 2 x pickNextDestDist, farther than it
    EXPECT_FLOAT_EQ(a->speedAmt, 5) << "within 2 s of its last run it keeps running";
    // Together with the second before it, this makes 3.5 s since the follower was last far away,
    // well past the two seconds of continued running.
    keepAhead(3.5f, 2.5f);
    EXPECT_FLOAT_EQ(a->speedAmt, 1.5f) << "then walks";
    keepAhead(1.0f, 0.7f);
    EXPECT_FLOAT_EQ(a->speedAmt, 0) << "close by it stops";
    EXPECT_FLOAT_EQ(a->stepInterval, -1) << "and its footsteps stop";
}

TEST(AiPatrolTest, SetSpeedWithoutAPathShowsIdleAndStopsFootsteps) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}), {-35, 0, -35}));
    run(world, 1);
    AI* a = ai("A");
    // With the path dropped and no frame stepped before SetSpeed, nothing can give the agent a new
    // path. The speed of 3 asked for must then still count as standing.
    a->agent->resetPath();
    a->SetSpeed(3);
    EXPECT_FLOAT_EQ(a->stepInterval, -1);
}

// The attack: a hostile NPC at the origin, the player somewhere ahead.
struct Attack : ::testing::Test {
    World world;
    AI* a = nullptr;
    // Returns void because ASSERT_TRUE needs a void function. `fields` gets its comma here, but
    // `others` is appended as it is and has to bring its own leading comma.
    void make(Vector3 playerAt, float yaw, const std::string& fields = "",
              const std::string& others = "") {
        ASSERT_TRUE(load(world,
                         npc("A", {0, 0, 0},
                             "\"factionNum\": 2, \"shootRange\": 15, \"attackRange\": 30" +
                                 (fields.empty() ? std::string() : ", " + fields),
                             yaw) +
                             others,
                         playerAt));
        a = ai("A");
    }
    // A quarter of the 1.8 m capsule height, 0.45 m above the feet. facingAngle flattens both
    // vectors, so this height does not change the angles measured with it.
    Vector3 playerAim() const {
        return player()->transform().position() + Vector3::up() * (1.8f * 0.25f);
    }
};

// The player stands at atan(4 / 10), about 22 degrees, and the NPC faces 80. The distance is about
// 10.8 m, inside the shootRange of 15, so the NPC has no need to come closer and any delay comes
// from turning.
TEST_F(Attack, InRangeButOffItsFacingItTurnsFirstAndFiresOnlyWithinThreeDegrees) {
    make({4, 0, 10}, 80);  // about 58 degrees off (not straight along an axis: see below)
    float angleAtFirstShot = -1;
    float firstShotTime = -1;
    for (int f = 0; f < 6 * 60 && firstShotTime < 0; ++f) {
        world.step(kDt);
        // Checked after every frame, so the angle is the one the NPC had in the frame of its first
        // shot and not one it turned to later.
        if (a->fireComponent->shotsFired() > 0) {
            angleAtFirstShot = facingAngle(*a, playerAim());
            firstShotTime = time().time();
        }
    }
    ASSERT_GT(firstShotTime, 0) << "it fires in the end";
    EXPECT_LT(angleAtFirstShot, a->shootAngle);
    EXPECT_LT(Vector3::distance(a->transform().position(), {0, 0, 0}), 0.5f) << "stood to turn";
}

TEST_F(Attack, BeyondShootRangeItRunsAtTheTargetWithoutFiring) {
    make({0, 0, 25}, 0);
    float closest = 100;
    for (int f = 0; f < 150; ++f) {
        world.step(kDt);
        const float d =
            Vector3::distance(a->transform().position(), player()->transform().position());
        // Stops half a metre short of the shootRange of 15, since from there on the NPC would be
        // allowed to fire and the count of zero shots below would no longer hold.
        if (d < 15.5f) break;
        closest = std::min(closest, d);
    }
    EXPECT_LT(closest, 22.0f) << "ran towards it";
    EXPECT_EQ(a->fireComponent->shotsFired(), 0);
}

TEST_F(Attack, OneAttackRaisesTheWeaponThenPausesByTheShotDuration) {
    make({0, 0, 8}, 0, "\"delayShootTime\": 0.35, \"shotDuration\": 1");
    run(world, 1.5f);
    a->stopAllSequences();
    // Shoot must clear this flag by the end of the first step, or the loop would take the attack
    // as finished at once. The warm-up must not have fired either, because the first non-zero shot
    // count is taken as this attack's shot.
    a->attackFinished = true;
    const float start = time().time();
    a->startSequence(a->Shoot(), "Shoot");
    float fired = -1, finished = -1;
    for (int f = 0; f < 4 * 60 && finished < 0; ++f) {
        world.step(kDt);
        if (fired < 0 && a->fireComponent->shotsFired() > 0) fired = time().time();
        if (a->attackFinished) finished = time().time();
    }
    ASSERT_GT(fired, 0);
    EXPECT_NEAR(fired - start, 0.35f, 0.04f);
    // The lower bound is the shotDuration of 1 plus the 0.35 of delayShootTime. The 0.04 of slack
    // is a little over two frames.
    EXPECT_GE(finished - fired, 1.35f - 0.04f);
    EXPECT_LE(finished - fired, 2.1f + 0.04f);
    // attackTime holds the moment two seconds after the shot, not the shot itself; other tests set
    // it by hand on that basis.
    EXPECT_NEAR(a->attackTime, fired + 2, 0.05f);
}

TEST_F(Attack, LosingSightItSearchesForSixSecondsThenGivesUp) {
    // A wall across the whole yard: nothing leads round it.
    make({1, 0, 12}, 0, "", "," + wall("Wall", {0, 1, 20}, {80, 4, 1}));
    run(world, 3);
    ASSERT_TRUE(a->targetVisible);
    player()->transform().setPosition({1, 0, 27});  // behind the wall, within range
    const float left = time().time();
    float searchEnd = 0, gaveUp = -1;
    for (int f = 0; f < 12 * 60 && gaveUp < 0; ++f) {
        // Read before the step, so it still holds the deadline in force when the target is
        // dropped, whatever that frame does to the field.
        searchEnd = a->timeout;  // the last sighting + 6
        world.step(kDt);
        if (!a->target) gaveUp = time().time();
    }
    ASSERT_GT(gaveUp, 0);
    EXPECT_LT(searchEnd, left + 6 + 0.5f) << "no sighting after the player left";
    EXPECT_GE(gaveUp, searchEnd);
    EXPECT_LT(gaveUp, searchEnd + 0.4f) << "gives up at the first pass after the search time";
    EXPECT_GT(a->transform().position().z, 10) << "it ran after the player meanwhile";
    EXPECT_FALSE(a->heardPlayer);
    EXPECT_FALSE(a->alertTaunt);
}

// The NPC faces 30 degrees and the point lies at 0, yet no turn starts. That is why the attack
// tests which need a turn place the player off the axes.
TEST_F(Attack, ATurnTowardsAPointStraightAlongAnAxisEndsAtOnce) {
    make({-35, 0, -35}, 30);
    run(world, 0.5f);
    a->stopAllSequences();
    const Quaternion before = a->transform().rotation();
    a->startSequence(a->RotateTowards({0, 0, 10}, 10, 2, false), "RotateTowards");
    // Readable without a step, because startSequence runs the sequence up to its first wait; the
    // second turn below shows its flag in the same way.
    EXPECT_FALSE(a->turning);
    run(world, 0.5f);
    EXPECT_EQ(a->transform().rotation(), before);
    a->startSequence(a->RotateTowards({10, 0, 10}, 10, 2, false), "RotateTowards");
    EXPECT_TRUE(a->turning);
    run(world, 2.1f);
    EXPECT_FALSE(a->turning) << "the turn time ran out";
    EXPECT_LT(facingAngle(*a, {10, 0, 10}), 1.0f);
}

// No frame passes between loading and the start of the attack, so the pass falls into the scene's
// first second. The player is straight ahead in range, and 0.9 s must still bring neither a turn
// nor a shot.
TEST(AiAttackTest, AFirstPassInTheSceneFirstSecondWaitsOneSecond) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}, "\"factionNum\": 2"), {0, 0, 8}));
    AI* a = ai("A");
    a->stopAllSequences();
    a->TargetPlayer();
    a->startSequence(a->AttackTarget(), "AttackTarget");
    run(world, 0.9f);
    EXPECT_FALSE(a->turning);
    EXPECT_EQ(a->fireComponent->shotsFired(), 0);
}

}  // namespace

namespace {

TEST(AiPatrolTest, AOneWaypointGroupSendsTheNpcThereToStandWatch) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}, "\"patrolGroup\": \"#one/KitWaypointGroup\"") + R"(,
        {"name": "One", "id": "one", "components": [{"type": "KitWaypointGroup"}],
         "children": [{"name": "W0", "position": [8, 0, 6]}]})",
                     {-35, 0, -35}));
    run(world, 10);
    AI* a = ai("A");
    EXPECT_STREQ(a->state(), "watch");
    EXPECT_EQ(a->startPosition, (Vector3{8, 0, 6}));
    EXPECT_LT(Vector3::distance(a->transform().position(), {8, 0, 6}), a->pickNextDestDist);
}

// The hold ends half a second into the second run, which leaves about 2.5 s to cover more than 3
// m.
TEST(AiPatrolTest, AnNpcThatFiredInTheLastTwoSecondsDoesNotMoveInItsPasses) {
    World world;
    ASSERT_TRUE(load(world, npc("A", {0, 0, 0}), {-35, 0, -35}));
    run(world, 1);
    AI* a = ai("A");
    a->attackTime = time().time() + 2;  // as a shot leaves it
    a->GoToPosition({10, 0, 10}, true);
    run(world, 1.5f);
    EXPECT_LT(Vector3::distance(a->transform().position(), {0, 0, 0}), 0.3f);
    run(world, 3);
    EXPECT_GT(Vector3::distance(a->transform().position(), {0, 0, 0}), 3.0f) << "then it goes";
}

TEST(AiPatrolTest, TheModelTurnsToItsIdleYawAtHalfATurnASecondAndOnlyWhenItIsAChild) {
    World world;
    // Written out by hand because npc() has a fixed template and adds no AnimationController.
    // Plain carries the controller on its own object, while Modelled has its animated model on a
    // child.
    ASSERT_TRUE(load(world,
                     R"({"template": "templates/npc/test_npc.json", "name": "Plain",
                             "position": [5, 0, 0], "components": [{"type": "AI", "idleYaw": 90},
                             {"type": "AnimationController", "controller": "animation/soldier.json"}]},
                         {"template": "templates/npc/soldier_red.json", "name": "Modelled",
                             "position": [0, 0, 5], "components": [{"type": "AI", "idleYaw": 90,
                             "movingYaw": 0, "attackRange": 1}]})",
                     {-35, 0, -35}));
    AI* plain = ai("Plain");
    AI* modelled = ai("Modelled");
    EXPECT_EQ(plain->objectWithAnims.get(), &plain->transform());
    EXPECT_EQ(plain->AnimatorComponent.get(), plain->object().get<AnimationController>());
    EXPECT_NE(modelled->AnimatorComponent.get(), nullptr);
    run(world, 0.2f);  // spawned; standing
    const float start = modelled->yawAmt;
    run(world, 0.25f);
    // 180 degrees a second for 0.25 s gives 45; the tolerance of 3.5 is just over the 3 degrees
    // turned in one frame. The whole 90 take half a second, so the later check finds the yaw
    // exactly at its goal.
    EXPECT_NEAR(modelled->yawAmt - start, 180 * 0.25f, 3.5f);
    run(world, 1);
    EXPECT_FLOAT_EQ(modelled->yawAmt, 90);
    EXPECT_NEAR(modelled->objectWithAnims->localEuler().y, 90, 0.1f);
    EXPECT_FLOAT_EQ(plain->yawAmt, 0) << "no model yaw on its own transform";
}

}  // namespace
