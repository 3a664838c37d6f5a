/*
 * Gives a player ammunition, grenades or a disposable weapon on touch or by a direct call.
 * PickUpItem picks the weapon to feed, updates its counts, plays a sound and then removes the box;
 * if nothing can be fed, it plays fullSound and leaves the box in place.
 */
#include <algorithm>

#include "platform/fpskit.h"
#include "platform/reflection.h"

namespace fpskit {

namespace {
KitWeaponManager* managerOf(engine::SceneObject* user) {
    if (user)
        if (KitPlayer* p = user->getInParents<KitPlayer>())
            if (auto* w = p->weaponObj.get())
                if (auto* m = w->get<KitWeaponManager>()) return m;
    // Without a user, or when the user's player has no manager, falls back to one found in the
    // scene.
    return engine::findComponent<KitWeaponManager>();
}
void play(const engine::AudioClip& clip, engine::Vector3 at) {
    if (clip)
        if (KitClipPlayer* cp = KitClipPlayer::instance())
            cp->PlayClipAt(clip, at, 0.75f, 1, 1, 1, 500);
}
}  // namespace

void KitAmmoPickup::PickUpItem(engine::SceneObject* user) {
    // Several colliders of one player can touch the box before it is gone; this keeps it from
    // paying out again once it is destroyed or no longer running.
    if (object().destroyed() || !object().isRunning()) return;
    KitWeaponManager* m = managerOf(user);
    const engine::Vector3 at = transform().position();
    KitWeapon* fed = nullptr;
    if (isGrenade) {
        fed = m ? m->WeaponByNumber(weaponNumber) : nullptr;
        // A number that does not name a grenade falls back to the manager's grenade weapon.
        if (!(fed && fed->isGrenade) && m) fed = m->GrenadeWeapon();
        if (!fed) return play(fullSound, at);
        fed->ammo += ammoToAdd;
        fed->haveWeapon = true;
        progress::addGrenades(ammoToAdd);
        if (MissionHooks* hooks = missionHooks()) hooks->UpdateGrenade();
    } else {
        // A disposable weapon the player lacks comes with its box; any other box feeds the
        // weapon in hand.
        KitWeapon* named = m ? m->WeaponByNumber(weaponNumber) : nullptr;
        // The new weapon arrives with a full magazine as well as the box's ammunition, capped at
        // maxAmmo.
        if (named && named->Disposable() && !named->haveWeapon) {
            fed = named;
            fed->ammo = std::min(fed->maxAmmo, fed->ammo + ammoToAdd);
            fed->bulletsLeft = fed->bulletsPerMag;
        } else {
            fed = m ? m->CurrentWeaponBehavior() : nullptr;
            if (!fed || fed->isGrenade || fed->ammo >= fed->maxAmmo) return play(fullSound, at);
            fed->ammo = std::min(fed->maxAmmo, fed->ammo + ammoToAdd);
        }
    }
    play(pickupSound, at);
    // Selects a newly gained disposable weapon. Grenades had haveWeapon set above, so they do not
    // cause a switch.
    if (fed->Disposable() && !fed->haveWeapon) {
        fed->haveWeapon = true;
        if (m)
            for (int i = 0; i < static_cast<int>(m->weaponOrder.size()); ++i)
                if (m->weaponOrder[i].get() == fed) m->SelectWeapon(i);
    }
    if (!removeOnUse) return;
    FreePooledObjects(object());
    KitObjectPool* pool = KitObjectPool::instance();
    // Index 0 means the box does not belong to a pool, so it is destroyed instead of handed back.
    if (objectPoolIndex == 0 || !pool)
        object().world().destroy(object());
    else
        pool->GiveBack(objectPoolIndex, object());
}

void KitAmmoPickup::onTriggerEnter(engine::Collider& other) {
    KitPlayer* p = other.object().getInParents<KitPlayer>();
    // The tag is tested on the player's object, so the collider that touched the box may be an
    // untagged child.
    if (!p || !p->object().hasTag("Player")) return;
    PickUpItem(&p->object());
}

ENGINE_COMPONENT(KitAmmoPickup, (engine::Component),
                 (weaponNumber, ammoToAdd, isGrenade, removeOnUse, objectPoolIndex, pickupSound,
                  fullSound, PickUpItem))

}  // namespace fpskit
