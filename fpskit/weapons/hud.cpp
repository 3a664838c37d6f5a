/*
 * Copies the player's ammunition, health, grenade count and weapon name into the on-screen texts,
 * and spreads the crosshair with the weapon's aim. The shown fields hold what was last written and
 * decide whether a text needs rebuilding.
 */
#include <cstdio>

#include "platform/fpskit.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace fpskit {

void KitHud::ShowHitMarker() {
    // A new hit restarts the 0.12 seconds, and onFrame hides the marker when they run out.
    hitEnd_ = engine::time().time() + 0.12f;
}

void KitHud::onFrame() {
    KitPlayer* p = player.get();
    if (!p) return;
    KitWeaponManager* m = p->weaponObj ? p->weaponObj->get<KitWeaponManager>() : nullptr;
    KitWeapon* w = m ? m->CurrentWeaponBehavior() : nullptr;
    char buffer[48];
    // Texts change only when their figures do, so a steady frame builds no strings.
    int shownNumber = w ? w->weaponNumber : -1;
    if (auto* t = ammoText.get()) {
        // -1 marks a figure that does not apply. A grenade has no magazine, so its ammo takes the
        // first place and the reserve is unused.
        int mag = w ? (w->isGrenade ? w->ammo : w->bulletsLeft) : -1;
        int reserve = w ? (w->isGrenade ? -1 : w->ammo) : -1;
        if (mag != shownAmmo_ || reserve != shownReserve_ || shownNumber != shownWeapon_) {
            shownAmmo_ = mag, shownReserve_ = reserve;
            if (!w)
                t->text.clear();
            else if (w->isGrenade)
                std::snprintf(buffer, sizeof buffer, "%d", mag), t->text = buffer;
            else
                std::snprintf(buffer, sizeof buffer, "%d / %d", mag, reserve), t->text = buffer;
        }
    }
    if (auto* t = weaponText.get(); t && shownNumber != shownWeapon_)
        t->text = w ? w->weaponName : "";
    // Updated after both texts, because each compares against the previous weapon number.
    shownWeapon_ = shownNumber;
    if (auto* t = healthText.get()) {
        // Rounded up, so a player with 0.4 hit points left sees 1 rather than 0.
        int hp = static_cast<int>(std::ceil(p->hitPoints));
        if (hp != shownHealth_) {
            shownHealth_ = hp;
            std::snprintf(buffer, sizeof buffer, "%d", hp);
            t->text = buffer;
        }
    }
    if (auto* t = grenadeText.get()) {
        KitWeapon* g = m ? m->GrenadeWeapon() : nullptr;
        int n = g ? g->ammo : 0;
        if (n != shownGrenades_) {
            shownGrenades_ = n;
            std::snprintf(buffer, sizeof buffer, "%d", n);
            t->text = buffer;
        }
    }
    const bool hide = p->zoomed || p->dead;
    // With a base gap of 8, 5 per degree and a spread of 2, the arms sit 18 from the centre.
    float gap = crosshairGap + (w ? w->CurrentSpread() : 0) * gapPerDegree;
    // The crosshair list must follow this order: +y, -y, -x, +x. Further entries are ignored.
    static const engine::Vector2 dirs[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    for (std::size_t i = 0; i < crosshair.size() && i < 4; ++i)
        if (auto* r = crosshair[i].get()) {
            if (r->object().activeFlag() == hide) r->object().setActive(!hide);
            r->anchoredPosition = dirs[i] * gap;
        }
    if (auto* h = hitMarker.get()) h->color.a = engine::time().time() < hitEnd_ ? 1.0f : 0.0f;
}

ENGINE_COMPONENT(KitHud, (engine::Component),
                 (player, ammoText, healthText, weaponText, grenadeText, crosshair, hitMarker,
                  crosshairGap, gapPerDegree, ShowHitMarker))

}  // namespace fpskit
