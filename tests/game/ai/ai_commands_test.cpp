// The player's commands: the follow toggle, the joke counter and move orders.
#include <gtest/gtest.h>

#include "ai_scene.h"
#include "platform/audio.h"

using namespace engine;
using namespace ai_test;
using game::ai::AI;

namespace {

// One NPC named A, and two clips of 0.1 s and 1 s. Tests set only the lines they need, so an unset
// clip is part of what they check.
struct Commands : ::testing::Test {
    World world;
    AI* a = nullptr;
    AudioClip stay = makeAudioClip("stay", std::vector<std::int16_t>(4410, 1000), 1, 44100);
    AudioClip joke = makeAudioClip("joke", std::vector<std::int16_t>(44100, 1000), 1, 44100);
    void make(int faction, bool followOnUse) {
        ASSERT_TRUE(load(world,
                         npc("A", {0, 0, 0},
                             "\"factionNum\": " + std::to_string(faction) +
                                 ", \"followOnUse\": " + (followOnUse ? "true" : "false")),
                         {0, 0, 3}));
        a = ai("A");
        run(world, 1.5f);
    }
    // The time passes after the press, so the gap decides how the next press is judged, not this
    // one.
    void press(float gap) {
        a->CommandNPC();
        run(world, gap);
    }
};

TEST_F(Commands, TwoQuickPressesToggleFollowingOnceAndBothCountForTheJoke) {
    make(1, true);
    a->jokeFx = joke;
    a->CommandNPC();
    EXPECT_TRUE(a->followPlayer);
    run(world, 0.2f);
    a->CommandNPC();
    EXPECT_TRUE(a->followPlayer) << "within 0.5 s: no second toggle";
    EXPECT_EQ(a->jokeCount, 2);
    // Now 0.8 s after the toggle and 0.6 s after the last press, so the next press toggles again.
    run(world, 0.6f);
    a->CommandNPC();
    EXPECT_FALSE(a->followPlayer);
    EXPECT_EQ(a->startPosition, a->transform().position()) << "stays where it is";
}

// Ten quick presses and one more are counted. The next comes 0.7 s later, which sets the count to
// 0 and isn't counted itself. From there 33 quick presses reach 33, and the 34th plays the joke
// and starts over.
TEST_F(Commands, TheJokePlaysAtPressThirtyFourAndASlowPressResetsTheCount) {
    make(1, true);
    a->jokeFx = joke;
    for (int i = 0; i < 10; ++i) press(0.2f);
    press(0.7f);  // counted, but the next one comes late
    a->CommandNPC();
    EXPECT_EQ(a->jokeCount, 0) << "a slow press is not counted";
    run(world, 0.2f);
    for (int i = 0; i < 33; ++i) press(0.2f);
    EXPECT_EQ(a->jokeCount, 33);
    const float before = a->jokePlaying;
    a->CommandNPC();
    EXPECT_EQ(a->jokeCount, 0);
    EXPECT_GT(a->jokePlaying, before);
    EXPECT_EQ(a->vocalFx->clip, joke);
}

TEST_F(Commands, AHostileNpcOrOneWithoutFollowOnUseIgnoresUse) {
    // Each pair fails just one condition: the first is hostile but may follow, the second is
    // friendly but may not.
    for (auto [faction, onUse] : {std::pair{2, true}, std::pair{1, false}}) {
        World w;
        World* keep = &world;
        (void)keep;
        ASSERT_TRUE(load(w,
                         npc("A", {0, 0, 0},
                             "\"factionNum\": " + std::to_string(faction) +
                                 ", \"followOnUse\": " + (onUse ? "true" : "false")),
                         {0, 0, 3}));
        AI* b = ai("A");
        b->jokeFx = joke;
        b->CommandNPC();
        EXPECT_FALSE(b->followPlayer);
        EXPECT_EQ(b->jokeCount, 0);
        EXPECT_EQ(b->commandedTime, 0);
    }
}

TEST_F(Commands, WithOnlyTheFirstStayLineHalfTheStayCommandsSayNothing) {
    make(1, true);
    a->stayFx1 = stay;
    int spoken = 0;
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        // Each round starts as a follower, so the command means stay. Clearing the clip ties the
        // result to this round, and the old commandedTime keeps the press from being ignored as
        // too quick.
        a->followPlayer = true;
        a->vocalFx->stop();
        a->vocalFx->clip = AudioClip();
        a->commandedTime = -10;
        a->CommandNPC();
        spoken += a->vocalFx->clip == stay;
        EXPECT_FALSE(a->followPlayer);
    }
    // With 40 rounds the count must lie between 9 and 31. An even draw gives about 20, so chance
    // alone will hardly ever fail this.
    EXPECT_GT(spoken, rounds / 5);
    EXPECT_LT(spoken, rounds * 4 / 5) << "the draws for the missing clip play nothing";
}

TEST_F(Commands, AMoveOrderRunsTheNpcThereAndCancelsItsTurn) {
    make(1, false);
    // Cleared first, so that finding it set afterwards is the order's doing.
    a->cancelRotate = false;
    a->GoToPosition({12, 0, 12}, true);
    EXPECT_TRUE(a->cancelRotate);
    EXPECT_TRUE(a->orderedMove);
    run(world, 1);
    EXPECT_FLOAT_EQ(a->speedAmt, a->runSpeed);
    run(world, 6);
    // The goal is about 17 units away, so the NPC must cover at least 14 of them in these 7 s.
    EXPECT_LT(Vector3::distance(a->transform().position(), {12, 0, 12}), 3.0f);
}

}  // namespace
