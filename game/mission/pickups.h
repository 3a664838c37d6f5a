// Collectable items of a level: cash bundles, ammunition and grenade boxes, grenade
// triggers, and a plain checkpoint trigger. Cash and ammunition answer the player's
// touch and the kit's use action ("PickUpItem" sent up from what he points at).
#pragma once

#include <string>

#include "platform/audio.h"
#include "platform/events.h"
#include "platform/fpskit.h"
#include "platform/scene.h"

namespace engine {
class Collider;
}

namespace game::mission {

class GamePlayHandler;

// Adds cash to the store: always 100, whatever CashToAdd says.
class CashPickUp : public engine::Component {
public:
    int CashToAdd = 100;  // shown in the data; the amount added is the constant 100
    bool removeOnUse = true;
    engine::AudioClip pickupSound;
    engine::AudioClip fullSound;    // not used here
    std::string cashPickupReticle;  // the use action's crosshair sprite

    void PickUpItem(engine::SceneObject* user);

protected:
    void onFirstFrame() override;
    void onTriggerEnter(engine::Collider& other) override;

private:
    engine::Ref<engine::Transform> myTransform;
    engine::Ref<fpskit::KitPlayer> userPlayer;  // the kit player who took it
};

// An ammunition box (refills the active weapon) or a grenade box (feeds the grenade
// weapon and the stored grenade count).
class AmmoPickup2 : public engine::Component {
public:
    int weaponNumber = 0;     // the kit weapon this box feeds
    int objectPoolIndex = 0;  // 0: not pooled
    bool removeOnUse = true;
    engine::AudioClip pickupSound, fullSound;
    int ammoToAdd = 1;
    std::string ammoPickupReticle;
    bool isGrenade = false;

    void PickUpItem(engine::SceneObject* user);  // the user is not needed

protected:
    void onFirstFrame() override;
    void onContactEnter(const engine::Collision& collision) override;

private:
    void finish(fpskit::KitWeapon* weapon);
    engine::Ref<engine::SceneObject> weaponObj;
    engine::Ref<fpskit::KitWeapon> fedWeapon;
    engine::Ref<fpskit::KitWeaponManager> weaponManager;
    engine::Ref<engine::Transform> myTransform;
};

// A grenade trigger: credits grenades and switches off the collider's object that
// entered, so the player rig collects with a child of its own.
class PickUp_Grenade : public engine::Component {
public:
    int amount = 1;
    engine::Ref<engine::AudioSource> audioSource;  // off in the scene, switched on to play

    void PickUpGrenade() {}

protected:
    void onFirstFrame() override;
    void onTriggerEnter(engine::Collider& other) override;

private:
    engine::Ref<GamePlayHandler> playHandler;
};

// A trigger that reports whatever enters it.
class Checkpoint : public engine::Component {
public:
    engine::SceneEvent<> CheckpointActivated;

protected:
    void onTriggerEnter(engine::Collider& other) override;
};

// The pickup message: the controller's PickUpText box shown with its label set.
void showPickUpText(const std::string& message);
// Every pickup sound: the kit clip player at the pickup, at 0.75 volume.
void playPickupSound(const engine::AudioClip& clip, engine::Vector3 position);

}  // namespace game::mission
