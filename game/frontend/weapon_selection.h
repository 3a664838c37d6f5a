// The weapon shop: one weapon on show at a time as a 3D model with four stat bars and
// its price, bought with cash and chosen for the next level. Ownership and the choice
// live in the progress store ("PurchasedGun" + index, "CurrentGun"), where the weapon
// manager of a level reads them.
#pragma once

#include <string>
#include <vector>

#include "platform/scene.h"
#include "platform/ui.h"

namespace game::frontend {

class WeaponSelection : public engine::Component {
public:
    // One entry of the shop's list; its index is the weapon manager's weapon index.
    struct Weapons {
        engine::Ref<engine::SceneObject> gunModel;  // the display model
        std::vector<float> properties;              // stat values, 0..3 feed the bars
        int price = 0;                              // cost in cash
        std::string name;                           // shown by `weaponName`
    };

    std::vector<Weapons> weapons;
    std::vector<engine::Ref<engine::SceneObject>> weaponsStatsUI;  // four bars with a slider
    engine::Ref<engine::Button> buy;                               // shown for weapons not owned
    engine::Ref<engine::Button> select;                            // shown for owned weapons
    engine::Ref<engine::SceneObject> noCash;     // notice: the cash does not cover the price
    engine::Ref<engine::SceneObject> priceText;  // holds the price label
    engine::Ref<engine::SceneObject> totalCash;  // holds the cash label
    int weaponIndex = 0;                         // the weapon on show
    engine::Ref<engine::Canvas> m_Canvas;  // the menu canvas; empty: the canvas above the shop
    engine::Ref<engine::SceneObject> weaponName;  // holds the label of the weapon's name

    // Shop controls.
    void NextWeapon();
    void PreviousWeapon();
    void BuyWeapon();
    void SelectedGun();
    void WatchVideo();
    void RateUs();
    // After a paid-out video.
    void UpdateCash();

    void ShowWeapon(int index);  // always shows `weaponIndex`
    void ShowWaponStats();
    void GunStatus();

protected:
    void onActivate() override;

private:
    const Weapons* shown() const;  // null when `weaponIndex` is outside the list
    void showPrice();
    void playClick();
};

}  // namespace game::frontend
