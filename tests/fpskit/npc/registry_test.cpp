// The registry's closest-target lookup (ties, the player's crouch and prone ranges) and
// its move order for the player's followers.
#include <gtest/gtest.h>

#include "npc_scene.h"
#include "platform/audio.h"

using namespace engine;
using namespace npc_test;

namespace {

// The eye heights 1.5 and 1.2 differ so that a test can tell whose was copied. A stands before B,
// which decides a tie, and the asker alone gets references to the player and the walker.
constexpr const char* kAgents = R"(
    {"name": "Asker", "components": [{"type": "TestNpcAgent", "playerTransform": "#player",
                                      "FPSWalker": "#player/FakeWalker"}]},
    {"name": "A", "components": [{"type": "TestNpcAgent", "eyeHeight": 1.5}]},
    {"name": "B", "components": [{"type": "TestNpcAgent", "eyeHeight": 1.2}]})";

// Each case loads a fresh level, so no target or stance carries over, then places everyone and
// makes a single lookup with a search range of 20.
TEST(ClosestTargetTest, PicksTheClosestHostileNpcOrThePlayerByTheFixedRules) {
    // Unchanged means that the lookup leaves the asker's earlier target and eye height as they
    // were; it does not clear them.
    enum Pick { PickA, PickB, PickPlayer, Unchanged };
    enum Stance { Standing, Crouched, Prone, Both };
    struct Case {
        const char* name;
        int askerFaction;
        int factionA;
        float distanceA;  // along +x; the NPCs stand apart on either side
        int factionB;
        float distanceB;       // along -x
        float playerDistance;  // along +z
        Stance stance;
        // Either flag can lift a range limit: a heard player at 15 is picked although crouched,
        // and a hunting asker picks the player at 500, far past the range and past an NPC standing
        // at 3.
        bool heardPlayer, hunting;
        Pick expect;
    };
    // Far beyond the search range of 20, so a distance of kFar takes that NPC or the player out of
    // the case.
    constexpr float kFar = 1000;
    // The limits are worked out from the range of 20. Crouching gives 0.4 * 20 = 8, so 7.9 is in
    // and 8.1 is out; prone gives 0.3 * 20 = 6, so 5.9 is in and 6.1 is out. At 6.1 a crouched
    // player is still picked, but one who is crouched and prone is not, so the shorter range wins.
    // The player must be strictly closer than the NPC: 9.9 against 10 wins, 10 against 10 loses.
    const Case cases[] = {
        {"tie between NPCs: first in the list", 2, 1, 10, 3, 10, kFar, Standing, false, false,
         PickA},
        {"closer NPC later in the list", 2, 1, 10, 3, 9.5f, kFar, Standing, false, false, PickB},
        {"same faction is no target", 2, 2, 3, 3, 9, kFar, Standing, false, false, PickB},
        {"at the search distance is out", 2, 1, 20, 3, kFar, kFar, Standing, false, false,
         Unchanged},
        {"player ties the closest NPC and loses", 2, 1, 10, 3, kFar, 10, Standing, false, false,
         PickA},
        {"player closer than the NPC", 2, 1, 10, 3, kFar, 9.9f, Standing, false, false, PickPlayer},
        {"faction 1 never picks the player", 1, 2, 10, 3, kFar, 2, Standing, false, false, PickA},
        {"faction 1, no NPC: unchanged", 1, 1, kFar, 1, kFar, 2, Standing, false, false, Unchanged},
        {"hunting picks the player anywhere", 1, 2, 3, 3, kFar, 500, Standing, false, true,
         PickPlayer},
        {"crouching player within 0.4 of the range", 2, 1, kFar, 1, kFar, 7.9f, Crouched, false,
         false, PickPlayer},
        {"crouching player beyond 0.4 of the range", 2, 1, kFar, 1, kFar, 8.1f, Crouched, false,
         false, Unchanged},
        {"crouched beyond the range but heard", 2, 1, kFar, 1, kFar, 15, Crouched, true, false,
         PickPlayer},
        {"prone player within 0.3 of the range", 2, 1, kFar, 1, kFar, 5.9f, Prone, false, false,
         PickPlayer},
        {"prone player beyond 0.3 of the range", 2, 1, kFar, 1, kFar, 6.1f, Prone, false, false,
         Unchanged},
        {"crouched where prone would be out", 2, 1, kFar, 1, kFar, 6.1f, Crouched, false, false,
         PickPlayer},
        {"crouch and prone together count as prone", 2, 1, kFar, 1, kFar, 6.1f, Both, false, false,
         Unchanged},
        {"crouching player closer than a far NPC", 2, 1, 15, 1, kFar, 7, Crouched, false, false,
         PickPlayer},
        {"crouching player out of reach, NPC kept", 2, 1, 15, 1, kFar, 9, Crouched, false, false,
         PickA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        ASSERT_TRUE(loadLevel(world, kAgents));
        TestNpcAgent* asker = npc("Asker");
        TestNpcAgent* a = npc("A");
        TestNpcAgent* b = npc("B");
        // The manager's transform serves as a marker: it belongs to no NPC and not to the player,
        // so an untouched target differs from a cleared one and from every possible pick.
        Transform* previous = &world.find("NPC Manager")->transform();
        asker->target = previous;
        // 7 matches none of the eye heights a pick would write (1.5, 1.2 or 0.45), so a stray
        // write shows.
        asker->targetEyeHeight = 7;
        asker->factionNum = c.askerFaction;
        asker->heardPlayer = c.heardPlayer;
        asker->huntPlayer = c.hunting;
        a->factionNum = c.factionA;
        a->transform().setPosition({c.distanceA, 0, 0});
        b->factionNum = c.factionB;
        b->transform().setPosition({-c.distanceB, 0, 0});
        player()->transform().setPosition({0, 0, c.playerDistance});
        walker()->crouch = c.stance == Crouched || c.stance == Both;
        walker()->lyingProne = c.stance == Prone || c.stance == Both;

        // Called directly with no frame in between, so the lookup sees exactly the positions and
        // flags set above. The scene text gives the asker no position, and the case distances
        // count from the origin.
        registry()->FindClosestTarget(asker->object(), *asker, asker->transform().position(), 20,
                                      asker->factionNum);

        switch (c.expect) {
            case PickA:
            case PickB: {
                TestNpcAgent* chosen = c.expect == PickA ? a : b;
                EXPECT_EQ(asker->target.get(), &chosen->transform());
                EXPECT_EQ(asker->TargetAIComponent.get(), chosen);
                EXPECT_FLOAT_EQ(asker->targetEyeHeight, chosen->eyeHeight);
                // The remembered position is the target's eye point, not its feet: for A at (10,
                // 0, 0) it is (10, 1.5, 0).
                EXPECT_EQ(asker->lastVisibleTargetPosition,
                          (chosen->transform().position() + Vector3{0, chosen->eyeHeight, 0}));
                break;
            }
            case PickPlayer:
                EXPECT_EQ(asker->target.get(), &player()->transform());
                EXPECT_EQ(asker->TargetAIComponent.get(), nullptr);
                // 1.8 is the capsule height in levelScene, so 0.45 is expected whether the player
                // stands, crouches or lies prone.
                EXPECT_FLOAT_EQ(asker->targetEyeHeight, 1.8f * 0.25f);
                break;
            case Unchanged:
                EXPECT_EQ(asker->target.get(), previous);
                EXPECT_FLOAT_EQ(asker->targetEyeHeight, 7);
                break;
        }
    }
}

// A shares the asker's faction and the player is out of range, which leaves B, hostile and only 8
// away, as the one possible pick until it is destroyed.
TEST(ClosestTargetTest, TheAskerAndNpcsThatLeftAreNeverCandidates) {
    World world;
    ASSERT_TRUE(loadLevel(world, kAgents));
    TestNpcAgent* asker = npc("Asker");
    npc("A")->factionNum = 2;
    npc("A")->transform().setPosition({5, 0, 0});
    npc("B")->factionNum = 3;
    npc("B")->transform().setPosition({8, 0, 0});
    player()->transform().setPosition({0, 0, 1000});
    asker->factionNum = 2;
    registry()->Register(*asker);  // a second registration changes nothing
    EXPECT_EQ(registry()->count(), 3);

    world.destroy(npc("B")->object());
    // A frame passes after the destroy, so this covers an NPC that is already gone, not one
    // destroyed within the same frame.
    world.step(1.0f / 60);
    registry()->FindClosestTarget(asker->object(), *asker, {}, 20, 2);
    // This test gives the asker no target beforehand, so null means that nothing was picked.
    EXPECT_EQ(asker->target.get(), nullptr) << "own faction and a destroyed NPC only";

    registry()->Unregister(*npc("A"));
    // Of the three registered, B went by being destroyed and A by Unregister, which leaves the
    // asker.
    EXPECT_EQ(registry()->count(), 1);
}

// Each NPC stands for one rule. Leader follows but also leads, Hostile follows but is of faction
// 2, and Idle does neither, so these three stay. Follower goes because it follows, Mover because
// of orderedMove alone.
TEST(MoveFollowersTest, SendsFactionOneFollowersAndOrderedMoversAndTheFirstAnswers) {
    World world;
    ASSERT_TRUE(loadLevel(world, R"(
        {"name": "Leader", "components": [{"type": "TestNpcAgent", "followPlayer": true, "leadPlayer": true}]},
        {"name": "Hostile", "components": [{"type": "TestNpcAgent", "factionNum": 2, "followPlayer": true}]},
        {"name": "Idle", "components": [{"type": "TestNpcAgent"}]},
        {"name": "Follower", "id": "follower", "components": [{"type": "AudioSource"},
          {"type": "TestNpcAgent", "followPlayer": true, "vocalFx": "#follower/AudioSource",
           "moveToFx1": "sounds/moveto_1.wav", "moveToFx2": "sounds/moveto_2.wav"}]},
        {"name": "Mover", "components": [{"type": "TestNpcAgent", "orderedMove": true}]})"));
    const Vector3 spot{4, 0, 9};
    registry()->MoveFollowers(spot);

    for (const char* name : {"Leader", "Hostile", "Idle"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(npc(name)->moves.empty());
    }
    // Those passed over keep following; only an NPC that is sent stops.
    EXPECT_TRUE(npc("Leader")->followPlayer);
    EXPECT_TRUE(npc("Hostile")->followPlayer);
    for (const char* name : {"Follower", "Mover"}) {
        SCOPED_TRACE(name);
        TestNpcAgent* a = npc(name);
        ASSERT_EQ(a->moves.size(), 1u);
        EXPECT_EQ(a->moves[0].position, spot);
        EXPECT_TRUE(a->moves[0].run);
        // Follower is the one that proves this, since Mover's scene text never turned followPlayer
        // on.
        EXPECT_FALSE(a->followPlayer);
    }
    AudioSource* voice = npc("Follower")->vocalFx.get();
    ASSERT_NE(voice, nullptr);
    // Either clip passes, so the test does not depend on which of the two is chosen.
    EXPECT_TRUE(voice->clip == npc("Follower")->moveToFx1 ||
                voice->clip == npc("Follower")->moveToFx2);
    EXPECT_GE(voice->pitch, 0.94f);
    EXPECT_LE(voice->pitch, 1.0f);
    EXPECT_FLOAT_EQ(voice->spatialBlend, 1);
}

}  // namespace
