/*
 * Keeps the list of weapons a player carries and decides which one is out. onFirstFrame prepares
 * the list, deactivates its weapons and picks the first one, from stored progress or from
 * firstWeapon. Changes pass through SelectWeapon, which puts the old weapon away, and then
 * activate, which draws the new one; before the mission starts the choice waits in pending_.
 * onFrame releases that wait and turns input into switches and throws. Weapons are addressed by
 * their index in weaponOrder, not by weaponNumber.
 */
#include <algorithm>
#include <string>

#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"

namespace fpskit {

// Null when the index is outside the list or the entry is gone, so callers must test the result.
KitWeapon* KitWeaponManager::CurrentWeaponBehavior() const {
    if (currentWeapon < 0 || currentWeapon >= static_cast<int>(weaponOrder.size())) return nullptr;
    return weaponOrder[currentWeapon].get();
}

engine::Component* KitWeaponManager::drawnWeapon() const {
    return CurrentWeaponBehavior();
}

float KitWeaponManager::shotStartTime() const {
    KitWeapon* w = CurrentWeaponBehavior();
    return w ? w->shotStartTime : -100;
}

bool KitWeaponManager::silentShots() const {
    KitWeapon* w = CurrentWeaponBehavior();
    return w && w->silentShots;
}

KitWeapon* KitWeaponManager::WeaponByNumber(int number) const {
    for (auto& r : weaponOrder)
        if (KitWeapon* w = r.get(); w && w->weaponNumber == number) return w;
    return nullptr;
}

KitWeapon* KitWeaponManager::GrenadeWeapon() const {
    for (auto& r : weaponOrder)
        if (KitWeapon* w = r.get(); w && w->isGrenade) return w;
    return nullptr;
}

// An exact name wins, then an entry named Default, then the first in the list; null means the list
// is empty. The pointer refers into surfaces and is good only until that list changes.
const KitSurface* KitWeaponManager::Surface(std::string_view material) const {
    const KitSurface* fallback = nullptr;
    for (const KitSurface& s : surfaces) {
        if (s.material == material) return &s;
        if (s.material == "Default") fallback = &s;
    }
    return fallback ? fallback : (surfaces.empty() ? nullptr : &surfaces.front());
}

// Restores ownership and the carried weapon. The weapon at index 2 is owned when PurchasedGun2
// holds 1, and then starts with a full magazine and reserve. The others are taken away, except
// grenades.
void KitWeaponManager::ReadProgress() {
    engine::PreferenceStore& store = engine::preferences();
    for (int i = 0; i < static_cast<int>(weaponOrder.size()); ++i) {
        store.setInt("GunIndex", i);
        const int owned =
            store.getInt("PurchasedGun" + std::to_string(store.getInt("GunIndex", 0)), 0);
        KitWeapon* w = weaponOrder[i].get();
        if (!w) continue;
        if (owned == 1) {
            w->haveWeapon = true;
            w->ammo = w->maxAmmo;
            w->bulletsLeft = w->bulletsPerMag;
        } else {
            w->haveWeapon = w->isGrenade;
        }
    }
    const int carried = store.getInt("CurrentGun", 0);
    KitWeapon* w = carried >= 0 && carried < static_cast<int>(weaponOrder.size())
                       ? weaponOrder[carried].get()
                       : nullptr;
    if (w && w->haveWeapon) return SelectWeapon(carried);
    // The store names nothing the player owns (a fresh install): start with the first
    // weapon rather than with empty hands.
    int fallback = -1;
    for (int i = 0; i < static_cast<int>(weaponOrder.size()) && fallback < 0; ++i)
        if (KitWeapon* o = weaponOrder[i].get(); o && o->haveWeapon && !o->isGrenade) fallback = i;
    // Nothing but grenades is owned: firstWeapon is granted outright, because SelectWeapon refuses
    // a weapon whose haveWeapon is false.
    if (fallback < 0 && firstWeapon >= 0 && firstWeapon < static_cast<int>(weaponOrder.size()) &&
        weaponOrder[firstWeapon]) {
        fallback = firstWeapon;
        weaponOrder[fallback]->haveWeapon = true;
    }
    engine::logInfo("KitWeaponManager: the carried weapon " + std::to_string(carried) +
                    " is not owned; starting with weapon " + std::to_string(fallback));
    if (fallback >= 0) SelectWeapon(fallback);
}

void KitWeaponManager::onFirstFrame() {
    // A list that was filled in beforehand keeps its order. Otherwise the children are sorted by
    // weaponNumber, and the stable sort leaves equal numbers in the order found.
    if (weaponOrder.empty()) {
        std::vector<KitWeapon*> found = getAllInChildren<KitWeapon>(true);
        std::stable_sort(found.begin(), found.end(), [](KitWeapon* a, KitWeapon* b) {
            return a->weaponNumber < b->weaponNumber;
        });
        for (KitWeapon* w : found) weaponOrder.push_back(w);
    }
    for (int i = 0; i < static_cast<int>(weaponOrder.size()); ++i) {
        KitWeapon* w = weaponOrder[i].get();
        if (!w) {
            engine::logError("KitWeaponManager on \"" + object().name() + "\": weapon " +
                             std::to_string(i) + " of the list is missing");
            continue;
        }
        // Weapons out of hand never see a frame: the grenade count is read here.
        w->readStoredGrenades();
        w->object().setActive(false);
    }
    if (!hud) hud = object().world().findComponent<KitHud>();
    if (readProgress) {
        ReadProgress();
    } else {
        int start = firstWeapon;
        KitWeapon* w = start >= 0 && start < static_cast<int>(weaponOrder.size())
                           ? weaponOrder[start].get()
                           : nullptr;
        if (!w || !w->haveWeapon) {
            start = -1;
            for (int i = 0; i < static_cast<int>(weaponOrder.size()) && start < 0; ++i)
                if (KitWeapon* o = weaponOrder[i].get(); o && o->haveWeapon && !o->isGrenade)
                    start = i;
        }
        if (start >= 0) SelectWeapon(start);
    }
}

// Ignores an index out of range, a missing or unowned weapon and a grenade weapon with none left,
// so callers need not check first. Choosing the current weapon again does nothing unless it is
// still waiting in pending_.
void KitWeaponManager::SelectWeapon(int index) {
    if (index < 0 || index >= static_cast<int>(weaponOrder.size())) return;
    KitWeapon* w = weaponOrder[index].get();
    if (!w || !w->haveWeapon) return;
    if (w->isGrenade && w->ammo <= 0) return;
    if (index == currentWeapon && pending_ < 0) return;
    // Must run before currentWeapon changes, since CurrentWeaponBehavior reads it to find the old
    // weapon.
    if (KitWeapon* old = CurrentWeaponBehavior(); old && old != w) {
        old->Holster();
        old->object().setActive(false);
    }
    currentWeapon = index;
    switchTime = engine::time().time();
    // In a level the weapon comes out once play has begun.
    MissionHooks* hooks = missionHooks();
    // currentWeapon already names the new weapon while its object stays inactive; onFrame
    // activates it when the game starts. Without mission hooks there is no wait.
    if (hooks && !hooks->isGameStarted()) {
        pending_ = index;
        return;
    }
    activate(index);
}

void KitWeaponManager::activate(int index) {
    // Cleared before the weapon is checked, so a missing one is not tried again every frame.
    pending_ = -1;
    KitWeapon* w = weaponOrder[index].get();
    if (!w) return;
    w->object().setActive(true);
    w->Draw();
}

void KitWeaponManager::NextWeapon(int step) {
    const int n = static_cast<int>(weaponOrder.size());
    if (n == 0) return;
    step = step < 0 ? -1 : 1;
    int i = currentWeapon < 0 ? 0 : currentWeapon;
    for (int k = 1; k <= n; ++k) {
        // Adding n keeps the index from going negative: stepping -1 from 0 in a list of 4 gives
        // (-1 % 4 + 4) % 4 = 3. k runs up to n, so the starting entry is tried last.
        int j = ((i + step * k) % n + n) % n;
        KitWeapon* w = weaponOrder[j].get();
        if (w && w->haveWeapon && (!w->isGrenade || w->ammo > 0)) {
            if (j != currentWeapon) SelectWeapon(j);
            return;
        }
    }
}

// Throws a grenade while the gun stays out. For the next 0.7 s offhandThrow blocks the gun's Fire
// and a second offhand throw. With the grenade weapon already in hand, the throw goes through Fire
// and its cooldown instead.
void KitWeaponManager::OffhandThrow() {
    KitWeapon* g = GrenadeWeapon();
    KitWeapon* current = CurrentWeaponBehavior();
    if (!g || !g->haveWeapon || g->ammo <= 0 || offhandThrow) return;
    if (current == g) return void(g->Fire());
    if (current && current->reloading) return;
    offhandThrow = true;
    offhandEnd_ = engine::time().time() + 0.7f;
    g->ThrowGrenade();
}

void KitWeaponManager::onFrame() {
    if (pending_ >= 0) {
        MissionHooks* hooks = missionHooks();
        if (!hooks || hooks->isGameStarted()) activate(pending_);
    }
    if (offhandThrow && engine::time().time() >= offhandEnd_) offhandThrow = false;
    KitPlayer* p = getInParents<KitPlayer>();
    KitInput* in = p ? p->get<KitInput>() : nullptr;
    // The pending weapon and the end of an offhand throw are handled above, so they do not depend
    // on a living player or on input.
    if (!in || p->dead || engine::time().timeScale() <= 0) return;
    if (in->weaponNumberPressed >= 0) {
        // The key gives a weaponNumber, so the weapon is found first and then its index, which
        // SelectWeapon needs.
        if (KitWeapon* w = WeaponByNumber(in->weaponNumberPressed))
            for (int i = 0; i < static_cast<int>(weaponOrder.size()); ++i)
                if (weaponOrder[i].get() == w) SelectWeapon(i);
    }
    if (in->switchPressed) NextWeapon(1);
    if (in->grenadePressed) {
        KitWeapon* current = CurrentWeaponBehavior();
        if (current && current->isGrenade)
            current->Fire();
        else
            OffhandThrow();
    }
}

ENGINE_RECORD(KitSurface, (material, sound, decalColor, decal, puffColor, effects, effectLifetime))
ENGINE_COMPONENT(KitWeaponManager, (engine::Component),
                 (weaponOrder, firstWeapon, surfaces, decalPool, decalPoolIndex, impactPoolIndex,
                  surfaceVolume, readProgress, hud, currentWeapon, switchTime, offhandThrow,
                  SelectWeapon, NextWeapon, OffhandThrow, ReadProgress))

}  // namespace fpskit
