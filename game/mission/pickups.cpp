/*
 * Turns touches and use actions into cash, ammunition and grenades. Cash and ammunition pickups
 * both end in PickUpItem, which checks that the object is still live, credits the player, gives
 * feedback and only then removes the object. AmmoPickup2 depends on its first frame, where the
 * weapon and weapon manager used later are looked up. Cash and the grenade count are kept outside
 * the scene, so the GamePlayHandler's display is refreshed after each credit.
 */
#include "game/mission/pickups.h"

#include <algorithm>

#include "game/mission/game_data.h"
#include "game/mission/gameplay_handler.h"
#include "game/mission/kit_links.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::mission {
namespace {

// The walker's capsule never touches the pickup: only the rig's collecting child does.
void ignoreWalker(engine::Component& pickup, engine::SceneObject* playerRoot) {
    // The pair is set only if both colliders exist and are running at this moment; otherwise
    // collisions stay as they are.
    engine::Collider* own = pickup.get<engine::Collider>();
    auto* walker = playerRoot ? playerRoot->get<fpskit::KitWalker>() : nullptr;
    engine::Collider* capsule = walker ? walker->capsuleCollider() : nullptr;
    if (own && capsule && own->isRunning() && capsule->isRunning())
        engine::physics().ignoreCollision(*own, *capsule);
}

// A missing key counts as 0, so the first grenade stores 1; with 3 stored and an amount of 2 the
// result is 5. Only the store changes here, so callers follow with UpdateGrenade to refresh the
// display.
void addGrenades(int amount) {
    engine::PreferenceStore& store = engine::preferences();
    store.setInt("TotalGrenade", store.getInt("TotalGrenade", 0) + amount);
}

void updateGrenade() {
    if (GamePlayHandler* controller = GamePlayHandler::instance.get()) controller->UpdateGrenade();
}

}  // namespace

void showPickUpText(const std::string& message) {
    GamePlayHandler* controller = GamePlayHandler::instance.get();
    engine::SceneObject* box = controller ? controller->PickUpText.get() : nullptr;
    if (!box) return;
    box->setActive(true);
    // The box is already visible when the label is searched for. The first child with a Text in it
    // takes the message, and later children are left alone.
    for (engine::Transform* child : box->transform().children())
        if (engine::Text* label = child->object().getInChildren<engine::Text>(true)) {
            label->text = message;
            return;
        }
}

void playPickupSound(const engine::AudioClip& clip, engine::Vector3 position) {
    // An unset clip is simply silent, so callers may pass one without a test.
    if (!clip || !engine::hasWorld()) return;
    if (fpskit::KitClipPlayer* player = fpskit::KitClipPlayer::instance())
        player->PlayClipAt(clip, position, 0.75f, 1, 1, 1, 500);
}

// ---- CashPickUp ----------------------------------------------------------------------

void CashPickUp::onFirstFrame() {
    myTransform = &transform();
    engine::SceneObject* playerRoot = kit::cameraPlayerObject();
    if (playerRoot) userPlayer = playerRoot->getInParents<fpskit::KitPlayer>();
    ignoreWalker(*this, playerRoot);
}

void CashPickUp::onTriggerEnter(engine::Collider& other) {
    if (other.object().hasTag("Player")) PickUpItem(&other.object());
}

// A null user is accepted: userPlayer is cleared and the cash is still credited.
void CashPickUp::PickUpItem(engine::SceneObject* user) {
    // Already taken this frame (two collecting colliders, or touch and use at once).
    if (object().destroyed() || !object().isRunning()) return;
    userPlayer = user ? user->getInParents<fpskit::KitPlayer>() : nullptr;
    engine::logInfo("Before Added :" + std::to_string(GameData::TotalCash()));
    GameData::TotalCash(GameData::TotalCash() + 100);
    showPickUpText("CASH ADDED..");
    engine::logInfo("After Added :" + std::to_string(GameData::TotalCash()));
    // Runs after the credit and reads the total back, so the label shows the new figure. Without a
    // controller the cash is still added.
    if (GamePlayHandler* controller = GamePlayHandler::instance.get())
        setLabel(controller->totalCash2.get(), GameData::TotalCash());
    if (pickupSound) playPickupSound(pickupSound, transform().position());
    if (removeOnUse) {
        // Must come before the destroy, while the object can still be handed over.
        fpskit::FreePooledObjects(object());
        object().world().destroy(object());
    }
}

// ---- AmmoPickup2 ---------------------------------------------------------------------

void AmmoPickup2::onFirstFrame() {
    engine::logInfo("grenade script picked");
    myTransform = &transform();
    engine::SceneObject* weapons = kit::cameraWeaponObject();
    weaponObj = weapons;
    if (weapons) weaponManager = weapons->getInChildren<fpskit::KitWeaponManager>(true);
    ignoreWalker(*this, kit::cameraPlayerObject());
    if (!weapons) return;
    // weaponObj begins as the weapons root and is narrowed to the weapon with this number when
    // there is one. The grenade branch of PickUpItem later reads its KitWeapon from that object.
    if (fpskit::KitWeapon* fed = kit::weaponByNumber(*weapons, weaponManager.get(), weaponNumber)) {
        weaponObj = &fed->object();
        fedWeapon = fed;
    }
}

void AmmoPickup2::onContactEnter(const engine::Collision& collision) {
    if (!collision.collider || !collision.object().hasTag("Player")) return;
    engine::logInfo("grenade picked");
    PickUpItem(&collision.object());
}

void AmmoPickup2::PickUpItem(engine::SceneObject*) {
    if (object().destroyed() || !object().isRunning()) return;
    if (isGrenade) {
        engine::SceneObject* holder = weaponObj.get();
        fpskit::KitWeapon* weapon = holder ? holder->get<fpskit::KitWeapon>() : nullptr;
        // Checked before anything is credited: without a weapon the box plays fullSound and stays
        // in the scene, with the stored count unchanged.
        if (!weapon) {
            if (fullSound) playPickupSound(fullSound, transform().position());
            return;
        }
        weapon->ammo += ammoToAdd;
        showPickUpText("GRENADE PICKED..");
        addGrenades(1);
        updateGrenade();
        finish(weapon);
        return;
    }
    fpskit::KitWeapon* weapon = object().world().findComponent<fpskit::KitWeapon>();
    fedWeapon = weapon;
    if (weapon && weapon->ammo < weapon->maxAmmo) {
        // The sum is capped at maxAmmo: with 28 rounds, a maximum of 30 and 5 to add, min(30, 33)
        // gives 30. At 30 the test above fails, so the box is kept and fullSound plays instead.
        weapon->ammo = std::min(weapon->maxAmmo, weapon->ammo + ammoToAdd);
        finish(weapon);
        return;
    }
    if (fullSound) playPickupSound(fullSound, transform().position());
}

// Shared end of both ammunition branches, called once the ammunition has been added. The sound
// comes first because it needs the pickup's position, and removal comes last.
void AmmoPickup2::finish(fpskit::KitWeapon* weapon) {
    if (pickupSound) playPickupSound(pickupSound, transform().position());
    // A disposable weapon the player does not hold yet becomes held through its ammunition, and is
    // marked so before the manager is asked to select it.
    if (weapon && weapon->Disposable() && !weapon->haveWeapon) {
        weapon->haveWeapon = true;
        if (fpskit::KitWeaponManager* manager = weaponManager.get())
            manager->SelectWeapon(weapon->weaponNumber);
    }
    if (!removeOnUse) return;
    fpskit::FreePooledObjects(object());
    // Index 0 means the box was placed without a pool and is destroyed; any other index sends it
    // back to that pool.
    if (objectPoolIndex == 0)
        object().world().destroy(object());
    else
        kit::giveBackToPool(objectPoolIndex, object());
}

// ---- PickUp_Grenade ------------------------------------------------------------------

void PickUp_Grenade::onFirstFrame() {
    playHandler = object().world().findComponent<GamePlayHandler>();
}

void PickUp_Grenade::onTriggerEnter(engine::Collider& other) {
    if (!other.object().hasTag("Player")) return;
    if (engine::AudioSource* source = audioSource.get()) source->setEnabled(true);
    addGrenades(amount);
    // Called after addGrenades, when the store already holds the new count.
    if (GamePlayHandler* controller = playHandler.get()) controller->UpdateGrenade();
    other.object().setActive(false);
}

// ---- Checkpoint ----------------------------------------------------------------------

void Checkpoint::onTriggerEnter(engine::Collider&) {
    engine::logInfo("Activate");
    CheckpointActivated.invoke();
}

ENGINE_COMPONENT(CashPickUp, (engine::Component),
                 (CashToAdd, removeOnUse, pickupSound, fullSound, cashPickupReticle, PickUpItem))
ENGINE_COMPONENT(AmmoPickup2, (engine::Component),
                 (weaponNumber, objectPoolIndex, removeOnUse, pickupSound, fullSound, ammoToAdd,
                  ammoPickupReticle, isGrenade, PickUpItem))
ENGINE_COMPONENT(PickUp_Grenade, (engine::Component), (amount, audioSource, PickUpGrenade))
ENGINE_COMPONENT(Checkpoint, (engine::Component), (CheckpointActivated))

}  // namespace game::mission
