// The range's standing soldiers, shot through the real input path: every weapon and a
// grenade bring one down onto its ragdoll, and a head shot counts as one.
#include "kit/mesh/character_ragdoll_physics.h"
#include "platform/physics.h"
#include "tests/fpskit/weapons/range_fixture.h"

using namespace fpskit;

namespace {

// Each test loads the range, looks a soldier up by name, aims at the collider of one of its
// ragdoll's bones and fires through the mouse and keyboard. `soldier()` gathers the parts and must
// come first; `standBefore()` then places and aims the player, and `expectOnItsRagdoll()` checks
// the death and lets time run to see the body fall. The bone helpers dereference what they find
// without checking, so a test asserts that `ragdoll` is set before it aims.
struct Soldier {
    engine::SceneObject* object = nullptr;
    KitDamageReceiver* receiver = nullptr;
    kit::mesh::CharacterRagdollPhysics* ragdoll = nullptr;

    engine::Transform& limb(const char* bone) const {
        // The name must match a bone of the ragdoll instance, since the search result is
        // dereferenced at once.
        return *ragdoll->ragdollInstance->transform().findDeep(bone);
    }
    // Where a shot at the limb lands: the middle of its collider.
    engine::Vector3 aimPoint(const char* bone) const {
        // Read afresh on each call, so a lambda that calls this follows the limb as it moves. The
        // bone needs a collider of its own.
        return limb(bone).object().get<engine::Collider>()->bounds().center;
    }
};

// Failures are recorded with EXPECT because gtest's ASSERT macros return without a value and so
// cannot be used in a function that returns one. The caller gets a partly filled struct and has to
// assert on `ragdoll` itself.
Soldier soldier(RangeWorld& r, const char* name) {
    Soldier s;
    s.object = r.world.find(name);
    EXPECT_NE(s.object, nullptr) << name;
    if (!s.object) return s;
    s.receiver = s.object->get<KitDamageReceiver>();
    s.ragdoll = s.object->get<kit::mesh::CharacterRagdollPhysics>();
    EXPECT_NE(s.receiver, nullptr);
    EXPECT_NE(s.ragdoll, nullptr);
    EXPECT_NE(s.ragdoll ? s.ragdoll->ragdollInstance.get() : nullptr, nullptr);
    return s;
}

// Puts the player `distance` in front of the soldier, facing it.
void standBefore(RangeWorld& r, const Soldier& s, float distance) {
    // Flattened and normalized again, so `distance` is measured along the ground even if the
    // soldier's forward leans up or down.
    engine::Vector3 front = s.object->transform().forward();
    front.y = 0;
    r.walker().Teleport(s.object->transform().position() + front.normalized() * distance +
                        engine::Vector3{0, 0.02f, 0});
    // Aiming works from the eye's position, so the move has to take effect before the view is
    // turned.
    r.frames(5);
    r.aimAt(s.aimPoint("Chest"));
}

// The soldier is down: no hit points left, its ragdoll on and its limbs let go.
void expectOnItsRagdoll(RangeWorld& r, const Soldier& s, const std::string& by) {
    EXPECT_LE(s.receiver->hitPoints, 0) << by;
    EXPECT_FALSE(s.receiver->alive()) << by;
    EXPECT_TRUE(s.ragdoll->isRagdollOn()) << by;
    // Taken before time runs on. The chest must then sink by more than 0.5 within 1.5 seconds,
    // which a body still held upright would not do.
    const float chestY = s.limb("Chest").position().y;
    r.seconds(1.5f);
    EXPECT_FALSE(s.limb("Chest").object().get<engine::Rigidbody>()->isKinematic) << by;
    EXPECT_LT(s.limb("Chest").position().y, chestY - 0.5f) << by << ": the body did not fall";
    // Dying must leave the object in the world, since the body lying there is what the player
    // sees.
    EXPECT_FALSE(s.object->destroyed()) << by;
}

TEST(RangeNpc, TwoSoldiersStandInTheLanesFacingTheFiringLine) {
    engine::LogCapture log;
    RangeWorld r;
    r.seconds(1);
    const engine::Vector3 eye = r.eye().position();
    for (const char* name : {"Range Soldier L", "Range Soldier R"}) {
        Soldier s = soldier(r, name);
        ASSERT_NE(s.ragdoll, nullptr);
        EXPECT_TRUE(s.receiver->alive()) << name;
        EXPECT_FALSE(s.ragdoll->isRagdollOn()) << name;
        EXPECT_EQ(s.ragdoll->linkList().size(), 17u) << name;  // paired bone by bone
        // Standing: head above the chest above the hips, on the ground.
        EXPECT_GT(s.aimPoint("Head").y, 1.5f) << name;
        EXPECT_GT(s.aimPoint("Chest").y, 1.1f) << name;
        // It faces the player at the firing line, who sees its chest unobstructed.
        engine::Vector3 toPlayer =
            r.player->transform().position() - s.object->transform().position();
        // Without the height difference the dot product compares headings alone. A value above
        // 0.95 means the soldier faces within about 18 degrees of the player.
        toPlayer.y = 0;
        EXPECT_GT(engine::Vector3::dot(s.object->transform().forward(), toPlayer.normalized()),
                  0.95f)
            << name;
        const engine::Vector3 chest = s.aimPoint("Chest");
        engine::CastHit hit;
        // Layer 10 and triggers are left out of the cast. This is an ASSERT because the next check
        // dereferences `hit.collider`, which needs a hit.
        ASSERT_TRUE(engine::physics().castRay(engine::Ray(eye, (chest - eye).normalized()), hit,
                                              100, engine::LayerMask{~(1u << 10)},
                                              engine::TriggerHits::Ignore))
            << name;
        EXPECT_TRUE(hit.collider->transform().isChildOf(s.ragdoll->ragdollInstance->transform()))
            << name << " is hidden behind " << hit.collider->object().name();
    }
    EXPECT_EQ(log.count(engine::LogLevel::Error), 0)
        << (log.lines().empty() ? "" : log.lines()[0].text);
}

TEST(RangeNpc, EveryWeaponKillsAStandingSoldier) {
    const engine::KeyCode keys[] = {engine::KeyCode::Alpha1, engine::KeyCode::Alpha2,
                                    engine::KeyCode::Alpha3, engine::KeyCode::Alpha4,
                                    engine::KeyCode::Alpha5, engine::KeyCode::Alpha6};
    std::vector<std::string> names;
    for (int k = 0; k < 6; ++k) {
        // Declared before the range so that errors logged while the scene loads are counted too.
        engine::LogCapture log;
        RangeWorld r;  // a fresh range: the soldier of the last weapon lies dead
        r.seconds(0.5f);
        r.input.tap(keys[k]);
        r.frames(2);
        KitWeapon* w = r.weapons().CurrentWeaponBehavior();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->weaponNumber, k);
        names.push_back(w->weaponName);
        // Even slots shoot the left soldier and odd slots the right, so both get hit over the six
        // rounds, and the one not aimed at must survive each time.
        Soldier s = soldier(r, k % 2 ? "Range Soldier R" : "Range Soldier L");
        Soldier other = soldier(r, k % 2 ? "Range Soldier L" : "Range Soldier R");
        ASSERT_NE(s.ragdoll, nullptr);
        standBefore(r, s, 8);
        // Both lambdas run again every frame: the aim is renewed on the chest, and firing ends
        // with the soldier's death or after 900 frames.
        const int shots = r.fireUntil(
            *w, [&] { return s.aimPoint("Chest"); }, [&] { return !s.receiver->alive(); });
        EXPECT_GT(shots, 0) << w->weaponName;
        expectOnItsRagdoll(r, s, w->weaponName);
        EXPECT_TRUE(other.receiver->alive()) << w->weaponName << " hit the other soldier";
        EXPECT_EQ(log.count(engine::LogLevel::Error), 0)
            << w->weaponName << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
    }
    // Names were collected in key order, so this pins which weapon each number key selects.
    EXPECT_EQ(names, (std::vector<std::string>{"Pistol", "SMG", "Assault Rifle", "Shotgun",
                                               "Sniper Rifle", "Machine Gun"}));
}

TEST(RangeNpc, GrenadeAtItsFeetKillsASoldier) {
    RangeWorld r;
    r.seconds(0.3f);
    Soldier s = soldier(r, "Range Soldier L");
    ASSERT_NE(s.ragdoll, nullptr);
    standBefore(r, s, 7);
    const engine::Vector3 front = s.object->transform().forward();
    // The player stands 7 in front of the soldier and looks at the ground 2.5 in front of it, a
    // point 4.5 away from the player.
    r.aimAt(s.object->transform().position() + front * 2.5f);
    const int grenades = r.weapons().GrenadeWeapon()->ammo;
    r.input.tap(engine::KeyCode::G);
    r.frames(2);
    EXPECT_EQ(r.weapons().GrenadeWeapon()->ammo, grenades - 1);
    // Waits for the blast for at most 300 frames, five seconds at 60 frames a second, and stops
    // early once the soldier dies.
    for (int i = 0; i < 300 && s.receiver->alive(); ++i) r.frames(1);
    expectOnItsRagdoll(r, s, "grenade");
}

TEST(RangeNpc, HeadShotCountsThriceAndShowsTheMarker) {
    RangeWorld r;
    r.seconds(0.5f);
    KitWeapon* pistol = r.weapons().CurrentWeaponBehavior();
    ASSERT_EQ(pistol->weaponName, "Pistol");
    Soldier s = soldier(r, "Range Soldier R");
    ASSERT_NE(s.ragdoll, nullptr);
    engine::SceneObject* marker = &r.player->headshotImage->object();
    EXPECT_FALSE(marker->activeFlag());
    standBefore(r, s, 5);
    r.input.pressMouse(1);
    // Gives the weapon its ready time and the view time to settle on the sights before the first
    // measured shot.
    r.seconds(pistol->readyTime + 0.4f);
    // One body shot first: the plain damage of the pistol.
    r.aimAt(s.aimPoint("Chest"));
    r.input.pressMouse(0);
    r.input.releaseMouse(0);
    r.frames(3);
    const float body = s.receiver->initialHitPoints() - s.receiver->hitPoints;
    EXPECT_NEAR(body, pistol->damage, 0.01f);
    EXPECT_FALSE(marker->activeFlag());
    r.seconds(0.5f);
    r.aimAt(s.aimPoint("Head"));
    // Taken after the body shot, so the difference below holds the head shot alone.
    const float before = s.receiver->hitPoints;
    r.input.pressMouse(0);
    r.input.releaseMouse(0);
    r.frames(3);
    const float head = before - s.receiver->hitPoints;
    EXPECT_NEAR(head, 3 * pistol->damage, 0.01f);  // the head location's multiplier
    EXPECT_TRUE(marker->activeFlag());
    r.input.releaseMouse(1);
    // The two hits take 1 + 3 = 4 times the pistol's damage, so reaching 100 needs a damage of at
    // least 25. The call also runs 1.5 seconds, the time in which the marker has to disappear.
    expectOnItsRagdoll(r, s, "head shot");  // body and head together pass 100
    EXPECT_FALSE(marker->activeFlag());     // the marker goes again
}

}  // namespace
