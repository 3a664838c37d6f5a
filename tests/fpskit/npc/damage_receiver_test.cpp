// The damage receiver: turning on the attacker, the time of every hit, bad hits, and the
// two deaths (ragdoll, reported once; plain, reported never). Hit locations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "npc_scene.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ui.h"

using namespace engine;
using namespace npc_test;
using fpskit::Damage;
using fpskit::KitDamageReceiver;

namespace {

KitDamageReceiver& receiverOf(TestNpcAgent& a) {
    return *a.object().get<KitDamageReceiver>();
}

// Leaves fromPlayer, explosion, point, direction and impulse at their defaults, so a test sets
// what it relies on after this call. A null attacker stands for a hit of unknown origin.
Damage hitFrom(SceneObject* attacker, float amount = 1) {
    Damage d;
    d.amount = amount;
    d.attacker = attacker;
    return d;
}

// The victim and Comrade share faction 2, Rival is of faction 3. Rival's eye height of 1.6 is
// there to be found again on the victim once it turns on Rival.
class DamageReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loadLevel(
            world, npcObject("Victim", {0, 0, 10}, "\"factionNum\": 2") + "," +
                       npcObject("Rival", {5, 0, 10}, "\"factionNum\": 3, \"eyeHeight\": 1.6") +
                       "," + npcObject("Comrade", {-5, 0, 10}, "\"factionNum\": 2")));
        victim = npc("Victim");
        ASSERT_NE(victim, nullptr);
    }
    World world;
    TestNpcAgent* victim = nullptr;
};

// Each row sets up the same victim afresh, lands one hit of 1 point and compares target and flags.
// The limit is 0.65 of 100 hit points, taken before the hit: 64 turns the victim, while 65 does
// not, although 64 are left afterwards.
TEST_F(DamageReceiverTest, TurnsOnItsAttackerOnlyBelowTheThresholdOncePerDamagedPeriod) {
    enum Attacker { PlayerFlag, PlayerWeapon, RivalNpc, SameFaction, Nobody };
    enum Expect { Unchanged, OnPlayer, OnRival };
    struct Case {
        const char* name;
        float hitPointsBefore;
        Attacker attacker;
        bool damaged, hunting, explosion, ignoreFriendlyFire;
        Expect expect;
    };
    const Case cases[] = {
        {"player below 0.65", 64, PlayerFlag, false, false, false, false, OnPlayer},
        {"player exactly at 0.65", 65, PlayerFlag, false, false, false, false, Unchanged},
        {"player at full health", 100, PlayerFlag, false, false, false, false, Unchanged},
        {"player's weapon object as attacker", 50, PlayerWeapon, false, false, false, false,
         OnPlayer},
        {"already damaged", 50, PlayerFlag, true, false, false, false, Unchanged},
        {"hunting", 50, PlayerFlag, false, true, false, false, Unchanged},
        {"explosion", 50, PlayerFlag, false, false, true, false, Unchanged},
        {"friendly fire ignored", 50, PlayerFlag, false, false, false, true, Unchanged},
        {"friendly fire rule leaves NPCs alone", 50, RivalNpc, false, false, false, true, OnRival},
        {"other faction NPC", 50, RivalNpc, false, false, false, false, OnRival},
        {"other faction NPC above 0.65", 70, RivalNpc, false, false, false, false, Unchanged},
        {"same faction NPC", 50, SameFaction, false, false, false, false, Unchanged},
        {"unknown attacker", 50, Nobody, false, false, false, false, Unchanged},
    };
    // A child of the player, used without the fromPlayer flag: the attacker's place in the
    // hierarchy is the hint that the player fired.
    SceneObject* weapon = &world.createObject("Rifle", &player()->transform());
    // Comrade is no valid outcome of a turn, so a changed target shows at once. In the
    // same-faction row the attacker is Comrade too, and there the damaged flag is what tells that
    // no turn took place.
    Transform* before = &npc("Comrade")->transform();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        victim->target = before;
        victim->TargetAIComponent = npc("Comrade");
        // Differs from both expected results, 0.45 for the player and 1.6 for Rival, so a stale
        // value cannot pass.
        victim->targetEyeHeight = 0.4f;
        victim->playerAttacked = false;
        victim->damaged = c.damaged;
        victim->huntPlayer = c.hunting;
        victim->ignoreFriendlyFire = c.ignoreFriendlyFire;
        victim->attackedTime = -16;
        KitDamageReceiver& r = receiverOf(*victim);
        r.hitPoints = c.hitPointsBefore;

        Damage d;
        switch (c.attacker) {
            case PlayerFlag:
                d = hitFrom(player()), d.fromPlayer = true;
                break;
            case PlayerWeapon:
                d = hitFrom(weapon);
                break;
            case RivalNpc:
                d = hitFrom(&npc("Rival")->object());
                break;
            case SameFaction:
                d = hitFrom(&npc("Comrade")->object());
                break;
            case Nobody:
                d = hitFrom(nullptr);
                break;
        }
        // Set after the switch, whose assignments replace the whole Damage and would overwrite it.
        d.explosion = c.explosion;
        // Moves the clock on, so that this row's hit has a time of its own, distinct from the last
        // row's.
        world.step(0.1f);
        r.applyDamage(d);

        // The damage lands in all rows; the rules of the table decide only whether the victim
        // turns.
        EXPECT_FLOAT_EQ(r.hitPoints, c.hitPointsBefore - 1);
        EXPECT_FLOAT_EQ(victim->attackedTime, world.time().time()) << "every hit is timed";
        switch (c.expect) {
            case Unchanged:
                EXPECT_EQ(victim->target.get(), before);
                EXPECT_EQ(victim->TargetAIComponent.get(), npc("Comrade"));
                EXPECT_FALSE(victim->playerAttacked);
                EXPECT_EQ(victim->damaged, c.damaged);
                break;
            case OnPlayer:
                EXPECT_EQ(victim->target.get(), &player()->transform());
                EXPECT_EQ(victim->TargetAIComponent.get(), nullptr);
                EXPECT_FLOAT_EQ(victim->targetEyeHeight, 1.8f * 0.25f);
                EXPECT_TRUE(victim->playerAttacked);
                EXPECT_TRUE(victim->damaged);
                break;
            case OnRival:
                EXPECT_EQ(victim->target.get(), &npc("Rival")->transform());
                EXPECT_EQ(victim->TargetAIComponent.get(), npc("Rival"));
                EXPECT_FLOAT_EQ(victim->targetEyeHeight, 1.6f);
                EXPECT_FALSE(victim->playerAttacked);
                EXPECT_TRUE(victim->damaged);
                break;
        }
    }
}

// Hit points are set to 0 directly, so no death has run and the agent is still on. A hit of 50
// must then neither start the death, nor stamp the time, nor count a kill.
TEST_F(DamageReceiverTest, DoesNothingOnceItsHitPointsAreGone) {
    FakeMission mission;
    KitDamageReceiver& r = receiverOf(*victim);
    r.hitPoints = 0;
    victim->attackedTime = -16;
    Damage d = hitFrom(player(), 50);
    d.fromPlayer = true;
    r.applyDamage(d);
    EXPECT_FLOAT_EQ(r.hitPoints, 0);
    EXPECT_FLOAT_EQ(victim->attackedTime, -16);
    EXPECT_FALSE(victim->damaged);
    EXPECT_EQ(mission.kills, 0);
    EXPECT_TRUE(victim->isRunning());
}

// Negative, NaN and infinite amounts must all be refused before they touch the hit points. A plain
// check for less than zero would let NaN and infinity through.
TEST_F(DamageReceiverTest, ABadHitIsLoggedOnceAndChangesNothing) {
    LogCapture log;
    KitDamageReceiver& r = receiverOf(*victim);
    for (float amount :
         {-5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        r.applyDamage(hitFrom(player(), amount));
        EXPECT_FLOAT_EQ(r.hitPoints, 100);
    }
    // -16 is the agent's untouched starting value, so a refused hit isn't timed either.
    EXPECT_FLOAT_EQ(victim->attackedTime, -16);
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("is not a non-negative number"));
}

TEST_F(DamageReceiverTest, RagdollDeathReportsOnceAsItsLastStepEvenWithTwoHitsInOneFrame) {
    FakeMission mission;
    std::vector<std::string> seen;
    auto* reg = registry();
    auto* attack = victim->object().get<fpskit::KitNpcAttack>();
    auto* nav = victim->object().get<NavigationAgent>();
    auto* ragdoll = victim->object().get<fpskit::KitRagdoll>();
    // Runs inside applyDamage, at the moment the kill is reported, and writes down how far the
    // death has got. That is how the test sees the order of steps: a part switched off later would
    // still read as on.
    mission.onKill = [&] {
        seen.push_back(std::string(victim->enabled() ? "agent on" : "agent off") +
                       (attack->enabled() ? ", attack on" : ", attack off") +
                       (nav->enabled() ? ", nav on" : ", nav off") +
                       (ragdoll->limp() ? ", limp" : ", standing") + ", registered " +
                       std::to_string(reg->count()));
    };
    // Both must hold first: three registered NPCs give the later 2 its meaning, and without a
    // ragdoll the death would take the plain path.
    ASSERT_EQ(reg->count(), 3);
    ASSERT_TRUE(ragdoll->hasRagdoll());
    const int framesBefore = victim->framesRun;

    KitDamageReceiver& r = receiverOf(*victim);
    // From 100 hit points the first hit of 60 leaves 40, the second kills, and the third must
    // change nothing and report no second kill.
    Damage d = hitFrom(&npc("Rival")->object(), 60);
    d.direction = {0, 0, 1};
    d.impulse = 5;
    r.applyDamage(d);
    r.applyDamage(d);  // same frame: the second hit finds it dead
    r.applyDamage(d);

    EXPECT_EQ(mission.kills, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "agent off, attack off, nav off, limp, registered 2");
    world.stepFrames(3, 1.0f / 60);
    // tick() raises this counter once a frame while it runs, so three frames without a change show
    // that it has stopped.
    EXPECT_EQ(victim->framesRun, framesBefore) << "the agent's sequences were stopped";
    for (auto& body : ragdoll->bodyParts) EXPECT_FALSE(body->isKinematic);
    EXPECT_FALSE(victim->object().get<CapsuleCollider>()->enabled());
    EXPECT_EQ(mission.kills, 1);
}

// Faction 1 is the player's side: its death counts if the NPC hunts the player, but not just
// because the player turned it against himself. Faction 0 doesn't count, while a character with no
// agent does.
TEST(RagdollDeathTest, OnlyTheDeathOfAnEnemyOfThePlayerCountsAsAKill) {
    struct Case {
        const char* name;
        int faction;  // -1: a character without an agent
        bool playerAttacked, hunts;
        int kills;
    };
    // clang-format off
    const Case cases[] = {
        {"friend",                                   1,  false, false, 0},
        {"friend the player turned against himself", 1,  true,  false, 0},
        {"faction 2",                                2,  false, false, 1},
        {"faction 3",                                3,  false, false, 1},
        {"no faction",                               0,  false, false, 0},
        {"hunter shot before it took faction 2",     1,  false, true,  1},
        {"no agent: a plain target",                 -1, false, false, 1},
    };
    // clang-format on
    useContentRoots();
    // A new world per row keeps bodies and kills apart. The mission is declared after the world,
    // so it unhooks itself before the world is destroyed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        FakeMission mission;
        // The bare template brings no TestNpcAgent, so the lookup below returns null for the -1
        // row and the flags are left alone.
        const std::string dying =
            c.faction < 0
                ? R"({"template": "templates/npc/test_npc.json", "name": "Dying"})"
                : npcObject("Dying", {0, 0, 10}, "\"factionNum\": " + std::to_string(c.faction));
        ASSERT_TRUE(loadLevel(world, dying));
        SceneObject* object = world.find("Dying");
        ASSERT_NE(object, nullptr);
        if (TestNpcAgent* agent = object->get<TestNpcAgent>()) {
            agent->playerAttacked = c.playerAttacked;
            agent->huntPlayer = c.hunts;
        }
        Damage d = hitFrom(player(), 500);
        d.fromPlayer = true;
        object->get<KitDamageReceiver>()->applyDamage(d);
        // Shows that the death took place, so a count of 0 means not counted rather than not dead.
        EXPECT_TRUE(object->get<fpskit::KitRagdoll>()->limp());
        EXPECT_EQ(mission.kills, c.kills);
    }
}

// With one body part there is no ragdoll, so 40 damage on 30 hit points removes the character and
// puts the dead body where it stood. The agent is of faction 2, whose ragdoll death would count,
// so zero kills belong to this path.
TEST(PlainDeathTest, ReplacesTheCharacterByItsDeadBodyAndReportsNothing) {
    World world;
    FakeMission mission;
    useContentRoots();
    // A character with a single body part has no ragdoll.
    ASSERT_TRUE(loadLevel(world, R"({"name": "Lone", "position": [3, 0, 4], "components": [
        {"type": "TestNpcAgent", "factionNum": 2},
        {"type": "BoxCollider"},
        {"type": "KitDamageReceiver", "hitPoints": 30,
         "deadReplacement": "templates/npc/dead_body.json"},
        {"type": "KitRagdoll"}],
      "children": [{"name": "Body", "components": [{"type": "Rigidbody", "isKinematic": true},
                                                   {"type": "BoxCollider"}]}]})"));
    // Makes sure the agent was registered, so that 0 at the end means it left.
    ASSERT_EQ(registry()->count(), 1);
    npc("Lone")->object().get<KitDamageReceiver>()->applyDamage(hitFrom(nullptr, 40));
    world.step(1.0f / 60);
    EXPECT_EQ(world.find("Lone"), nullptr);
    SceneObject* body = world.find("Dead Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->transform().position(), (Vector3{3, 0, 4}));
    EXPECT_EQ(registry()->count(), 0);
    EXPECT_EQ(mission.kills, 0);
}

// The scene text is loaded directly and has neither colliders nor an NPC Manager. Both gaps must
// be logged, and the receiver must still take damage and die: 20 against 10 hit points, with no
// replacement body named.
TEST(DamageReceiverDataTest, MissingCollidersAndMissingNpcManagerAreLoggedNotFatal) {
    World world;
    useContentRoots();
    LogCapture log;
    ASSERT_TRUE(loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "Ghost", "components": [{"type": "TestNpcAgent"},
                                         {"type": "KitDamageReceiver", "hitPoints": 10}]}]})",
                              "ghost")
                    .ok);
    EXPECT_TRUE(log.contains("KitDamageReceiver on \"Ghost\" has no colliders"));
    world.step(1.0f / 60);
    world.find("Ghost")->get<KitDamageReceiver>()->ApplyDamage(20);
    world.step(1.0f / 60);
    EXPECT_TRUE(log.contains("No scene object named \"NPC Manager\""));
    EXPECT_EQ(world.find("Ghost"), nullptr);
}

// The head triples the hit: 10 becomes 30, so 100 goes to 70 and then to 40. The location passes
// the result on to the receiver of the whole NPC; the marker also needs fromPlayer.
TEST_F(DamageReceiverTest, HeadMultipliesTheDamageMarksAHeadshotAndShowsTheMarker) {
    FakeMission mission;
    SceneObject& marker = world.createObject("Headshot");
    Image& image = marker.add<Image>();
    marker.setActive(false);
    mission.headshotImage = &image;
    SceneObject* head = victim->object().transform().findDeep("Head")
                            ? &victim->object().transform().findDeep("Head")->object()
                            : nullptr;
    ASSERT_NE(head, nullptr);
    auto* location = head->get<fpskit::KitHitLocation>();
    ASSERT_NE(location, nullptr);

    Damage d = hitFrom(&npc("Rival")->object(), 10);
    location->applyDamage(d);
    EXPECT_FLOAT_EQ(receiverOf(*victim).hitPoints, 70);
    EXPECT_FALSE(marker.activeFlag()) << "only the player's head shots show the marker";

    d = hitFrom(player(), 10);
    d.fromPlayer = true;
    location->applyDamage(d);
    EXPECT_FLOAT_EQ(receiverOf(*victim).hitPoints, 40);
    EXPECT_TRUE(marker.activeFlag());
    world.stepFrames(70, 1.0f / 60);  // the marker stays up for one second
    EXPECT_FALSE(marker.activeFlag());
}

// The factor -2 is dropped as if it were 1: 100 - 10 = 90. Scaling by it would give -20, an amount
// the receiver refuses, and the hit would be lost.
TEST_F(DamageReceiverTest, ABrokenMultiplierIsLoggedAndTheHitLandsAsItCame) {
    LogCapture log;
    auto* location =
        victim->object().transform().findDeep("Head")->object().get<fpskit::KitHitLocation>();
    location->damageMultiplier = -2;
    location->applyDamage(hitFrom(nullptr, 10));
    EXPECT_FLOAT_EQ(receiverOf(*victim).hitPoints, 90);
    EXPECT_TRUE(log.contains("damageMultiplier is not a non-negative number"));
}

// Enabled means standing, with kinematic parts, and disabled means limp, so the switch reads the
// other way round from "ragdoll on". The second half reaches the limp state through a death and
// lets the physics run.
TEST_F(DamageReceiverTest, TheRagdollFollowsItsSwitchAndFallsOnceLimp) {
    auto* ragdoll = victim->object().get<fpskit::KitRagdoll>();
    ASSERT_EQ(ragdoll->bodyParts.size(), 3u) << "hips, spine and head; not the NPC's own object";
    ragdoll->setEnabled(false);
    EXPECT_TRUE(ragdoll->limp());
    for (auto& body : ragdoll->bodyParts) EXPECT_FALSE(body->isKinematic);
    ragdoll->setEnabled(true);
    EXPECT_FALSE(ragdoll->limp());
    for (auto& body : ragdoll->bodyParts) EXPECT_TRUE(body->isKinematic);
    EXPECT_TRUE(victim->object().get<CapsuleCollider>()->enabled());

    Transform& hips = *victim->object().transform().find("Hips");
    const float standing = hips.position().y;
    Damage d = hitFrom(player(), 500);
    d.fromPlayer = true;
    d.point = hips.position();
    d.direction = {0, 0, 1};
    d.impulse = 40;
    receiverOf(*victim).applyDamage(d);
    // One second of simulation. The victim stands at z = 10, so hips beyond 10.05 have been moved
    // by the push along +z.
    world.stepFrames(60, 1.0f / 60);
    EXPECT_LT(hips.position().y, standing - 0.3f) << "the limp body falls";
    EXPECT_GT(hips.position().z, 10.05f) << "pushed along the shot";
}

// Both conditions are needed: playerIsBehind and a hit from the player. Then 10 * 4 = 40 leaves
// 60; otherwise the plain 10 leaves 90.
TEST_F(DamageReceiverTest, ThePlayersHitFromBehindTakesTheBackstabMultiplier) {
    struct Case {
        const char* name;
        bool behind, byPlayer;
        float left;
    };
    const Case cases[] = {
        {"player behind", true, true, 60},
        {"player in sight", false, true, 90},
        {"NPC while the player is behind", true, false, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitDamageReceiver& r = receiverOf(*victim);
        r.hitPoints = 100;
        r.backstabMultiplier = 4;
        victim->playerIsBehind = c.behind;
        Damage d = hitFrom(c.byPlayer ? player() : &npc("Rival")->object(), 10);
        d.fromPlayer = c.byPlayer;
        r.applyDamage(d);
        EXPECT_FLOAT_EQ(r.hitPoints, c.left);
    }
}

}  // namespace
