/*
 * Runs the front-end menu: one panel at a time, the mode choice, the grid of level buttons, the
 * cash labels, the consent panel and the outside links. The first frame fills `Levels`, which the
 * later steps walk: choosing a mode refreshes the locks, clicking a level moves the highlight.
 * `Levels` is indexed from 0, while button names and `levelNo` count from 1. The chosen mode, the
 * unlocked level and the cash are held by GameData, and the menu only mirrors them. Empty scene
 * links are skipped.
 */
#include "game/frontend/menu_manager.h"

#include <string>

#include "game/frontend/level.h"
#include "game/frontend/play_sound_manager.h"
#include "game/mission/game_data.h"
#include "game/services/orbis_ads_manager.h"
#include "platform/ads.h"
#include "platform/app.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace game::frontend {

using game::mission::GameData;
using game::services::Orbis_AdsManager;

engine::Ref<MenuManager> MenuManager::Instance;

namespace {

constexpr int kClick = 2;      // sound list: button click
constexpr int kMenuMusic = 0;  // sound list: menu music

void show(const engine::Ref<engine::SceneObject>& o, bool on) {
    if (engine::SceneObject* p = o.get()) p->setActive(on);
}

// The child of a level button at `index`, or null when the template has fewer.
engine::SceneObject* childAt(engine::SceneObject& button, int index) {
    // Only the upper end is tested, so `index` must be 0 or more. Children are found by position:
    // 1 is the highlight, 2 the label, 4 the lock, so reordering the template's children breaks
    // these lookups.
    engine::Transform& t = button.transform();
    return index < t.childCount() ? &t.child(index).object() : nullptr;
}

}  // namespace

// ---- Lifecycle ---------------------------------------------------------------------

void MenuManager::onCreate() {
    // A manager whose scene is gone leaves the slot empty, so a reloaded menu takes it.
    if (!Instance) Instance = this;
}

void MenuManager::onFirstFrame() {
    InstantiateLevel(totalLevels);
    UpdateCash();
    if (PlaySoundManager* sound = PlaySoundManager::instance.get())
        sound->PlayListMusic(kMenuMusic);
    if (Orbis_AdsManager* ads = Orbis_AdsManager::Instance()) ads->ShowBannerAd();
    // Without a stored answer the default 0 leaves the panel as the scene set it. AcceptPrivacy
    // writes the 1 tested here.
    if (engine::preferences().getInt("accept", 0) == 1) show(privacyPanel, false);
}

// ---- Operations bound to controls ----------------------------------------------------

void MenuManager::SelectMode(int index) {
    // The index is stored without a range check. One that matches no entry hides them all below,
    // and the loading screen refuses modes outside 0..2.
    GameData::CurrentMode(index);
    OnLevelLevelLock_Unlock();
    for (std::size_t i = 0; i < modeSelectionUI.size(); ++i) {
        const bool chosen = static_cast<int>(i) == index;
        show(modeSelectionUI[i], chosen);
        // The detail list may be shorter than the mode list.
        if (i < modeSelectionDetailText.size()) show(modeSelectionDetailText[i], chosen);
    }
    engine::logInfo(std::to_string(index));
    PlayClick();
}

void MenuManager::ShowPanle(int index) {
    // A panel index the scene does not have would leave the player on an empty screen.
    if (index < 0 || index >= static_cast<int>(gamePanles.size())) {
        engine::logError("MenuManager: no panel " + std::to_string(index) + " of " +
                         std::to_string(gamePanles.size()));
        return;
    }
    // Hides the other panels in the same pass that shows the chosen one, so no caller has to close
    // the panel it came from.
    for (std::size_t i = 0; i < gamePanles.size(); ++i)
        show(gamePanles[i], static_cast<int>(i) == index);
    // The shop spends cash and a watched video adds some: every panel shows what is left.
    UpdateCash();
    PlayClick();
    if (index == 0)
        if (engine::Canvas* canvas = m_Canvas.get())
            canvas->renderMode = engine::CanvasMode::Overlay;
}

void MenuManager::CallAds() {
    if (Orbis_AdsManager* ads = Orbis_AdsManager::Instance()) ads->ShowInterstitialAd();
}

void MenuManager::RateUs() {
    // The two parts are joined with nothing between them, so the prefix must end where the package
    // id can follow directly.
    engine::openAddress(engine::settings().storeAddressPrefix + engine::packageId());
    PlayClick();
}

void MenuManager::MoreGames() {
    engine::openAddress(engine::settings().developerPage);
    PlayClick();
}

void MenuManager::Privacy() {
    engine::openAddress(engine::settings().privacyPage);
    PlayClick();
}

void MenuManager::Yes() {
    engine::requestQuit();
    PlayClick();
}

void MenuManager::No() {
    // Scale 1 is normal speed, so a paused game runs on.
    engine::time().setTimeScale(1);
    PlayClick();
}

void MenuManager::AcceptPrivacy() {
    // Consent is recorded once for each of the two categories before the stored flag keeps the
    // panel away on later starts.
    for (const char* category : {"gdpr", "privacy"}) {
        sdk::ads::MetaData record(category);
        record.set("consent", "true");
        sdk::ads::setMetaData(record);
    }
    show(privacyPanel, false);
    engine::preferences().setInt("accept", 1);
}

void MenuManager::SoundOFF() {
    engine::setAudioPaused(false);
}

void MenuManager::SoundON() {
    engine::setAudioPaused(true);
}

void MenuManager::Promotion() {
    engine::openAddress(engine::settings().promotedGamePage);
}

void MenuManager::UpdateCash() {
    const std::string cash = std::to_string(GameData::TotalCash());
    for (const engine::Ref<engine::Text>* label :
         {&totalCash, &totalCashModeSelection, &totalCashLevelSelection})
        if (engine::Text* t = label->get()) t->text = cash;
}

// ---- Level buttons -------------------------------------------------------------------

void MenuManager::OnLevelClick(int levelIndex) {
    for (std::size_t j = 0; j < Levels.size(); ++j)
        if (engine::SceneObject* button = Levels[j].get())
            if (engine::SceneObject* highlight = childAt(*button, 1))
                highlight->setActive(static_cast<int>(j) == levelIndex);
    PlayClick();
}

// Expects `Levels` to be empty: buttons are appended and numbered from 1, so a second call would
// repeat the numbers and break the match between list index and level.
void MenuManager::InstantiateLevel(int totalLevel) {
    if (!levelTemplate) {
        if (totalLevel > 0) engine::logError("MenuManager: no level button template");
        return;
    }
    engine::World& world = object().world();
    engine::Transform* container =
        levelTemplateContainer ? &levelTemplateContainer->transform() : nullptr;
    const engine::Vector3 own = transform().localPosition();
    for (int i = 0; i < totalLevel; ++i) {
        engine::SceneObject& button = world.instantiate(levelTemplate);
        button.setName("Level " + std::to_string(i + 1));
        Levels.emplace_back(button);
        if (container) button.transform().setParent(container, true);
        // Local scale and position are relative to the parent, so they are set after the button
        // has joined the container.
        button.transform().setLocalScale({0.5f, 0.5f, 0.5f});
        button.transform().setLocalPosition({own.x, own.y, 0});
        if (engine::SceneObject* label = childAt(button, 2))
            if (engine::Text* text = label->getInChildren<engine::Text>(true))
                text->text = std::to_string(i + 1);
        // Level 1 sits at index 0; the button's click handler takes the 1 off again.
        if (Level* level = button.get<Level>()) level->levelNo = i + 1;
    }
}

void MenuManager::OnLevelLevelLock_Unlock() {
    const int unlocked = GameData::UnlockLevel();
    for (std::size_t j = 0; j < Levels.size(); ++j) {
        engine::SceneObject* button = Levels[j].get();
        if (!button) continue;
        // The unlocked value is the highest open index, not a count: 0 opens level 1 alone, 2
        // opens levels 1 to 3.
        const bool open = unlocked >= static_cast<int>(j);
        if (engine::Button* b = button->get<engine::Button>()) b->interactable = open;
        if (engine::SceneObject* lock = childAt(*button, 4)) lock->setActive(!open);
    }
}

// ---- Private -------------------------------------------------------------------------

void MenuManager::PlayClick() {
    if (PlaySoundManager* sound = PlaySoundManager::instance.get()) sound->PlayListClip(kClick);
}

ENGINE_COMPONENT(MenuManager, (engine::Component),
                 (gamePanles, levelTemplate, levelTemplateContainer, totalLevels, Levels,
                  levelLockPopup, levelunlockpopup, modeSelectionUI, modeSelectionDetailText,
                  m_Canvas, totalCash, totalCashModeSelection, totalCashLevelSelection, SoundOn,
                  SoundOff, privacyPanel, SelectMode, ShowPanle, CallAds, RateUs, MoreGames,
                  Privacy, Yes, No, AcceptPrivacy, SoundOFF, SoundON, Promotion, UpdateCash,
                  OnLevelClick, InstantiateLevel, OnLevelLevelLock_Unlock))

}  // namespace game::frontend
