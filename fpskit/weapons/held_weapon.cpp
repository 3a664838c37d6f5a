/*
 * Shows the player's current weapon in the hand of a body model. Late in the frame it compares the
 * manager's current weapon with the one last shown; on a change it hides the other models and
 * shows the matching one, which modelFor builds on first use and held_ remembers.
 */
#include <string>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/render.h"

namespace fpskit {

engine::SceneObject* KitHeldWeapon::heldModel() const {
    for (const Held& h : held_)
        if (h.weapon.get() == holding_.get())
            if (engine::SceneObject* m = h.model.get(); m && m->activeFlag()) return m;
    return nullptr;
}

void KitHeldWeapon::onLateFrame() {
    KitWeaponManager* manager = weapons.get();
    if (!manager)  // found once, not looked up above every frame
        if (KitPlayer* p = getInParents<KitPlayer>(); p && p->weaponObj)
            weapons = manager = p->weaponObj->get<KitWeaponManager>();
    KitWeapon* weapon = manager ? manager->CurrentWeaponBehavior() : nullptr;
    // synced_ lets the first pass through even when there is no weapon, as null would otherwise
    // match the empty holding_.
    if (synced_ && weapon == holding_.get()) return;
    synced_ = true;
    holding_ = weapon;
    for (const Held& h : held_)
        if (engine::SceneObject* m = h.model.get()) m->setActive(h.weapon.get() == weapon);
    if (weapon)
        if (engine::SceneObject* m = modelFor(*weapon)) m->setActive(true);
}

// Made the first time the weapon is held; kept, hidden, while another one is.
engine::SceneObject* KitHeldWeapon::modelFor(KitWeapon& weapon) {
    for (const Held& h : held_)
        if (h.weapon.get() == &weapon) return h.model.get();
    engine::Transform* hand = hand_.get();
    if (!hand) hand_ = hand = transform().findDeep(handBone);
    // Returns without adding to held_, so the bone is searched for again at a later weapon change,
    // while the error is logged once.
    if (!hand) {
        if (!reportedNoHand_)
            engine::logError("KitHeldWeapon on \"" + object().name() + "\": no bone named \"" +
                             handBone + "\" below it, so the weapon is not shown in hand");
        reportedNoHand_ = true;
        return nullptr;
    }
    engine::SceneObject* made = nullptr;
    if (!weapon.model.empty())
        if (auto m = engine::loadModel(weapon.model)) {
            made = &engine::instantiateModel(object().world(), *m, hand);
            made->transform().setLocalPosition(heldPosition);
            made->transform().setLocalEuler(heldRotation);
        }
    // A failed or empty model is stored as null too, so it is not loaded again at every switch.
    held_.push_back({&weapon, made});
    return made;
}

ENGINE_COMPONENT(KitHeldWeapon, (engine::Component),
                 (weapons, handBone, heldPosition, heldRotation))

}  // namespace fpskit
