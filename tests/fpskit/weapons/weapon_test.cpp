// Hit-scan fire, magazines, head shots, bad weapon data and the grenade's blast.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "tests/fpskit/fake_mission_hooks.h"

using namespace fpskit;

namespace {

// Stands in for anything that can be hurt. It keeps a copy of each hit in order of arrival, so a
// test can count hits and read their fields. alive() stays true whatever the damage, so a target
// is never passed over as dead in the middle of a test.
struct RecordingTarget : engine::Component, Damageable {
    std::vector<Damage> got;
    void applyDamage(const Damage& d) override { got.push_back(d); }
    bool alive() const override { return true; }
    float total() const {
        float t = 0;
        for (auto& d : got) t += d.amount;
        return t;
    }
};

// A player with a camera and one weapon, looking down +z at a target 10 units away.
struct Range {
    // Declared before the references below because members are initialised in declaration order:
    // each one is made by this world, and children need their parent's transform first.
    engine::World world;
    engine::SceneObject& player = world.createObject("Player");
    engine::SceneObject& camera = world.createObject("Camera", &player.transform());
    engine::SceneObject& weapons = world.createObject("Weapons", &camera.transform());
    KitWeapon* weapon = nullptr;
    engine::SceneObject& target = world.createObject("Target");
    engine::SceneObject& body = world.createObject("Body", &target.transform());
    engine::SceneObject& head = world.createObject("Head", &target.transform());
    RecordingTarget& recorder = target.add<RecordingTarget>();

    // Strips chance and delay from the rifle, so a shot's result depends only on where the camera
    // points. Spread is zero, readyTime is zero, and falloffStart at 100 lies far beyond the
    // target at 10, so a body hit deals exactly 20.
    Range() {
        player.setLayer(10);
        camera.transform().setLocalPosition({0, 1.6f, 0});
        camera.setTag("MainCamera");
        camera.add<engine::Camera>();
        player.add<KitPlayer>();
        auto& manager = weapons.add<KitWeaponManager>();
        manager.readProgress = false;
        auto& w = world.createObject("Rifle", &weapons.transform()).add<KitWeapon>();
        w.haveWeapon = true;
        w.damage = 20;
        w.hipSpread = w.aimSpread = 0;
        w.spreadPerShot = 0;
        w.falloffStart = 100;
        w.readyTime = 0;
        w.fireRate = 10;
        w.headshotMultiplier = 3;
        // Magazine and reserve are chosen so that one reload fills up and the next falls short: 7
        // in reserve gives 5, then only 2.
        w.bulletsPerMag = 5;
        w.bulletsLeft = 5;
        w.ammo = 7;
        weapon = &w;
        target.transform().setPosition({0, 0, 10});
        body.transform().setLocalPosition({0, 1.0f, 0});
        // The body box spans heights 0.4 to 1.6 and the head box below spans 1.7 to 2.0. They
        // don't overlap, so aiming at 1.0 or 1.85 picks one of them without doubt. Both front
        // faces lie at z = 9.9.
        body.add<engine::BoxCollider>().size = {1, 1.2f, 0.2f};
        head.transform().setLocalPosition({0, 1.85f, 0});
        head.add<engine::BoxCollider>().size = {0.3f, 0.3f, 0.2f};
        head.setTag("Head");
        world.step(0.02f);
    }
    // Raises or lowers the camera without turning it, so the shot stays level and the height alone
    // decides what it meets. Physics is synced by hand because no frame is stepped here, which
    // also leaves the weapon's timers untouched.
    void aimAt(float height) {
        camera.transform().setLocalPosition({0, height, 0});
        engine::physics().syncTransforms();
    }
};

class WeaponTest : public ::testing::Test {
protected:
    // Each test starts on fresh in-memory preferences, so nothing saved by one test or on the
    // machine reaches another.
    void SetUp() override { engine::usePreferences(engine::makeMemoryPreferences()); }
    // Lives as long as the test, so messages logged while objects are being created are caught
    // too.
    engine::LogCapture log;
};

// The collider sits on Body while the Damageable sits on its parent Target, so the hit only counts
// if the weapon searches upwards from the collider it struck.
TEST_F(WeaponTest, ShotDamagesTheDamageableAboveTheHitColliderAndEmptiesTheMagazine) {
    Range r;
    r.aimAt(1.0f);
    ASSERT_TRUE(r.weapon->Fire());
    ASSERT_EQ(r.recorder.got.size(), 1u);
    const Damage& d = r.recorder.got[0];
    EXPECT_FLOAT_EQ(d.amount, 20);
    EXPECT_FALSE(d.headshot);
    EXPECT_TRUE(d.fromPlayer);
    EXPECT_EQ(d.attacker.get(), &r.player);
    // The hit point is on the front face of the box: centre 10 minus half the depth of 0.2 gives
    // 9.9.
    EXPECT_NEAR(d.point.z, 9.9f, 0.01f);
    EXPECT_EQ(r.weapon->bulletsLeft, 4);
    EXPECT_GT(r.weapon->shotStartTime, -1.0f);
    // Fire rate: no second shot in the same instant.
    EXPECT_FALSE(r.weapon->Fire());
    EXPECT_EQ(r.recorder.got.size(), 1u);
}

TEST_F(WeaponTest, HeadShotMultipliesAndShowsTheMarker) {
    FakeMissionHooks hooks;
    Range r;
    auto& marker = r.world.createObject("Marker").add<engine::Image>();
    // Starts hidden, so finding it active after the shot proves that the shot showed it.
    marker.object().setActive(false);
    hooks.headshot = &marker;
    r.aimAt(1.85f);
    ASSERT_TRUE(r.weapon->Fire());
    ASSERT_EQ(r.recorder.got.size(), 1u);
    EXPECT_TRUE(r.recorder.got[0].headshot);
    // Base damage 20 times headshotMultiplier 3.
    EXPECT_FLOAT_EQ(r.recorder.got[0].amount, 60);
    EXPECT_TRUE(marker.object().activeFlag());
    r.world.stepFrames(60, 0.02f);  // the marker goes again
    EXPECT_FALSE(marker.object().activeFlag());
}

// Follows the ammunition through two reloads. The first takes 5 of the 7 in reserve and leaves 2;
// the second finds only those 2, so the magazine ends partly filled and the reserve at 0, not
// below.
TEST_F(WeaponTest, EmptyMagazineClicksThenReloadMovesReserveIntoIt) {
    Range r;
    r.aimAt(1.0f);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(r.weapon->Fire()) << i;
        // Six steps are 0.12 s, long enough for the next shot to be accepted at this fire rate.
        r.world.stepFrames(6, 0.02f);
    }
    EXPECT_FALSE(r.weapon->Fire());
    EXPECT_EQ(r.recorder.got.size(), 5u);
    r.weapon->Reload();
    EXPECT_TRUE(r.weapon->reloading);
    // Firing is refused during a reload as well as on an empty magazine.
    EXPECT_FALSE(r.weapon->Fire());
    // The division is cut down to whole steps, so two more are added to be sure the reload time
    // has passed. A reload of 2 s, for instance, needs about 100 steps and gets about 102.
    r.world.stepFrames(static_cast<int>(r.weapon->reloadTime / 0.02f) + 2, 0.02f);
    EXPECT_FALSE(r.weapon->reloading);
    EXPECT_EQ(r.weapon->bulletsLeft, 5);
    EXPECT_EQ(r.weapon->ammo, 2);
    r.weapon->bulletsLeft = 0;
    r.weapon->Reload();
    r.world.stepFrames(static_cast<int>(r.weapon->reloadTime / 0.02f) + 2, 0.02f);
    EXPECT_EQ(r.weapon->bulletsLeft, 2);  // only what the reserve held
    EXPECT_EQ(r.weapon->ammo, 0);
}

TEST_F(WeaponTest, MeleeHitsOnlyWithinReach) {
    Range r;
    r.aimAt(1.0f);
    r.weapon->meleeDamage = 45;
    r.weapon->meleeRange = 1.8f;
    r.weapon->Melee();  // the target stands 10 units off
    EXPECT_TRUE(r.recorder.got.empty());
    // Brings the front of the body to z = 1.1, inside the reach of 1.8 from the camera at z = 0.
    r.target.transform().setPosition({0, 0, 1.2f});
    r.world.stepFrames(60, 0.02f);  // past the swing's rate
    r.weapon->Melee();
    ASSERT_EQ(r.recorder.got.size(), 1u);
    EXPECT_FLOAT_EQ(r.recorder.got[0].amount, 45);
    r.weapon->Melee();  // still swinging: no second hit
    EXPECT_EQ(r.recorder.got.size(), 1u);
}

// No frame is stepped here, so the checks on weapon data must already have run, and logged, by the
// time an object with a weapon is active.
TEST_F(WeaponTest, BadWeaponDataIsLoggedAndMadeSafe) {
    engine::World world;
    // Left at its defaults on an active object. It is reported below as "Weapon", its default
    // weaponName, and not by the name of its object.
    auto& w = world.createObject("Broken").add<KitWeapon>();
    (void)w;
    KitWeapon* made = nullptr;
    {
        engine::SceneObject& o = world.createObject("Broken 2");
        // Kept inactive while the bad values go in. On an active object the checks would see the
        // defaults and not the values under test.
        o.setActive(false);
        auto& b = o.add<KitWeapon>();
        b.weaponName = "Broken";
        b.damage = -5;
        // NaN compares false with everything, so a plain test for "too small" would let it
        // through. It must be caught as well as the negative and zero values.
        b.fireRate = std::numeric_limits<float>::quiet_NaN();
        b.bulletsPerMag = 0;
        b.model = "models/no_such_weapon.gltf";
        o.setActive(true);
        made = &b;
    }
    EXPECT_FLOAT_EQ(made->damage, 0);
    EXPECT_GT(made->fireRate, 0);
    EXPECT_EQ(made->bulletsPerMag, 1);
    EXPECT_TRUE(log.contains("KitWeapon \"Broken\": damage must be"));
    EXPECT_TRUE(log.contains("KitWeapon \"Broken\": fireRate must be"));
    EXPECT_TRUE(log.contains("cannot load its model"));
    EXPECT_TRUE(log.contains("KitWeapon \"Weapon\" has no model"));
}

// A small sphere at `at` that records the damage it takes.
RecordingTarget& smallTarget(engine::World& world, const char* name, engine::Vector3 at) {
    auto& o = world.createObject(name);
    o.transform().setPosition(at);
    // The radius makes the surface 0.1 nearer to a blast than the centre, which the expected
    // damage has to allow for.
    o.add<engine::SphereCollider>().radius = 0.1f;
    return o.add<RecordingTarget>();
}

// The blast is at the origin and damage falls in a straight line from 100 at the centre to 0 at
// radius 8, so 4 units away gives 50. Past the radius it stays at 0 and doesn't go negative.
TEST_F(WeaponTest, GrenadeDamageFallsOffWithDistanceAndPushesBodies) {
    engine::World world;
    auto& nearHit = smallTarget(world, "Near", {1, 0, 0});
    auto& farHit = smallTarget(world, "Far", {0, 0, 4});
    auto& outHit = smallTarget(world, "Outside", {9, 0, 0});
    auto& crate = world.createObject("Crate");
    crate.transform().setPosition({-2, 0, 0});
    crate.add<engine::BoxCollider>();
    auto& body = crate.add<engine::Rigidbody>();
    // Without gravity, and with nothing touching the crate, the blast is the only thing that can
    // give it speed.
    body.useGravity = false;

    auto& g = world.createObject("Grenade").add<KitGrenade>();
    g.radius = 8;
    g.damage = 100;
    g.impulse = 10;
    EXPECT_FLOAT_EQ(g.DamageAt(0), 100);
    EXPECT_FLOAT_EQ(g.DamageAt(4), 50);
    EXPECT_FLOAT_EQ(g.DamageAt(8), 0);
    EXPECT_FLOAT_EQ(g.DamageAt(20), 0);
    // A first step before the blast, so that the new colliders and the body are in the simulation
    // when it looks for them.
    world.step(0.02f);
    g.Explode();
    ASSERT_EQ(nearHit.got.size(), 1u);
    ASSERT_EQ(farHit.got.size(), 1u);
    EXPECT_TRUE(outHit.got.empty());
    EXPECT_GT(nearHit.got[0].amount, farHit.got[0].amount);
    // Distance is measured to the surface, 3.9 units away and not 4, which gives 100 * (1 - 3.9 /
    // 8) = 51.25.
    EXPECT_NEAR(farHit.got[0].amount, 100 * (1 - 3.9f / 8), 1.0f);
    EXPECT_TRUE(nearHit.got[0].explosion);
    EXPECT_GT(nearHit.got[0].direction.x, 0.9f);
    EXPECT_TRUE(g.object().destroyed());
    // The push shows up in the body's velocity once physics has stepped. The crate stands at x =
    // -2, so away from the blast means negative x.
    world.step(0.02f);
    EXPECT_LT(body.velocity().x, -0.1f);  // pushed away from the blast
}

// Only a close shot of a weapon that can, or a blast close by, may take a limb off.
TEST_F(WeaponTest, HitsMayDismemberOnlyWithinTheWeaponsOrTheBlastsReach) {
    Range r;
    r.aimAt(1.0f);  // the target stands 10 units off
    // The same shot over 9.9 units is fired twice, with the limit first beyond that distance and
    // then short of it, so only the limit can explain the different flags.
    r.weapon->dismemberRange = 12;
    ASSERT_TRUE(r.weapon->Fire());
    r.world.stepFrames(10, 0.02f);
    r.weapon->dismemberRange = 8;
    ASSERT_TRUE(r.weapon->Fire());
    ASSERT_EQ(r.recorder.got.size(), 2u);
    EXPECT_TRUE(r.recorder.got[0].dismember);
    EXPECT_FALSE(r.recorder.got[1].dismember);

    engine::World world;
    auto& nearHit = smallTarget(world, "Near", {1, 0, 0});
    auto& farHit = smallTarget(world, "Far", {0, 0, 4});
    auto& g = world.createObject("Grenade").add<KitGrenade>();
    g.radius = 8;
    // Smaller than the damage radius of 8, so both spheres are hurt but only the one at 0.9 units
    // is inside it; the other is at 3.9.
    g.dismemberRadius = 3;
    world.step(0.02f);
    g.Explode();
    ASSERT_EQ(nearHit.got.size(), 1u);
    ASSERT_EQ(farHit.got.size(), 1u);
    EXPECT_TRUE(nearHit.got[0].dismember);
    EXPECT_FALSE(farHit.got[0].dismember);
}

TEST_F(WeaponTest, WallSheltersFromTheBlast) {
    engine::World world;
    auto& behind = world.createObject("Behind");
    behind.transform().setPosition({3, 0, 0});
    behind.add<engine::SphereCollider>().radius = 0.2f;
    auto& hit = behind.add<RecordingTarget>();
    auto& wall = world.createObject("Wall");
    wall.transform().setPosition({1.5f, 0, 0});
    // Fills x from 1.35 to 1.65 and reaches 2 units to each side and up and down, so it covers the
    // whole sphere behind it as seen from the origin.
    wall.add<engine::BoxCollider>().size = {0.3f, 4, 4};
    // Keeps its default radius, which must reach past the sphere's near side at x = 2.8 for the
    // wall to make the difference.
    auto& g = world.createObject("Grenade").add<KitGrenade>();
    world.step(0.02f);
    g.Explode();
    EXPECT_TRUE(hit.got.empty());
}

// A placed decal becomes a child of the surface it marks, and would share that surface's fate.
// FreePooledObjects must therefore run before the surface goes: it hides the decals and hands them
// back to the pool as their parent.
TEST_F(WeaponTest, DecalsGoBackToThePoolWhenTheirSurfaceIsFreed) {
    engine::World world;
    auto& poolObj = world.createObject("Pool");
    auto& pool = poolObj.add<KitObjectPool>();
    auto& crate = world.createObject("Crate");
    std::vector<KitDecal*> placed;
    for (int i = 0; i < 3; ++i) {
        // Made under the pool's object, as pooled decals are, so they have a pool to return to.
        auto& d = world.createObject("Decal", &poolObj.transform()).add<KitDecal>();
        d.Place({0, 0, 0}, {0, 1, 0}, &crate.transform(), engine::Color::black());
        placed.push_back(&d);
    }
    EXPECT_EQ(crate.transform().childCount(), 3);
    FreePooledObjects(crate);
    EXPECT_EQ(crate.transform().childCount(), 0);
    for (KitDecal* d : placed) {
        EXPECT_FALSE(d->object().activeFlag());
        EXPECT_EQ(d->transform().parent(), &pool.transform());
    }
}

// A flesh surface whose hit effect is an empty object named "Blood".
KitSurface fleshWithBlood(float effectLifetime) {
    KitSurface flesh;
    flesh.material = "flesh";
    flesh.effectLifetime = effectLifetime;
    std::string error;
    flesh.effects = {engine::templateFromText(R"({"format": 1, "object": {"name": "Blood"}})",
                                              "blood.json", &error)};
    // ASSERT can't be used in a function that returns a value, so this only records the failure.
    // The callers assert the same effect again to stop before using it.
    EXPECT_TRUE(flesh.effects[0]) << error;
    return flesh;
}

TEST_F(WeaponTest, AWoundingShotSpawnsTheFleshEffectOnThePartHit) {
    Range r;
    KitSurface flesh = fleshWithBlood(1);
    ASSERT_TRUE(flesh.effects[0]);
    r.weapons.get<KitWeaponManager>()->surfaces = {flesh};
    r.aimAt(1.0f);
    ASSERT_TRUE(r.weapon->Fire());
    // The path shows the parent as well as the name: the effect hangs on Body, the part struck,
    // and so would move with it.
    engine::SceneObject* blood = r.world.find("Target/Body/Blood");
    ASSERT_NE(blood, nullptr);
    EXPECT_NEAR(blood->transform().position().z, 9.9f, 0.01f);
    // Out of the body towards the shooter along x, upright along y.
    EXPECT_LT(engine::Vector3::distance(blood->transform().right(), {0, 0, -1}), 1e-3f);
    EXPECT_LT(engine::Vector3::distance(blood->transform().up(), {0, 1, 0}), 1e-3f);
    // 60 steps are 1.2 s, past the effect's lifetime of 1 s.
    r.world.stepFrames(60, 0.02f);
    EXPECT_EQ(r.world.find("Target/Body/Blood"), nullptr);
}

// A character's standing shape stays up when he falls as a ragdoll: a wound struck on it
// rides on the body part under the hit, and falls with it.
TEST_F(WeaponTest, AWoundOnTheStandingShapeFallsWithTheBodyPartUnderIt) {
    Range r;
    // The lifetime of 5 s must outlast the fall of 1 s below, or the wound would be gone before it
    // is measured.
    KitSurface flesh = fleshWithBlood(5);
    ASSERT_TRUE(flesh.effects[0]);
    r.weapons.get<KitWeaponManager>()->surfaces = {flesh};
    // The usual target stands in the same place and would take the shot instead of the soldier.
    r.target.setActive(false);
    engine::SceneObject& soldier = r.world.createObject("Soldier");
    soldier.transform().setPosition({0, 0, 10});
    soldier.add<RecordingTarget>();
    auto& shape = soldier.add<engine::CapsuleCollider>();
    // The capsule is wider than the body parts, so it is struck first, at z = 10 - 0.35 = 9.65,
    // while the chest box only begins at 9.9 behind it.
    shape.radius = 0.35f;
    shape.height = 1.8f;
    shape.center = {0, 0.9f, 0};
    for (auto [name, height] : {std::pair{"Hips", 0.95f}, std::pair{"Chest", 1.3f}}) {
        engine::SceneObject& part = r.world.createObject(name, &soldier.transform());
        part.transform().setLocalPosition({0, height, 0});
        // Kinematic bodies hold their place like an animated character's until the test lets them
        // go.
        part.add<engine::Rigidbody>().isKinematic = true;
        part.add<engine::BoxCollider>().size = {0.3f, 0.3f, 0.2f};
    }
    r.world.step(0.02f);
    // Level with the chest box, which spans 1.15 to 1.45, and above the hips, which end at 1.1.
    r.aimAt(1.25f);
    ASSERT_TRUE(r.weapon->Fire());
    engine::SceneObject* blood = r.world.find("Soldier/Chest/Blood");
    ASSERT_NE(blood, nullptr) << "the wound is not on the chest";
    EXPECT_NEAR(blood->transform().position().z, 9.65f, 0.02f);  // where the shape was struck

    engine::Transform& chest = *soldier.transform().find("Chest");
    // A tumbling body changes direction and position but not this distance, so it stays the same
    // only if the wound is carried by the chest. Here it is about 0.35: 0.05 in height and 0.35 in
    // depth.
    const float apart = engine::Vector3::distance(blood->transform().position(), chest.position());
    shape.setEnabled(false);
    for (engine::Rigidbody* part : soldier.getAllInChildren<engine::Rigidbody>()) {
        part->isKinematic = false;  // he goes limp
        part->wakeUp();
    }
    // One second of free fall with no floor takes the chest from 1.3 to well below 0.
    r.world.stepFrames(50, 0.02f);
    EXPECT_LT(chest.position().y, 0.0f);
    EXPECT_NEAR(engine::Vector3::distance(blood->transform().position(), chest.position()), apart,
                0.01f);
}

// The third-person body holds the weapon selected: one model per weapon, made in the hand
// the first time it is held and shown only while it is the one in hand.
TEST_F(WeaponTest, TheBodyHoldsTheSelectedWeaponInItsHand) {
    Range r;
    auto& manager = *r.weapons.get<KitWeaponManager>();
    r.weapon->model = "models/weapon_rifle.gltf";
    auto& pistol = r.world.createObject("Pistol", &r.weapons.transform()).add<KitWeapon>();
    pistol.haveWeapon = true;
    pistol.weaponNumber = 1;
    pistol.model = "models/weapon_pistol.gltf";
    auto& bare = r.world.createObject("Fists", &r.weapons.transform()).add<KitWeapon>();
    bare.haveWeapon = true;
    bare.weaponNumber = 2;  // no model: nothing in hand
    // The order agrees with the weapon numbers, so SelectWeapon 0, 1 and 2 below mean rifle,
    // pistol and fists.
    manager.weaponOrder = {r.weapon, &pistol, &bare};
    r.player.get<KitPlayer>()->weaponObj = &r.weapons;
    engine::SceneObject& body = r.world.createObject("Body", &r.player.transform());
    engine::SceneObject& arm = r.world.createObject("RightLowerArm", &body.transform());
    engine::SceneObject& hand = r.world.createObject("RightHand", &arm.transform());
    engine::LogCapture errors;  // the weapons themselves said they have no model
    auto& held = body.add<KitHeldWeapon>();
    // A quarter turn about x brings the model's forward from +z to straight down, which shows that
    // the rotation reaches the model.
    held.heldRotation = {90, 0, 0};
    r.world.stepFrames(2, 0.02f);

    // Lists the active children of the hand. Comparing the whole list catches an old model left
    // visible beside the new one.
    auto shown = [&] {
        std::vector<engine::SceneObject*> out;
        for (engine::Transform* c : hand.transform().children())
            if (c->object().activeFlag()) out.push_back(&c->object());
        return out;
    };
    ASSERT_EQ(manager.CurrentWeaponBehavior(), r.weapon);
    ASSERT_NE(held.heldModel(), nullptr);
    EXPECT_EQ(shown(), std::vector<engine::SceneObject*>{held.heldModel()});
    EXPECT_LT(engine::Vector3::distance(held.heldModel()->transform().forward(), {0, -1, 0}),
              1e-3f);
    engine::SceneObject* rifle = held.heldModel();

    // The second round selects weapons that have already been held, so it would expose models
    // being built again.
    for (int round = 0; round < 2; ++round) {
        manager.SelectWeapon(1);
        r.world.stepFrames(1, 0.02f);
        ASSERT_NE(held.heldModel(), nullptr);
        EXPECT_NE(held.heldModel(), rifle);
        EXPECT_EQ(shown(), std::vector<engine::SceneObject*>{held.heldModel()});
        manager.SelectWeapon(2);
        r.world.stepFrames(1, 0.02f);
        EXPECT_EQ(held.heldModel(), nullptr);
        EXPECT_TRUE(shown().empty());
        manager.SelectWeapon(0);
        r.world.stepFrames(1, 0.02f);
        EXPECT_EQ(held.heldModel(), rifle) << "made again instead of shown again";
    }
    // One model each for rifle and pistol after both rounds; the fists add none.
    EXPECT_EQ(hand.transform().childCount(), 2);
    EXPECT_EQ(errors.count(engine::LogLevel::Error), 0);

    // A body without the hand bone says so once and shows nothing.
    auto& other = r.world.createObject("Other Body", &r.player.transform()).add<KitHeldWeapon>();
    other.handBone = "NoSuchBone";
    // Three frames but one error, so the missing bone is not reported again on each frame.
    r.world.stepFrames(3, 0.02f);
    EXPECT_EQ(other.heldModel(), nullptr);
    EXPECT_EQ(errors.count(engine::LogLevel::Error), 1);
}

}  // namespace
