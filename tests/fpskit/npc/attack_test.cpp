// The NPC weapon: one burst at a time, the burst follows only a target worth shooting,
// and its shots reach the damageable they hit.
#include <gtest/gtest.h>

#include "npc_scene.h"
#include "platform/physics.h"

using namespace engine;
using namespace npc_test;
using fpskit::KitNpcAttack;

namespace {

// Puts the shooter and the player on one line, 10 units apart along z, with a second NPC of
// faction 1 standing aside at x = 6. A test starts with the player as target and one frame already
// run.
class NpcAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zero inaccuracy makes hit points and directions repeatable. The string also closes the
        // object that the template text below opens, so the two pieces only parse together.
        const std::string steady =
            R"("components": [{"type": "KitNpcAttack", "inaccuracy": 0}, {"type": "TestNpcAgent", "factionNum": 2,)"
            R"( "playerObj": "#player", "playerTransform": "#player", "FPSWalker": "#player/FakeWalker"}]})";
        ASSERT_TRUE(loadLevel(
            world, R"({"template": "templates/npc/test_npc.json", "name": "Shooter", )" + steady +
                       "," + npcObject("Other", {6, 0, 0}, "\"factionNum\": 1")));
        shooter = npc("Shooter");
        attack = shooter->object().get<KitNpcAttack>();
        target = player()->get<FakeTarget>();
        player()->transform().setPosition({0, 0, 10});
        aimAtPlayer();
        world.step(1.0f / 60);
    }
    void aimAtPlayer() {
        shooter->TargetPlayer();
        // A copied position, not a link: after moving the target, call this again. 0.9 is half of
        // FakeWalker's height of 1.8.
        shooter->lastVisibleTargetPosition = player()->transform().position() + Vector3{0, 0.9f, 0};
    }
    World world;
    TestNpcAgent* shooter = nullptr;
    KitNpcAttack* attack = nullptr;
    FakeTarget* target = nullptr;
};

TEST_F(NpcAttackTest, ACallWhileABurstRunsStartsNothing) {
    ASSERT_TRUE(attack->Fire());
    ASSERT_EQ(target->hits.size(), 1u) << "the first shot leaves at once";
    EXPECT_TRUE(attack->busy());
    EXPECT_FALSE(attack->Fire());
    EXPECT_EQ(attack->shotsFired(), 1);

    world.stepFrames(6, 1.0f / 60);  // 0.1 s: the second shot is due at 0.12 s
    EXPECT_EQ(attack->shotsFired(), 1);
    EXPECT_FALSE(attack->Fire());
    // 36 frames in all make 0.6 s, enough for the whole burst. A count of exactly three also shows
    // that the refused calls queued no further shots.
    world.stepFrames(30, 1.0f / 60);
    EXPECT_EQ(attack->shotsFired(), 3) << "burst of three";
    EXPECT_FALSE(attack->busy());
    EXPECT_EQ(target->hits.size(), 3u);
    ASSERT_TRUE(attack->Fire());
    // The counter runs on across bursts: three from the first, plus the shot that leaves at once.
    EXPECT_EQ(attack->shotsFired(), 4);

    // Taken after the last Fire(), because another push_back in FakeTarget could move the vector's
    // storage and leave this reference dangling.
    const fpskit::Damage& hit = target->hits[0];
    EXPECT_FLOAT_EQ(hit.amount, 10);
    EXPECT_EQ(hit.attacker.get(), &shooter->object());
    EXPECT_FALSE(hit.fromPlayer);
    EXPECT_NEAR(hit.direction.z, 1, 0.01f);
    EXPECT_NEAR(hit.point.z, 10 - 0.4f, 0.01f) << "on the front of the player's capsule";
}

TEST_F(NpcAttackTest, TheBurstGoesOnOnlyAtThePlayerTheLeanObjectOrALiveNpc) {
    enum Target { Player, Lean, LiveNpc, NpcSwitchedOff, Nothing };
    struct Case {
        const char* name;
        Target target;
        int shots;
    };
    const Case cases[] = {
        {"player", Player, 3},       {"lean object", Lean, 3},
        {"live NPC", LiveNpc, 3},    {"NPC switched off", NpcSwitchedOff, 1},
        {"target gone", Nothing, 1},
    };
    SceneObject& lean = world.createObject("Lean", &player()->transform());
    walker()->lean_object = &lean.transform();
    TestNpcAgent* other = npc("Other");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other->setEnabled(true);
        aimAtPlayer();
        // The counter isn't reset between rows, so only the difference belongs to this burst.
        const int before = attack->shotsFired();
        // The first shot leaves while the player is still the target; the switch then changes the
        // target in mid-burst. So 1 means that the burst was cut before its second shot.
        ASSERT_TRUE(attack->Fire());
        switch (c.target) {
            case Player:
                break;
            case Lean:
                shooter->target = &lean.transform();
                shooter->targetEyeHeight = 0;
                break;
            case LiveNpc:
            case NpcSwitchedOff:
                shooter->TargetNpc(*other);
                // Switched off after it was targeted: the target is still set, and only the NPC's
                // state can end the burst.
                if (c.target == NpcSwitchedOff) other->setEnabled(false);
                break;
            case Nothing:
                shooter->target = nullptr;
                break;
        }
        world.stepFrames(40, 1.0f / 60);
        EXPECT_EQ(attack->shotsFired() - before, c.shots);
        EXPECT_FALSE(attack->busy());
    }
}

TEST_F(NpcAttackTest, ShotsHurtAnotherNpcThroughItsReceiverAndFlashTheMuzzle) {
    TestNpcAgent* other = npc("Other");
    shooter->TargetNpc(*other);
    auto* receiver = other->object().get<fpskit::KitDamageReceiver>();
    SceneObject* flash = shooter->object().transform().findDeep("Muzzle Flash")
                             ? &shooter->object().transform().findDeep("Muzzle Flash")->object()
                             : nullptr;
    ASSERT_NE(flash, nullptr);
    EXPECT_FALSE(flash->activeFlag());
    // Aim at the other's spine, so the head's multiplier plays no part.
    shooter->lastVisibleTargetPosition = other->transform().position() + Vector3{0, 1.3f, 0};
    shooter->targetEyeHeight = 1.3f;
    // No frame runs between Fire() and the next checks, so flash, damage and hit time must all
    // come from inside the call: 100 - 10 = 90. The two later shots bring it to 70.
    ASSERT_TRUE(attack->Fire());
    EXPECT_TRUE(flash->activeFlag());
    EXPECT_FLOAT_EQ(receiver->hitPoints, 90);
    EXPECT_FLOAT_EQ(other->attackedTime, world.time().time());
    world.stepFrames(40, 1.0f / 60);
    EXPECT_FLOAT_EQ(receiver->hitPoints, 70);
    EXPECT_FALSE(flash->activeFlag());
}

}  // namespace
