#include "game/frontend/weapon_selection.h"

#include "game/frontend/play_sound_manager.h"
#include "game/mission/game_data.h"
#include "game/services/orbis_ads_manager.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/settings.h"

namespace game::frontend {
namespace {

using game::mission::GameData;

// The label an object holds: on the object itself or below it.
engine::Text* labelOf(const engine::Ref<engine::SceneObject>& holder) {
    engine::SceneObject* o = holder.get();
    if (!o) return nullptr;
    if (engine::Text* t = o->get<engine::Text>()) return t;
    return o->getInChildren<engine::Text>(true);
}

void setLabel(const engine::Ref<engine::SceneObject>& holder, const std::string& text) {
    if (engine::Text* t = labelOf(holder)) t->text = text;
}

void setShown(const engine::Ref<engine::Button>& button, bool on) {
    if (engine::Button* b = button.get()) b->object().setActive(on);
}

}  // namespace

// ---- Lifecycle ---------------------------------------------------------------------

void WeaponSelection::onActivate() {
    // Camera rendering while the shop is up; the menu's panel switch puts the canvas back
    // to overlay rendering.
    engine::Canvas* canvas = m_Canvas.get();
    if (!canvas)
        if (engine::RectTransform* rect = get<engine::RectTransform>()) canvas = rect->canvas();
    if (canvas) canvas->renderMode = engine::CanvasMode::Camera;

    GameData::CurrentGun(weaponIndex);
    // The starting weapon always counts as owned, so the weapon carried into the first
    // level is one the player has. Only weapon 0: whatever index the selector holds now
    // (the last weapon browsed) is not given away.
    engine::preferences().setInt(GameData::key("PurchasedGun", 0), 1);
    ShowWeapon(weaponIndex);
    UpdateCash();
    if (services::Orbis_AdsManager* ads = services::Orbis_AdsManager::Instance()) {
        ads->ShowInterstitialAd();
        ads->ShowBannerAd();
    }
}

// ---- Operations --------------------------------------------------------------------

void WeaponSelection::ShowWeapon(int) {
    for (int i = 0; i < static_cast<int>(weapons.size()); ++i)
        if (engine::SceneObject* model = weapons[i].gunModel.get())
            model->setActive(i == weaponIndex);
    if (const Weapons* w = shown()) setLabel(weaponName, w->name);
}

void WeaponSelection::ShowWaponStats() {
    const Weapons* w = shown();
    if (!w) return;
    for (int k = 0; k < 4 && k < static_cast<int>(weaponsStatsUI.size()); ++k) {
        engine::SceneObject* bar = weaponsStatsUI[k].get();
        engine::Slider* slider = bar ? bar->getInChildren<engine::Slider>(true) : nullptr;
        if (slider && k < static_cast<int>(w->properties.size()))
            slider->setValue(w->properties[k]);
    }
}

void WeaponSelection::GunStatus() {
    GameData::GunIndex(weaponIndex);
    const bool owned = GameData::PurchasedGun() == 1;
    setShown(buy, !owned);
    setShown(select, owned);
}

void WeaponSelection::NextWeapon() {
    if (weaponIndex < static_cast<int>(weapons.size()) - 1) {
        ++weaponIndex;
        ShowWeapon(weaponIndex);
        ShowWaponStats();
        GunStatus();
        showPrice();
    }
    playClick();
}

void WeaponSelection::PreviousWeapon() {
    if (weaponIndex > 0) {
        --weaponIndex;
        ShowWeapon(weaponIndex);
        ShowWaponStats();
        GunStatus();
        showPrice();
    }
    playClick();
}

void WeaponSelection::BuyWeapon() {
    const Weapons* w = shown();
    engine::PreferenceStore& store = engine::preferences();
    const std::string ownedKey = GameData::key("PurchasedGun", weaponIndex);
    if (!w) {
        engine::logError("WeaponSelection on \"" + object().name() + "\": no weapon " +
                         std::to_string(weaponIndex) + " in a list of " +
                         std::to_string(weapons.size()));
    } else if (store.getInt(ownedKey, 0) == 1) {
        // Already owned (the controls still showed the scene's starting state): nothing
        // to pay for.
        GunStatus();
    } else if (GameData::TotalCash() < w->price) {
        if (engine::SceneObject* notice = noCash.get()) {
            notice->setActive(false);  // shown again: its animation and timer start over
            notice->setActive(true);
        }
    } else {
        // The weapon is stored before the cash is taken: a purchase that cannot be
        // written costs nothing, and a kill between the two writes loses the player
        // nothing.
        const int cash = GameData::TotalCash();
        if (!store.setInt(ownedKey, 1)) {
            engine::logError("WeaponSelection: weapon " + std::to_string(weaponIndex) +
                             " could not be stored as owned; no cash taken");
        } else {
            GameData::TotalCash(cash - w->price);
            UpdateCash();
            GunStatus();
        }
    }
    playClick();
}

void WeaponSelection::SelectedGun() {
    GameData::CurrentGun(weaponIndex);
    playClick();
}

void WeaponSelection::UpdateCash() {
    setLabel(totalCash, std::to_string(GameData::TotalCash()));
}

void WeaponSelection::WatchVideo() {
    if (services::Orbis_AdsManager* ads = services::Orbis_AdsManager::Instance())
        ads->ShowRewardedAd(true, false, false);
    playClick();
}

void WeaponSelection::RateUs() {
    engine::openAddress(engine::settings().storeAddressPrefix + engine::packageId());
    playClick();
}

// ---- Private -----------------------------------------------------------------------

const WeaponSelection::Weapons* WeaponSelection::shown() const {
    if (weaponIndex < 0 || weaponIndex >= static_cast<int>(weapons.size())) return nullptr;
    return &weapons[weaponIndex];
}

void WeaponSelection::showPrice() {
    if (const Weapons* w = shown())
        setLabel(priceText, "Price " + std::to_string(w->price) + " Cash");
}

void WeaponSelection::playClick() {
    if (PlaySoundManager* sound = PlaySoundManager::instance.get()) sound->PlayListClip(2);
}

ENGINE_RECORD(WeaponSelection::Weapons, (gunModel, properties, price, name))
ENGINE_COMPONENT(WeaponSelection, (engine::Component),
                 (weapons, weaponsStatsUI, buy, select, noCash, priceText, totalCash, weaponIndex,
                  m_Canvas, weaponName, NextWeapon, PreviousWeapon, BuyWeapon, SelectedGun,
                  WatchVideo, RateUs, UpdateCash, ShowWeapon, ShowWaponStats, GunStatus))

}  // namespace game::frontend
