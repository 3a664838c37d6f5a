/*
 * Drives a level from a few counters and the progress store. onCreate registers the kit hooks and
 * places the player, and onFirstFrame finds the rig's weapons and auto-fire; UpdateData then
 * spawns the first wave and marks the game as started. From there the kit reports kills through
 * the hooks to EnemyCounter, which starts the next wave once the current one is dead and schedules
 * levelComplete when the level's total is reached. The end runs from levelComplete through
 * LevelCompleted to ShowLevelComplete, which stops time until a button sets the time scale back to
 * 1. Mode and level are read from the store on each use.
 */
#include "game/mission/gameplay_handler.h"

#include <string>

#include "game/frontend/play_sound_manager.h"
#include "game/mission/game_data.h"
#include "game/mission/kit_links.h"
#include "game/services/orbis_ads_manager.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/reflection.h"
#include "platform/scenes.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace game::mission {

using frontend::PlaySoundManager;
using services::Orbis_AdsManager;

namespace {
constexpr int kClickClip = 2;
// Goes to PlayListMusic, while the other two indices go to PlayListClip.
constexpr int kLevelMusicClip = 3;
constexpr int kLevelCompleteClip = 5;
// Compared with a strict less-than, so a point exactly 50 units away is not near. The error text
// in CeateAIHuman spells the number out and must change with it.
constexpr float kSpawnRadius = 50;

void show(const engine::Ref<engine::SceneObject>& o, bool on) {
    if (engine::SceneObject* p = o.get()) p->setActive(on);
}

// A template because each mode's table has its own entry type. A level outside the table is pulled
// to the nearest end and flagged: with 30 entries, level 30 takes entry 29 and level -1 takes
// entry 0, both with clamped set. An empty table returns false and leaves the outputs untouched.
// The waves pointer leads into the table, so it holds only while the table is not changed.
template <class Entry>
bool pick(const std::vector<Entry>& table, int level, int& totalAI, const std::vector<int>*& waves,
          bool& clamped) {
    if (table.empty()) return false;
    const int last = static_cast<int>(table.size()) - 1;
    clamped = level < 0 || level > last;
    const Entry& e = table[level < 0 ? 0 : (level > last ? last : level)];
    totalAI = e.totalAI;
    waves = &e.levelWaves;
    return true;
}
}  // namespace

// Written by onCreate, so the controller created last is the one found here.
engine::Ref<GamePlayHandler> GamePlayHandler::instance;

engine::Text* labelOn(engine::SceneObject* object) {
    return object ? object->getInChildren<engine::Text>(true) : nullptr;
}

void setLabel(engine::Text* label, int value) {
    if (label) label->text = std::to_string(value);
}

GamePlayHandler::GamePlayHandler() = default;
// The kit keeps the hooks by address, so they leave with the controller however it
// goes, a whole world torn down included.
GamePlayHandler::~GamePlayHandler() {
    // The comparison leaves alone the hooks another controller has registered since. After
    // onDestroy has cleared them, this finds nothing to do.
    if (fpskit::missionHooks() == &hooks_) fpskit::setMissionHooks(nullptr);
}

// Looked up on each call; null when the bar is unset or carries no image, so callers must check.
engine::Image* GamePlayHandler::KitHooks::HealthBar() const {
    engine::SceneObject* bar = owner_.HealthBar.get();
    return bar ? bar->get<engine::Image>() : nullptr;
}

// ---- Lifecycle ---------------------------------------------------------------------

void GamePlayHandler::onCreate() {
    instance = this;
    // hooks_ is a member and is registered by address, so it must be withdrawn before this object
    // goes.
    fpskit::setMissionHooks(&hooks_);
    placePlayer();
    LevelEntry entry;
    // Without a level entry the objective reads "Kill 0 Enemies" and the level still opens.
    const int totalAI = currentEntry(entry) ? entry.totalAI : 0;
    if (engine::Text* objective = labelOn(objectiveText.get()))
        objective->text = "Kill " + std::to_string(totalAI) + " Enemies";
    setLabel(totalEnemies.get(), totalAI);
    setLabel(totalCash.get(), GameData::TotalCash());
    // The HUD sits behind the objective: it shows the same cash from the start.
    setLabel(totalCash2.get(), GameData::TotalCash());
    if (Orbis_AdsManager* ads = Orbis_AdsManager::Instance()) ads->HideBannerAd();
}

void GamePlayHandler::onFirstFrame() {
    // A level scene cannot name the weapons inside the player's template: take them from
    // the rig when the scene leaves them unset.
    if (engine::SceneObject* weapons = kit::cameraWeaponObject()) {
        if (!grenadeWeapon) grenadeWeapon = kit::grenadeWeaponIn(*weapons);
        if (!weaponManager) weaponManager = weapons->getInChildren<fpskit::KitWeaponManager>(true);
    }
    // Likewise the auto-fire on the rig's view.
    if (!autoFire) {
        // The scene's own player comes first; the camera's player is the fallback, as in
        // CeateAIHuman.
        engine::SceneObject* rig = player.get();
        if (!rig) rig = kit::cameraPlayerObject();
        if (rig) autoFire = rig->getInChildren<mission::AutoFire>(true);
    }
    show(Objective, true);
    // The toggle starts at true, so this first call flips it to off: OFF is shown, ON is hidden
    // and isAutoFire becomes false. It must follow the search above, or the component found there
    // would not receive the flag.
    AutoFire();
    if (PlaySoundManager* sounds = PlaySoundManager::instance.get())
        sounds->PlayListMusic(kLevelMusicClip);
}

// Withdraws the hooks as soon as the component ends, without waiting for the destructor.
void GamePlayHandler::onDestroy() {
    if (fpskit::missionHooks() == &hooks_) fpskit::setMissionHooks(nullptr);
}

// ---- Play --------------------------------------------------------------------------

void GamePlayHandler::UpdateData() {
    SpawnWave();
    UpdateGrenade();
    isGameStarted = true;
    setLabel(totalCash2.get(), GameData::TotalCash());
}

// The store's grenade count, 5 if never written, becomes the label, the ammo and the maximum
// alike: a stored 8 gives 8 for all three. The kit can call this during play through the hooks.
void GamePlayHandler::UpdateGrenade() {
    engine::PreferenceStore& store = engine::preferences();
    setLabel(grenadeText.get(), store.getInt("TotalGrenade", 5));
    if (fpskit::KitWeapon* weapon = grenadeWeapon.get()) {
        weapon->maxAmmo = store.getInt("TotalGrenade", 5);
        weapon->ammo = store.getInt("TotalGrenade", 5);
    }
}

// Refreshes the HUD label only; totalCash is brought up to date by ShowLevelComplete.
void GamePlayHandler::UpdateCash() {
    setLabel(totalCash2.get(), GameData::TotalCash());
}

// Flips the toggle, then makes the two indicators and the aiming component follow it. The
// controller's flag is kept even when no component was found.
void GamePlayHandler::AutoFire() {
    const bool wasOn = autofire;
    autofire = !autofire;
    show(OFF, wasOn);
    show(ON, !wasOn);
    if (mission::AutoFire* a = autoFire.get()) a->isAutoFire = !wasOn;
}

// ---- Waves -------------------------------------------------------------------------

void GamePlayHandler::SpawnWave() {
    if (const engine::Template* ai = randomEnemy())
        startSequence(SpawnEnemies(*ai), "SpawnEnemies");
}

// Takes the template by value so that the sequence holds its own copy while it is suspended.
engine::Sequence GamePlayHandler::SpawnEnemies(engine::Template ai) {
    LevelEntry e;
    // Ends quietly once every enemy is dead. With waves {3, 5} and a total of 8, the eighth kill
    // also completes the last wave and starts this sequence once more.
    if (!currentEntry(e) || TotalkilledEnemy == e.totalAI) co_return;
    // Past the last wave nothing is spawned and waveIndex stays at the number of waves.
    if (waveIndex < static_cast<int>(e.levelWaves->size())) {
        const int count = (*e.levelWaves)[waveIndex];
        for (int i = 0; i < count; ++i) {
            CeateAIHuman(ai);
            ++spawnEnemiesCount;
        }
        // Advanced after the whole wave is placed; EnemyCounter finds the current wave at
        // waveIndex - 1.
        ++waveIndex;
    }
    co_await engine::nextFrame();
}

void GamePlayHandler::CeateAIHuman(const engine::Template& AIHuman) {
    engine::SceneObject* p = player.get();
    if (!p) p = kit::cameraPlayerObject();
    if (!p) {
        engine::logError("GamePlayHandler: no player to spawn enemies near");
        return;
    }
    // Runs for each enemy and adds to the list without clearing it. A point near the player during
    // three spawns is listed three times and drawn that much more often, and points the player has
    // since left stay in the draw.
    for (const auto& point : points) {
        const engine::SceneObject* o = point.get();
        if (o && (p->transform().position() - o->transform().position()).length() < kSpawnRadius)
            AiSpawnPoints.push_back(point);
    }
    const engine::SceneObject* at = nullptr;
    if (!AiSpawnPoints.empty()) {
        at = AiSpawnPoints[engine::random().range(0, static_cast<int>(AiSpawnPoints.size()))].get();
    } else {
        // No point has ever been near the player: the nearest one still brings the wave.
        float best = 0;
        for (const auto& point : points)
            if (const engine::SceneObject* o = point.get()) {
                // Squared lengths are enough to find the nearest point and save the square root.
                float d = (p->transform().position() - o->transform().position()).lengthSquared();
                if (!at || d < best) at = o, best = d;
            }
        if (!reportedNoPointNear_)
            engine::logError(at ? "GamePlayHandler: no spawn point within 50 units of the player; "
                                  "enemies spawn at the nearest one, \"" +
                                      at->name() + "\""
                                : "GamePlayHandler: the level has no spawn points; no enemy "
                                  "can spawn");
        // Logged once per controller, as this branch can run for every enemy of a wave.
        reportedNoPointNear_ = true;
    }
    // No usable point or an empty template: no enemy is created.
    if (!at || !AIHuman) return;
    engine::instantiate(AIHuman, at->transform().position(), engine::Quaternion::identity());
}

// Called by the kit for each kill. killedEnemy counts towards the current wave and
// TotalkilledEnemy towards the level. With waves {3, 5}, waveIndex is 1 after the first spawn, so
// the third kill matches entry 0, starts the wave of 5 and resets killedEnemy to 0.
void GamePlayHandler::EnemyCounter() {
    ++killedEnemy;
    ++TotalkilledEnemy;
    setLabel(KilledEnemies.get(), TotalkilledEnemy);
    engine::logInfo("killed");
    LevelEntry e;
    if (!currentEntry(e)) return;
    if (waveIndex == 0) {
        // A kill before the first wave (an enemy placed in the scene): counted, no wave.
        if (!reportedEarlyKill_)
            engine::logError(
                "GamePlayHandler: a kill was reported before the first wave; it "
                "counts, and no wave follows it");
        reportedEarlyKill_ = true;
    } else if (waveIndex - 1 < static_cast<int>(e.levelWaves->size()) &&
               killedEnemy == (*e.levelWaves)[waveIndex - 1]) {
        if (const engine::Template* ai = randomEnemy())
            startSequence(SpawnEnemies(*ai), "SpawnEnemies");
        // SpawnEnemies does not read this counter, so the reset may follow the start of the
        // sequence.
        killedEnemy = 0;
    }
    // Equality schedules the end on the kill that reaches the total, and not again on kills beyond
    // it. The method is named by a string, so a rename must be carried over here.
    if (TotalkilledEnemy == e.totalAI) callLater("levelComplete", 2);
}

// ---- Level ends --------------------------------------------------------------------

void GamePlayHandler::levelComplete() {
    // From 29 on, the level ends straight in the menu, without popup, reward or further unlock.
    // LevelCompleted can still raise 28 to 29.
    if (GameData::UnlockLevel() > 28) {
        MainMenu();
        return;
    }
    // A stored 1 skips the rating panel at every level.
    if (engine::preferences().getInt("rate", 0) == 1) {
        LevelCompleted();
        return;
    }
    const int level = GameData::CurrentLevel();
    // The panel interrupts the ending here: no unlock or reward happens until LevelCompleted is
    // called, which also hides the panel.
    if (level == 0 || level == 3 || level == 5) {
        show(RateUS, true);
        return;
    }
    LevelCompleted();
}

void GamePlayHandler::LevelCompleted() {
    show(RateUS, false);
    isGameComplete = true;
    // Only finishing the highest open level opens another: level 4 with UnlockLevel 4 raises it to
    // 5, while replaying level 2 leaves it at 4.
    if (GameData::CurrentLevel() >= GameData::UnlockLevel())
        GameData::UnlockLevel(GameData::UnlockLevel() + 1);
    show(gamePlayPanel, false);
    // Must be scheduled while time still runs; ShowLevelComplete itself sets the scale to 0.
    callLater("ShowLevelComplete", 1);
    playClip(kLevelCompleteClip);
}

void GamePlayHandler::ShowLevelComplete() {
    // Each call pays 300, so 500 becomes 800. The store is written before the labels are filled
    // from it.
    GameData::TotalCash(GameData::TotalCash() + 300);
    const int cash = GameData::TotalCash();
    setLabel(totalCash.get(), cash);
    show(levelCompletePopup, true);
    // Holds the game behind the popup. NextLevel, RestartLevel and MainMenu each restore the scale
    // before leaving.
    engine::time().setTimeScale(0);
    setLabel(RewardCoins.get(), cash);
    setLabel(TotakilledEnemies.get(), TotalkilledEnemy);
}

// Leaves the time scale and isGameComplete as they are; outcome recognises the failure by this
// panel being active.
void GamePlayHandler::FailedLevel() {
    show(LevelFailed, true);
    setLabel(levelfailedKills.get(), TotalkilledEnemy);
}

// ---- Buttons -----------------------------------------------------------------------

void GamePlayHandler::NextLevel() {
    engine::time().setTimeScale(1);
    // Stored before the restart because onCreate picks the table entry and start position by the
    // stored mode and level. A number past the table is clamped by currentEntry.
    GameData::CurrentLevel(GameData::CurrentLevel() + 1);
    kit::restartMap();
    playClip(kClickClip);
    showInterstitial();
}

void GamePlayHandler::RestartLevel() {
    engine::time().setTimeScale(1);
    playClip(kClickClip);
    kit::restartMap();
    showInterstitial();
}

// Serves as a button and as the ending levelComplete takes from unlock level 29 on. A failed load
// is logged and the current scene stays.
void GamePlayHandler::MainMenu() {
    engine::time().setTimeScale(1);
    if (auto loaded = engine::loadScene(object().world(), 0); !loaded)
        engine::logError(loaded.error);
    playClip(kClickClip);
}

// The time scale is engine-wide, so whatever leaves the pause must set it back to 1, as Resume,
// RestartLevel and MainMenu do.
void GamePlayHandler::Pause() {
    show(levelPause, true);
    playClip(kClickClip);
    showInterstitial();
    engine::time().setTimeScale(0);
}

void GamePlayHandler::Resume() {
    show(levelPause, false);
    playClip(kClickClip);
    engine::time().setTimeScale(1);
}

void GamePlayHandler::Rateus() {
    engine::openAddress(engine::settings().storeAddressPrefix + engine::packageId());
}

void GamePlayHandler::Promotion() {
    engine::openAddress(engine::settings().promotedGamePage);
}

// Only requests the video; no cash is added here, and without an ads manager the press does
// nothing.
void GamePlayHandler::DoubleReward() {
    if (Orbis_AdsManager* ads = Orbis_AdsManager::Instance())
        ads->ShowRewardedAd(false, true, false);
}

int GamePlayHandler::levelTarget() {
    LevelEntry e;
    return currentEntry(e) ? e.totalAI : 0;
}

// Failure is tested first, so a level with the failed panel up reports "failed" even if
// isGameComplete is set, which the kit can do through the hooks.
const char* GamePlayHandler::outcome() const {
    const engine::SceneObject* failed = LevelFailed.get();
    if (failed && failed->activeFlag()) return "failed";
    return isGameComplete ? "complete" : "running";
}

// ---- Private -----------------------------------------------------------------------

bool GamePlayHandler::currentEntry(LevelEntry& out) {
    const int mode = GameData::CurrentMode();
    const int level = GameData::CurrentLevel();
    bool found = false, clamped = false;
    if (mode == 0) found = pick(aIShooting, level, out.totalAI, out.levelWaves, clamped);
    if (mode == 1) found = pick(aIShooting_Mode2, level, out.totalAI, out.levelWaves, clamped);
    if (mode == 2) found = pick(aIShooting_Mode3, level, out.totalAI, out.levelWaves, clamped);
    if ((!found || clamped) && !reportedEntry_) {
        engine::logError(
            !found ? "GamePlayHandler: mode " + std::to_string(mode) + " has no level table"
                   : "GamePlayHandler: level " + std::to_string(level) + " of mode " +
                         std::to_string(mode) +
                         " lies beyond the level table; the table's last level is played");
    }
    // One flag covers both problems, so the first one met is logged and later calls stay silent.
    reportedEntry_ = reportedEntry_ || !found || clamped;
    return found;
}

const std::vector<engine::Template>* GamePlayHandler::modeEnemies() const {
    switch (GameData::CurrentMode()) {
        case 0:
            return &enemies_Mode1;
        case 1:
            return &enemies_Mode2;
        case 2:
            return &enemies_Mode3;
        default:
            return nullptr;
    }
}

// The pointer leads into the mode's template list; SpawnEnemies copies what it points to. Null
// means no wave is started.
const engine::Template* GamePlayHandler::randomEnemy() {
    const std::vector<engine::Template>* set = modeEnemies();
    if (!set) return nullptr;  // modes other than 0..2 spawn nothing
    if (set->empty()) {
        if (!reportedNoEnemies_)
            engine::logError("GamePlayHandler: mode " + std::to_string(GameData::CurrentMode()) +
                             " has no enemy templates");
        reportedNoEnemies_ = true;
        return nullptr;
    }
    return &(*set)[engine::random().range(0, static_cast<int>(set->size()))];
}

// Moves the player to a random start of the current mode. Only the position changes, not the
// rotation; with no player set, no starts or an unset entry, the player stays where the scene put
// it.
void GamePlayHandler::placePlayer() {
    const std::vector<engine::Ref<engine::SceneObject>>* starts = nullptr;
    switch (GameData::CurrentMode()) {
        case 0:
            starts = &playerPositions_Mod1;
            break;
        case 1:
            starts = &playerPositions_Mod2;
            break;
        case 2:
            starts = &playerPositions_Mod3;
            break;
        default:
            return;
    }
    engine::SceneObject* p = player.get();
    if (!p || starts->empty()) return;
    const engine::SceneObject* start =
        (*starts)[engine::random().range(0, static_cast<int>(starts->size()))].get();
    if (start) p->transform().setPosition(start->transform().position());
}

void GamePlayHandler::playClip(int index) {
    if (PlaySoundManager* sounds = PlaySoundManager::instance.get()) sounds->PlayListClip(index);
}

void GamePlayHandler::showInterstitial() {
    if (Orbis_AdsManager* ads = Orbis_AdsManager::Instance()) ads->ShowInterstitialAd();
}

// The entry types share these fields, which lets pick read totalAI and levelWaves from any of
// them.
ENGINE_RECORD(AIShooting_Mode1, (Name, totalAI, levelWaves))
ENGINE_RECORD(AIShooting_Mode2, (Name, totalAI, levelWaves))
ENGINE_RECORD(AIShooting_Mode3, (Name, totalAI, levelWaves))

ENGINE_COMPONENT(GamePlayHandlerFields, (engine::Component),
                 (levelCompletePopup, gamePlayPanel, LevelFailed, HealthBar, levelPause, RateUS,
                  PickUpText, doubleAdded, grenadeWeapon, grenadeText, enemies_Mode1, enemies_Mode2,
                  enemies_Mode3, points, AiSpawnPoints, aIShooting, aIShooting_Mode2,
                  aIShooting_Mode3, waveIndex, killedEnemy, TotalkilledEnemy, spawnEnemiesCount,
                  GameEnv, player, playerPositions_Mod1, playerPositions_Mod2, playerPositions_Mod3,
                  Objective, objectiveText, totalEnemies, KilledEnemies, TotakilledEnemies,
                  totalCash, totalCash2, ON, OFF, autoFire, isGameStarted, isGameComplete,
                  weaponManager, test, testMode, Countenemies, HeadshotImage, RewardCoins,
                  levelfailedKills))
ENGINE_COMPONENT(GamePlayHandler, (GamePlayHandlerFields),
                 (UpdateData, UpdateGrenade, UpdateCash, AutoFire, SpawnWave, SpawnEnemies,
                  CeateAIHuman, EnemyCounter, levelComplete, LevelCompleted, ShowLevelComplete,
                  FailedLevel, NextLevel, RestartLevel, MainMenu, Pause, Resume, Rateus, Promotion,
                  DoubleReward))

}  // namespace game::mission
