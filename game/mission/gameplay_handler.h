// The mission controller: runs one level. It places the player, shows the objective,
// spawns the enemy waves near the player and counts the kills the kit reports, keeps the
// cash and grenade labels current, and carries the level to completion, failure or the
// menu. It owns the level's buttons, the pause and the time scale.
#pragma once

#include <vector>

#include "game/mission/auto_fire.h"
#include "game/mission/level_tables.h"
#include "platform/fpskit.h"
#include "platform/scene.h"

namespace engine {
class Text;
class Image;
}  // namespace engine

namespace game::mission {

// The controller's scene data, in declaration order. A base of its own only because
// one registration holds at most 52 names; scene data names the controller.
class GamePlayHandlerFields : public engine::Component {
public:
    // Level Popups.
    engine::Ref<engine::SceneObject> levelCompletePopup;
    engine::Ref<engine::SceneObject> gamePlayPanel;
    engine::Ref<engine::SceneObject> LevelFailed;
    engine::Ref<engine::SceneObject> HealthBar;  // its image is filled to hit points / 100
    engine::Ref<engine::SceneObject> levelPause;
    engine::Ref<engine::SceneObject> RateUS;
    engine::Ref<engine::SceneObject> PickUpText;  // pickup messages go to its child label
    engine::Ref<engine::SceneObject> doubleAdded;
    engine::Ref<fpskit::KitWeapon> grenadeWeapon;  // the kit weapon that throws grenades
    engine::Ref<engine::Text> grenadeText;

    // Mode Enemies, spawn points and level tables.
    std::vector<engine::Template> enemies_Mode1, enemies_Mode2, enemies_Mode3;
    std::vector<engine::Ref<engine::SceneObject>> points;
    std::vector<engine::Ref<engine::SceneObject>> AiSpawnPoints;  // near the player; only grows
    std::vector<AIShooting_Mode1> aIShooting;
    std::vector<AIShooting_Mode2> aIShooting_Mode2;
    std::vector<AIShooting_Mode3> aIShooting_Mode3;

    // Wave Data.
    int waveIndex = 0;          // waves spawned so far
    int killedEnemy = 0;        // kills since the current wave spawned
    int TotalkilledEnemy = 0;   // kills in this level
    int spawnEnemiesCount = 0;  // enemies spawned in this level

    std::vector<engine::Ref<engine::SceneObject>> GameEnv;

    // Player Setting.
    engine::Ref<engine::SceneObject> player;
    std::vector<engine::Ref<engine::SceneObject>> playerPositions_Mod1, playerPositions_Mod2,
        playerPositions_Mod3;

    // Objective and labels.
    engine::Ref<engine::SceneObject> Objective;
    engine::Ref<engine::SceneObject> objectiveText;
    engine::Ref<engine::Text> totalEnemies;
    engine::Ref<engine::Text> KilledEnemies;
    engine::Ref<engine::Text> TotakilledEnemies;
    engine::Ref<engine::Text> totalCash;
    engine::Ref<engine::Text> totalCash2;

    // Auto Fire.
    engine::Ref<engine::SceneObject> ON, OFF;
    engine::Ref<mission::AutoFire> autoFire;  // its isAutoFire flag follows the toggle

    bool isGameStarted = false;
    bool isGameComplete = false;
    engine::Ref<fpskit::KitWeaponManager> weaponManager;
    bool test = false;
    int testMode = 0;
    engine::Ref<engine::SceneObject> Countenemies;
    engine::Ref<engine::Image> HeadshotImage;
    engine::Ref<engine::Text> RewardCoins;
    engine::Ref<engine::Text> levelfailedKills;

protected:
    GamePlayHandlerFields() = default;
};

class GamePlayHandler : public GamePlayHandlerFields {
public:
    GamePlayHandler();
    ~GamePlayHandler() override;

    static engine::Ref<GamePlayHandler> instance;  // the current level's controller

    // Play.
    void UpdateData();
    void UpdateGrenade();
    void UpdateCash();
    void AutoFire();

    // Waves.
    void SpawnWave();
    engine::Sequence SpawnEnemies(engine::Template ai);
    void CeateAIHuman(const engine::Template& AIHuman);
    void EnemyCounter();

    // Level ends.
    void levelComplete();
    void LevelCompleted();
    void ShowLevelComplete();
    void FailedLevel();

    // Buttons.
    void NextLevel();
    void RestartLevel();
    void MainMenu();
    void Pause();
    void Resume();
    void Rateus();
    void Promotion();
    void DoubleReward();

    bool autofireOn() const { return autofire; }
    int levelTarget();  // totalAI of the level being played
    // "complete", "failed" or "running", as the run summary reports the level.
    const char* outcome() const;

protected:
    void onCreate() override;
    void onFirstFrame() override;
    void onDestroy() override;

private:
    // What the first-person kit sees of the controller.
    class KitHooks : public fpskit::MissionHooks {
    public:
        explicit KitHooks(GamePlayHandler& owner) : owner_(owner) {}
        void EnemyCounter() override { owner_.EnemyCounter(); }
        void FailedLevel() override { owner_.FailedLevel(); }
        void UpdateGrenade() override { owner_.UpdateGrenade(); }
        bool isGameStarted() const override { return owner_.isGameStarted; }
        bool isGameComplete() const override { return owner_.isGameComplete; }
        void setGameComplete(bool complete) override { owner_.isGameComplete = complete; }
        engine::Image* HealthBar() const override;
        engine::Image* HeadshotImage() const override { return owner_.HeadshotImage.get(); }

    private:
        GamePlayHandler& owner_;
    };

    // The current mode's entry at CurrentLevel, clamped into the table.
    struct LevelEntry {
        int totalAI = 0;
        const std::vector<int>* levelWaves = nullptr;
    };
    bool currentEntry(LevelEntry& out);
    const std::vector<engine::Template>* modeEnemies() const;
    const engine::Template* randomEnemy();
    void placePlayer();
    void playClip(int index);
    void showInterstitial();

    bool autofire = true;
    KitHooks hooks_{*this};
    bool reportedEntry_ = false;
    bool reportedEarlyKill_ = false;
    bool reportedNoPointNear_ = false;
    bool reportedNoEnemies_ = false;
};

// The text label on an object or below it; null when none.
engine::Text* labelOn(engine::SceneObject* object);
void setLabel(engine::Text* label, int value);

}  // namespace game::mission
