// The stored progress the weapons read and write: owned weapons, the carried weapon and
// the grenade count, as the game's shop and mission controller expect them.
#include <gtest/gtest.h>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "tests/fpskit/fake_mission_hooks.h"

using namespace fpskit;

namespace {

// These tests write preference keys, build weapons under a manager, step the world once so that
// start-up reads the keys, and then check ownership, ammunition, selection and what was written
// back. The store is shared through `engine::preferences()`, and the fixture swaps in a fresh
// in-memory one before each test, so keys must be set before the first step to take part in
// start-up. Grenade throws and box pick-ups are called directly afterwards, and their effect is
// read both from the weapon and from the store.
struct Rig {
    engine::World world;
    engine::SceneObject& root = world.createObject("Weapons");
    KitWeaponManager& manager;
    std::vector<KitWeapon*> weapons;

    // With `grenadeIndex` left at -1 no index matches, so the rig holds no grenade weapon. The
    // manager is bound in the initializer list because it is a reference, which relies on `world`
    // and `root` being declared before it.
    explicit Rig(int count, int grenadeIndex = -1) : manager(root.add<KitWeaponManager>()) {
        for (int i = 0; i < count; ++i) {
            auto& w = world.createObject("Weapon " + std::to_string(i), &root.transform())
                          .add<KitWeapon>();
            w.weaponNumber = i;
            w.maxAmmo = 100 + i;
            // Seven is neither empty nor any weapon's maximum, so a test can tell a weapon that
            // was filled from one that was left alone.
            w.ammo = 7;
            w.isGrenade = i == grenadeIndex;
            if (w.isGrenade) w.maxAmmo = 5;
            weapons.push_back(&w);
        }
    }
};

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override { engine::usePreferences(engine::makeMemoryPreferences()); }
    engine::PreferenceStore& store() { return engine::preferences(); }
    engine::LogCapture log;  // weapons without models say so; not what these tests look at
};

TEST_F(ProgressTest, WalkOwnsPurchasedWeaponsAndSelectsTheCarriedOne) {
    store().setInt("PurchasedGun0", 1);
    store().setInt("PurchasedGun2", 1);
    store().setInt("PurchasedGun3", 2);  // only 1 means owned
    store().setInt("CurrentGun", 2);
    Rig rig(5, 4);
    rig.world.step(0.02f);

    // Weapon 1 has no key, weapon 3 holds 2 instead of 1, and weapon 4 has no key but is the
    // grenade weapon.
    const bool owned[] = {true, false, true, false, true};  // the grenade weapon is always owned
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.weapons[i]->haveWeapon, owned[i]) << "weapon " << i;
    EXPECT_EQ(rig.weapons[0]->ammo, rig.weapons[0]->maxAmmo);
    EXPECT_EQ(rig.weapons[2]->ammo, rig.weapons[2]->maxAmmo);
    EXPECT_EQ(rig.weapons[1]->ammo, 7);            // not owned: left alone
    EXPECT_EQ(store().getInt("GunIndex", -1), 4);  // the last index of the list
    EXPECT_EQ(rig.manager.currentWeapon, 2);
    EXPECT_TRUE(rig.weapons[2]->object().activeFlag());
    EXPECT_FALSE(rig.weapons[0]->object().activeFlag());
}

TEST_F(ProgressTest, WalkReadsTheKeyOfEachIndexInTurn) {
    // A stale selector must not decide which key is read.
    store().setInt("GunIndex", 1);
    store().setInt("PurchasedGun1", 1);
    Rig rig(3);
    rig.world.step(0.02f);
    // Only key 1 is set. Had the stored selector 1 been used for all three reads, weapons 0 and 2
    // would come out owned as well.
    EXPECT_FALSE(rig.weapons[0]->haveWeapon);
    EXPECT_TRUE(rig.weapons[1]->haveWeapon);
    EXPECT_FALSE(rig.weapons[2]->haveWeapon);
    EXPECT_EQ(store().getInt("GunIndex", -1), 2);
}

TEST_F(ProgressTest, CarriedWeaponNotOwnedFallsBackToAnOwnedOne) {
    store().setInt("PurchasedGun1", 1);
    // Index 3 exists in a rig of four, so it is the missing ownership that forces the fallback,
    // not an index out of range. Weapon 1 is the sole owned one.
    store().setInt("CurrentGun", 3);
    Rig rig(4);
    rig.world.step(0.02f);
    EXPECT_EQ(rig.manager.currentWeapon, 1);
    EXPECT_TRUE(log.contains("not owned"));
}

TEST_F(ProgressTest, FreshStoreStartsWithTheFirstWeapon) {
    Rig rig(3);
    rig.world.step(0.02f);
    EXPECT_EQ(rig.manager.currentWeapon, 0);
    // No purchase key exists here, yet weapon 0 is owned. In the stale selector test the same
    // absent key leaves it unowned, because weapon 1 is owned there.
    EXPECT_TRUE(rig.weapons[0]->haveWeapon);
}

TEST_F(ProgressTest, SelectionWaitsForTheGameToStart) {
    FakeMissionHooks hooks;
    // Set before the first step, so start-up already finds the game not started. The index is
    // chosen at once, but the weapon's object stays inactive until the flag turns.
    hooks.started = false;
    store().setInt("PurchasedGun0", 1);
    Rig rig(2);
    rig.world.step(0.02f);
    EXPECT_EQ(rig.manager.currentWeapon, 0);
    EXPECT_FALSE(rig.weapons[0]->object().activeFlag());
    rig.world.step(0.02f);
    EXPECT_FALSE(rig.weapons[0]->object().activeFlag());
    hooks.started = true;
    rig.world.step(0.02f);
    EXPECT_TRUE(rig.weapons[0]->object().activeFlag());
}

// "TotalGrenade": displays and the grenade weapon count an absent key as 5 (its
// maximum), increments as 0.
struct GrenadeCase {
    // A negative value makes the test skip writing the key. Zero would be stored as a real count.
    int stored;  // -1: absent
    // Expected for both the ammunition and the maximum: a stored 3 lowers the rig's maximum of 5
    // to 3.
    int expectedStart;
    int expectedAfterThrow;
};

class GrenadeCount : public ProgressTest, public ::testing::WithParamInterface<GrenadeCase> {};

TEST_P(GrenadeCount, WeaponStartsFromTheStoreAndThrowsDownByOne) {
    const GrenadeCase c = GetParam();
    if (c.stored >= 0) store().setInt("TotalGrenade", c.stored);
    FakeMissionHooks hooks;
    Rig rig(2, 1);
    rig.world.step(0.02f);
    KitWeapon& g = *rig.weapons[1];
    EXPECT_EQ(g.ammo, c.expectedStart);
    EXPECT_EQ(g.maxAmmo, c.expectedStart);
    g.ThrowGrenade();  // no template: nothing flies, the count still goes down
    EXPECT_EQ(g.ammo, c.expectedStart - 1);
    // The fallback of -99 is no possible count, so a key that was never written fails the check
    // and cannot pass for a real result.
    EXPECT_EQ(store().getInt("TotalGrenade", -99), c.expectedAfterThrow);
    // The whole list is compared: start-up must not call the hook, and the throw must call it
    // exactly once.
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"UpdateGrenade"});
}

INSTANTIATE_TEST_SUITE_P(Stored, GrenadeCount,
                         ::testing::Values(GrenadeCase{-1, 5, 4}, GrenadeCase{3, 3, 2},
                                           GrenadeCase{1, 1, 0}));

TEST_F(ProgressTest, AbsentKeyCountsAsTheMaximumWhenThrowing) {
    // The weapon's maximum was raised after start (the game's UpdateGrenade does that);
    // an absent key then counts as that maximum.
    Rig rig(1, 0);
    rig.world.step(0.02f);
    KitWeapon& g = *rig.weapons[0];
    store().deleteKey("TotalGrenade");
    // Start-up left 5 in the weapon, so the two sources give different results: the raised maximum
    // yields 8 - 1 = 7, the old count would yield 4.
    g.maxAmmo = 8;
    g.ThrowGrenade();
    EXPECT_EQ(store().getInt("TotalGrenade", -99), 7);
}

TEST_F(ProgressTest, EmptyGrenadeWeaponThrowsNothing) {
    // A stored zero is not an absent key: it must stay 0 and not be replaced by the maximum of 5.
    store().setInt("TotalGrenade", 0);
    FakeMissionHooks hooks;
    Rig rig(1, 0);
    rig.world.step(0.02f);
    rig.weapons[0]->ThrowGrenade();
    EXPECT_EQ(store().getInt("TotalGrenade", -99), 0);
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(ProgressTest, GrenadeBoxAddsItsAmountCountingAbsentAsZero) {
    FakeMissionHooks hooks;
    Rig rig(2, 1);
    rig.world.step(0.02f);
    // Deleted after start-up, so the weapon keeps its 5 while the store has nothing. The box then
    // adds 2 to each on its own: 7 in the weapon, 2 in the store.
    store().deleteKey("TotalGrenade");
    auto& box = rig.world.createObject("Box").add<KitAmmoPickup>();
    box.isGrenade = true;
    box.weaponNumber = 1;
    box.ammoToAdd = 2;
    const int before = rig.weapons[1]->ammo;
    box.PickUpItem(nullptr);
    EXPECT_EQ(store().getInt("TotalGrenade", -99), 2);  // not 5 + 2
    EXPECT_EQ(rig.weapons[1]->ammo, before + 2);
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"UpdateGrenade"});
    // No step runs between the two takes, so this covers a second use within the same frame.
    box.PickUpItem(nullptr);  // removed on use: a second take gives nothing
    rig.world.step(0.02f);
    EXPECT_EQ(store().getInt("TotalGrenade", -99), 2);
}

TEST_F(ProgressTest, AmmoBoxFillsTheWeaponInHandUpToItsMaximum) {
    store().setInt("PurchasedGun0", 1);
    Rig rig(2);
    rig.world.step(0.02f);
    KitWeapon& w = *rig.weapons[0];
    // Weapon 0 holds at most 100, so it starts at 90. The box's 30 would make 120, and the result
    // must stop at 100.
    w.ammo = w.maxAmmo - 10;
    auto& box = rig.world.createObject("Box").add<KitAmmoPickup>();
    box.ammoToAdd = 30;
    // Keeps the box in the world, so the second take is refused because the weapon is full and not
    // because the box is gone.
    box.removeOnUse = false;
    box.PickUpItem(nullptr);
    EXPECT_EQ(w.ammo, w.maxAmmo);
    box.PickUpItem(nullptr);  // full: nothing changes, the box stays
    rig.world.step(0.02f);
    EXPECT_EQ(w.ammo, w.maxAmmo);
    EXPECT_FALSE(box.object().destroyed());
}

TEST_F(ProgressTest, AmmoBoxGivesAndSelectsADisposableWeapon) {
    store().setInt("PurchasedGun0", 1);
    Rig rig(2);
    rig.weapons[1]->disposable = true;
    // Emptied before the step, so the 3 rounds found later can come from the box alone. Weapon 1
    // has no purchase key and therefore starts unowned.
    rig.weapons[1]->ammo = 0;
    rig.world.step(0.02f);
    ASSERT_FALSE(rig.weapons[1]->haveWeapon);
    auto& box = rig.world.createObject("Box").add<KitAmmoPickup>();
    box.weaponNumber = 1;
    box.ammoToAdd = 3;
    box.PickUpItem(nullptr);
    EXPECT_TRUE(rig.weapons[1]->haveWeapon);
    EXPECT_EQ(rig.weapons[1]->ammo, 3);
    EXPECT_EQ(rig.manager.currentWeapon, 1);
}

}  // namespace
