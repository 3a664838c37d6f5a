// Pickups: cash, ammunition and grenade boxes, grenade triggers and checkpoints, taken
// by touch (the rig's collecting child) or by the use action's message.
#include <gtest/gtest.h>

#include "game/camera/camera_control.h"
#include "game/mission/pickups.h"
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "tests/game/mission/mission_fixture.h"

namespace game::mission::testing {
namespace {

// Checks how pickups change the stored counts, the weapons, the labels and the sounds, on a rig
// built by hand. SetUp makes a player body with a collecting child, three weapons with a manager,
// a camera, a clip player and the mission controller, and runs a frame so that weapon 1 is in
// hand. A test then places one pickup and takes it, by walking the player onto it, by sending the
// use message, or by calling its PickUpItem directly. The results are read from the preference
// store, the weapon fields, the message box and the voices of the clip player that hold a clip.
engine::AudioClip clip(const char* name) {
    // At one channel and 44100 samples a second, 441 samples last a hundredth of a second. The
    // tests tell sounds apart by the clip's name.
    return engine::makeAudioClip(name, std::vector<std::int16_t>(441, 500), 1, 44100);
}

class Pickups : public MissionFixture {
protected:
    void SetUp() override {
        MissionFixture::SetUp();
        // The rig: a body that never collects, and a collecting child tagged "Player".
        playerObject->add<engine::Rigidbody>().isKinematic = true;
        playerObject->add<engine::CapsuleCollider>();
        collector = &world.createObject("Collector", &playerObject->transform());
        collector->setTag("Player");
        collector->add<engine::SphereCollider>().radius = 0.6f;

        // The kit's weapons: 0 and 1 guns, 2 the grenades; the manager draws weapon 1.
        weapons = &object("Weapons");
        // A weapon's index in the array equals its weaponNumber. Each starts with 10 of 40 rounds,
        // so a test can tell added rounds from a count cut off at the maximum.
        for (int n = 0; n < 3; ++n) {
            engine::SceneObject& w =
                world.createObject("Weapon " + std::to_string(n), &weapons->transform());
            auto& k = w.add<fpskit::KitWeapon>();
            k.weaponNumber = n;
            k.ammo = 10;
            k.maxAmmo = 40;
            k.haveWeapon = true;
            weapon[n] = &k;
        }
        weapon[2]->isGrenade = true;
        manager = &weapons->add<fpskit::KitWeaponManager>();
        manager->readProgress = false;
        manager->firstWeapon = 1;

        engine::SceneObject& camera = object("Main Camera");
        camera.setTag("MainCamera");
        // The camera names the player and the weapons; this rig has no kit player for it
        // to take them from, so it keeps the ones given here.
        auto& control = camera.add<game::camera::CameraControl>();
        control.playerObj = playerObject;
        control.weaponObj = weapons;
        sounds = &object("Clip Player").add<fpskit::KitClipPlayer>();

        c = &controller({{"L0", 5, {5}}});
        c->isGameStarted = true;  // weapons come out once play has begun
        // The box starts switched off, so finding it active later shows that a pickup opened it.
        box = &object("Pickup Text", {}, false);
        message = &world.createObject("Label", &box->transform()).add<engine::Text>();
        c->PickUpText = box;
        // One frame lets the components start and the manager draw its first weapon. The clearing
        // below has to come after it, because that is when the voices have their warm-up clip.
        frame();
        // The voices hold the clip they warmed up with: forget it, so that a voice with a
        // clip is one that played.
        for (engine::AudioSource* s : sounds->object().getAllInChildren<engine::AudioSource>(true))
            s->clip = {};
        // Many tests rely on weapon 1 being the one in hand, so a rig that came up differently
        // stops here instead of failing later in a confusing way.
        ASSERT_TRUE(weapon[1]->isRunning());
        ASSERT_FALSE(weapon[0]->isRunning());
    }

    // The object is made inactive and switched on only once its collider and pickup are both
    // attached. The fields of the pickup are still at their defaults on return, so callers set
    // them before running the next frame.
    template <class T>
    T& pickup(const char* name, engine::Vector3 at, bool trigger) {
        engine::SceneObject& o = object(name, at, false);
        o.add<engine::BoxCollider>().isTrigger = trigger;
        T& p = o.add<T>();
        o.setActive(true);
        return p;
    }
    // The collider is solid, not a trigger, and the tests take this box by calling PickUpItem. A
    // test may still change isGrenade or objectPoolIndex after the frame here, since those are set
    // before the call that takes the box.
    AmmoPickup2& ammoBox(int feeds, int amount) {
        AmmoPickup2& a = pickup<AmmoPickup2>("Ammo", {3, 0, 3}, false);
        a.weaponNumber = feeds;
        a.ammoToAdd = amount;
        a.pickupSound = clip("pickup");
        a.fullSound = clip("full");
        frame();
        return a;
    }
    // Puts the body at the point at once, without crossing the space between, then runs two frames
    // so that the contact is found and acted on before the test looks.
    void walkTo(engine::Vector3 p) {
        playerObject->transform().setPosition(p);
        frame();
        frame();
    }
    // The clip player's voices that were given a sound, in the order they played.
    std::vector<engine::AudioSource*> played() const {
        std::vector<engine::AudioSource*> out;
        // Inactive voices are searched too. A voice without a clip has not played, because SetUp
        // emptied them all.
        for (engine::AudioSource* s : sounds->object().getAllInChildren<engine::AudioSource>(true))
            if (s->clip) out.push_back(s);
        return out;
    }

    // The world owns the objects and components behind these pointers; the fixture only borrows
    // them.
    engine::SceneObject* collector = nullptr;
    engine::SceneObject* weapons = nullptr;
    fpskit::KitWeaponManager* manager = nullptr;
    fpskit::KitWeapon* weapon[3] = {};
    fpskit::KitClipPlayer* sounds = nullptr;
    GamePlayHandler* c = nullptr;
    engine::SceneObject* box = nullptr;
    engine::Text* message = nullptr;
};

TEST_F(Pickups, CashAddsTheConstantHundredOnTouchAndGoes) {
    engine::LogCapture log;
    store().setInt("TotalCash", 40);
    CashPickUp& cash = pickup<CashPickUp>("Cash Bundle", {6, 0, 0}, true);
    // A value other than 100, to show that the field is not used: the stored 40 becomes 140, where
    // adding the field would give 290.
    cash.CashToAdd = 250;
    cash.pickupSound = clip("cash");
    frame();
    walkTo({6, 0, 0});
    EXPECT_EQ(GameData::TotalCash(), 140);
    EXPECT_TRUE(box->activeFlag());
    EXPECT_EQ(message->text, "CASH ADDED..");
    EXPECT_EQ(text(c->totalCash2), "140");
    EXPECT_TRUE(log.contains("Before Added :40"));
    EXPECT_TRUE(log.contains("After Added :140"));
    EXPECT_EQ(world.find("Cash Bundle"), nullptr);
    // Touching cash leaves both the player and the collecting child active, unlike the grenade
    // trigger, which switches the child off.
    EXPECT_TRUE(playerObject->activeFlag() && collector->activeFlag());
    const auto voices = played();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]->clip.name(), "cash");
    // The bundle is already gone, but the voice belongs to the clip player and so outlives it,
    // placed where the bundle lay.
    EXPECT_EQ(voices[0]->transform().position(), (engine::Vector3{6, 0, 0}));
    EXPECT_FLOAT_EQ(voices[0]->volume, 0.75f);
    EXPECT_FLOAT_EQ(voices[0]->spatialBlend, 1);
    EXPECT_FLOAT_EQ(voices[0]->pitch, 1);
    EXPECT_FLOAT_EQ(voices[0]->minDistance, 1);
    EXPECT_FLOAT_EQ(voices[0]->maxDistance, 500);
}

// The message is sent to a child of the pickup and climbs to the parent that handles it. Nobody
// walks to this spot, so the hundred comes from the message alone, and a second credit would show
// as 200.
TEST_F(Pickups, TheUseActionsMessageCollectsCashOnceEvenIfItComesTwice) {
    CashPickUp& cash = pickup<CashPickUp>("Cash Bundle", {20, 0, 0}, true);
    engine::SceneObject& bundle = world.createObject("Bundle", &cash.transform());
    frame();
    const engine::Value user[] = {engine::Value(engine::ObjectHandle{playerObject->handleId()})};
    EXPECT_TRUE(bundle.messageUp("PickUpItem", user));
    // Sent with no frame in between, so the pickup itself has to refuse the second taking and
    // cannot count on having been removed.
    bundle.messageUp("PickUpItem", user);  // the same frame: already taken
    EXPECT_EQ(GameData::TotalCash(), 100);
}

TEST_F(Pickups, GrenadesCountFromZeroInTheStoreAndFromFiveOnTheLabel) {
    // The fallback of 5 comes back, so nothing was stored before the box is taken. The box then
    // counts from 0 and stores 1, not 6.
    EXPECT_EQ(store().getInt("TotalGrenade", 5), 5);
    AmmoPickup2& grenades = ammoBox(2, 3);
    grenades.isGrenade = true;
    grenades.PickUpItem(nullptr);
    EXPECT_EQ(store().getInt("TotalGrenade"), 1);  // one a box, whatever its amount
    EXPECT_EQ(weapon[2]->ammo, 1);  // the controller's grenade weapon holds the stored count
    EXPECT_EQ(weapon[1]->ammo, 10);
    EXPECT_EQ(text(c->grenadeText), "1");
    EXPECT_EQ(message->text, "GRENADE PICKED..");

    PickUp_Grenade& trigger = pickup<PickUp_Grenade>("Grenade Trigger", {-8, 0, 0}, true);
    trigger.amount = 2;
    engine::SceneObject& voice = object("Grenade Voice");
    auto& source = voice.add<engine::AudioSource>();
    // Disabled beforehand, so that finding it enabled afterwards shows the trigger switched it on.
    source.setEnabled(false);
    trigger.audioSource = &source;
    frame();
    walkTo({-8, 0, 0});
    // The trigger adds its own amount, unlike the box: 1 from the box plus 2 makes 3.
    EXPECT_EQ(store().getInt("TotalGrenade"), 3);
    EXPECT_EQ(text(c->grenadeText), "3");
    EXPECT_TRUE(source.enabled());
    EXPECT_FALSE(collector->activeFlag());  // the collecting child, not the player
    EXPECT_TRUE(playerObject->activeFlag());
    // The trigger object stays in the world after it was taken, unlike the cash bundle.
    EXPECT_NE(world.find("Grenade Trigger"), nullptr);
}

TEST_F(Pickups, TheControllerTakesTheRigsGrenadeWeaponWhenTheSceneNamesNone) {
    // The fixture's controller was given neither the weapon nor the manager, so both were found
    // through the rig.
    EXPECT_EQ(c->grenadeWeapon.get(), weapon[2]);
    EXPECT_EQ(c->weaponManager.get(), manager);
    store().setInt("TotalGrenade", 4);
    AmmoPickup2& grenades = ammoBox(2, 3);
    grenades.isGrenade = true;
    grenades.PickUpItem(nullptr);
    EXPECT_EQ(weapon[2]->ammo, 5);
    // The maximum follows the stored count: 4 and one more make 5, and the 40 set in SetUp is
    // replaced.
    EXPECT_EQ(weapon[2]->maxAmmo, 5);
}

// No weapon carries number 7, so the box is not used up: the count is never written to the store,
// and the full sound is the only effect.
TEST_F(Pickups, AGrenadeBoxWhoseNumberNoWeaponHasOnlySoundsFull) {
    AmmoPickup2& grenades = ammoBox(7, 3);
    grenades.isGrenade = true;
    grenades.PickUpItem(nullptr);
    EXPECT_FALSE(store().hasKey("TotalGrenade"));
    const auto voices = played();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]->clip.name(), "full");
    EXPECT_NE(world.find("Ammo"), nullptr);
    EXPECT_EQ(weapon[2]->ammo, 5);  // the stored count, untouched
}

TEST_F(Pickups, AnAmmunitionBoxFeedsTheWeaponInHandWhateverItsNumber) {
    // The box names weapon 0 while weapon 1 is in hand. The one in hand gets the rounds: 10 + 45
    // is 55, cut to 40, and the box is used up although 15 rounds are lost.
    AmmoPickup2& ammo = ammoBox(0, 45);
    ammo.PickUpItem(nullptr);
    EXPECT_EQ(weapon[1]->ammo, 40);  // capped at its maximum
    EXPECT_EQ(weapon[0]->ammo, 10);
    EXPECT_EQ(world.find("Ammo"), nullptr);
    const auto voices = played();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0]->clip.name(), "pickup");
    EXPECT_EQ(voices[0]->transform().position(), (engine::Vector3{3, 0, 3}));
}

// A refused box must stay usable. At 40 of 40 it only plays the full sound; once the weapon is
// down to 30, the same box gives its 5 rounds.
TEST_F(Pickups, AFullWeaponLeavesTheBoxForLater) {
    weapon[1]->ammo = 40;
    AmmoPickup2& ammo = ammoBox(1, 5);
    ammo.PickUpItem(nullptr);
    ASSERT_EQ(played().size(), 1u);
    EXPECT_EQ(played()[0]->clip.name(), "full");
    ASSERT_NE(world.find("Ammo"), nullptr);
    weapon[1]->ammo = 30;
    // The reference is still good here because the first attempt did not destroy the box.
    ammo.PickUpItem(nullptr);
    EXPECT_EQ(weapon[1]->ammo, 35);
    ASSERT_EQ(played().size(), 2u);
    EXPECT_EQ(played()[1]->clip.name(), "pickup");
}

TEST_F(Pickups, WithoutAWeaponInHandTheBoxOnlySoundsFull) {
    // A weapon whose object is inactive does not count as being in hand, even though it is owned.
    // The rounds do not go to weapon 0 either.
    weapon[1]->object().setActive(false);
    AmmoPickup2& ammo = ammoBox(1, 5);
    ammo.PickUpItem(nullptr);
    ASSERT_EQ(played().size(), 1u);
    EXPECT_EQ(played()[0]->clip.name(), "full");
    EXPECT_NE(world.find("Ammo"), nullptr);
    EXPECT_EQ(weapon[0]->ammo, 10);
    EXPECT_EQ(weapon[1]->ammo, 10);
}

TEST_F(Pickups, APooledBoxGoesBackToThePoolWithItsDecals) {
    engine::SceneObject& pool = object("Pool");
    pool.add<fpskit::KitObjectPool>();
    AmmoPickup2& ammo = ammoBox(1, 5);
    // Setting a pool index makes the box return to the pool instead of being destroyed, as happens
    // in the next test, where the index keeps its default.
    ammo.objectPoolIndex = 2;
    engine::SceneObject& mark = world.createObject("Decal", &ammo.transform());
    // The decal is switched off before it is taken, so this also covers finding a hidden decal
    // under the box.
    mark.setActive(false);
    mark.add<fpskit::KitDecal>();
    // Kept from before the pickup, because the object is looked at again after it has been moved
    // under the pool.
    engine::SceneObject& boxObject = ammo.object();
    ammo.PickUpItem(nullptr);
    frame();
    EXPECT_FALSE(mark.destroyed());
    EXPECT_FALSE(mark.activeFlag());
    EXPECT_EQ(mark.transform().parent(), &pool.transform());
    EXPECT_FALSE(boxObject.destroyed());
    EXPECT_FALSE(boxObject.activeFlag());
    EXPECT_EQ(boxObject.transform().parent(), &pool.transform());
}

// Destroying an object takes its children with it. The decal therefore has to move to the pool
// before the box goes, or it would be lost too.
TEST_F(Pickups, ADestroyedBoxFreesItsDecalsFirst) {
    engine::SceneObject& pool = object("Pool");
    pool.add<fpskit::KitObjectPool>();
    AmmoPickup2& ammo = ammoBox(1, 5);
    engine::SceneObject& mark = world.createObject("Decal", &ammo.transform());
    mark.add<fpskit::KitDecal>();
    ammo.PickUpItem(nullptr);
    frame();
    EXPECT_EQ(world.find("Ammo"), nullptr);
    ASSERT_FALSE(mark.destroyed());
    EXPECT_FALSE(mark.activeFlag());
    EXPECT_EQ(mark.transform().parent(), &pool.transform());
}

TEST_F(Pickups, ADisposableWeaponIsOwnedAndDrawnWhenItsBoxFeedsIt) {
    weapon[0]->disposable = true;
    weapon[0]->haveWeapon = false;
    // This local name hides the fixture's message box for the rest of the test.
    AmmoPickup2& box = ammoBox(0, 2);
    // With the flag set, the box looks up weapon 0 by number instead of feeding weapon 1 in hand.
    // That weapon goes from 10 to 12 rounds, becomes owned and is drawn in place of weapon 1.
    box.isGrenade = true;  // a box that feeds the weapon of its number
    box.PickUpItem(nullptr);
    EXPECT_TRUE(weapon[0]->haveWeapon);
    EXPECT_EQ(weapon[0]->ammo, 12);
    EXPECT_EQ(manager->currentWeapon, 0);
    EXPECT_EQ(manager->CurrentWeaponBehavior(), weapon[0]);
    EXPECT_TRUE(weapon[0]->object().activeFlag());
    EXPECT_FALSE(weapon[1]->object().activeFlag());
}

TEST_F(Pickups, AnOwnedWeaponInHandIsNotDrawnAgain) {
    weapon[1]->disposable = true;
    const float drawn = weapon[1]->switchTime;
    // Time has to move on before the pickup. Without this a second draw could leave the same
    // switchTime and go unnoticed.
    run(0.5f);
    AmmoPickup2& ammo = ammoBox(1, 1);
    ammo.PickUpItem(nullptr);
    EXPECT_EQ(weapon[1]->ammo, 11);
    EXPECT_EQ(manager->currentWeapon, 1);
    EXPECT_EQ(weapon[1]->switchTime, drawn);
}

TEST_F(Pickups, ACheckpointReportsWhateverEnters) {
    engine::LogCapture log;
    Checkpoint& checkpoint = pickup<Checkpoint>("Checkpoint", {0, 0, 12}, true);
    int reached = 0;
    checkpoint.CheckpointActivated.addListener([&] { ++reached; });
    frame();
    walkTo({0, 0, 12});
    EXPECT_GE(reached, 1);  // the body and the collecting child both enter
    EXPECT_TRUE(log.contains("Activate"));
}

}  // namespace
}  // namespace game::mission::testing
