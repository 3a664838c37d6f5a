// The bot behind `game --autoplay`: it plays the way a person does, through the input
// devices only (scripted keys, mouse and clicks), and looks at the world to decide: the
// controls on screen and what they are bound to, the enemies it can see, the navigation
// mesh. It lives on an object kept across scene loads, so it plays on from the menu into
// a level and from one level into the next.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/autoplay/controls.h"
#include "platform/handle.h"
#include "platform/input.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace fpskit {
class KitPlayer;
class KitDamageReceiver;
}  // namespace fpskit

namespace game::autoplay {

enum class Plan : int {
    NextLevel = 0,   // after a win, the completion panel's next level
    BackToMenu = 1,  // after a win, the main menu, then the next open level from there
    Watch = 2,       // touches nothing; only ends the run when the level ends
};

class AutoplayBot : public engine::Component {
public:
    int plan = 0;            // a Plan
    int levelsToEnd = 0;     // the run ends once this many are won (watching: one ended); 0: never
    int seed = 1;            // of the bot's own choices
    int menuMode = 0;        // the mode it picks in the menu
    int menuLevel = -1;      // the level it picks there (0-based); -1: the highest open one
    int failuresToQuit = 3;  // the run ends after this many lost levels in a row; 0: never

    // What it has done, for tests and the log.
    int levelsWon = 0;
    int levelsLost = 0;
    int clicks = 0;

protected:
    void onCreate() override;
    void onFrame() override;
    void onDestroy() override;

private:
    enum class Scene { Unknown, Menu, Level };
    struct Click {
        bool active = false;
        engine::Vector2 point;
        int phase = 0;
    };

    void newScene();
    bool sceneChanged() const;
    void stepMenu();
    bool answerLevelPanels();
    void play();
    void endRun();

    bool startClick(engine::Button* button, engine::Vector2 point);
    void stepClick();
    bool navigateTowards(const engine::SceneObject& wanted);
    bool explorePanels();

    // Input, as a person's hands hold it.
    void setKey(engine::KeyCode key, bool down);
    void tapKey(engine::KeyCode key);
    void setFire(bool down);
    void setAim(bool down);
    void releaseAll();
    void turnTowards(engine::Vector3 point, float gain);
    void walkTowards(engine::Vector3 point);

    engine::SceneObject* pickTarget(engine::Vector3 eye);
    bool canSee(engine::Vector3 eye, const engine::SceneObject& enemy, engine::Vector3& aim) const;
    int enemiesNear(engine::Vector3 point, float radius) const;
    engine::SceneObject* nearestPickup(engine::Vector3 from, bool ammo, bool grenades) const;
    bool nextCorner(engine::Vector3 from, engine::Vector3 to, engine::Vector3& corner);

    std::unique_ptr<engine::ScriptedInput> input_;
    engine::Random random_;
    ButtonList buttons_;
    Scene scene_ = Scene::Unknown;
    engine::Ref<engine::Component> sceneController_;  // the menu's or the level's
    engine::Ref<fpskit::KitPlayer> player_;
    engine::Ref<engine::SceneObject> target_;
    engine::Ref<engine::SceneObject> goal_;  // a pickup it walks to
    std::vector<engine::Ref<engine::SceneObject>> enemies_;
    std::vector<engine::Vector3> path_;
    engine::Vector3 pathGoal_;
    long pathFrame_ = -1000;
    Click click_;
    long frame_ = 0;
    long waitUntil_ = 0;     // frame before which the bot lets the screen settle
    long leavingUntil_ = 0;  // a way out of the level was clicked: no more clicks till then
    int leaveAttempts_ = 0;  // ways out clicked in this scene
    int frozenFrames_ = 0;   // frames of play at time scale 0 with no panel up
    long sceneStart_ = 0;
    long lastThrow_ = -10000, lastReload_ = -10000, lastSwitch_ = -10000, lastUse_ = -10000;
    long lastJump_ = -10000, lastProgress_ = 0;
    engine::Vector3 progressPoint_;
    int strafe_ = 0;  // -1 left, 1 right while unsticking
    long strafeUntil_ = 0;
    bool modeChosen_ = false, levelChosen_ = false;
    bool levelEnded_ = false;  // the completion or failure panel was met in this scene
    unsigned triedPanels_ = 0;
    int lastPanel_ = 0;
    bool held_[static_cast<int>(engine::KeyCode::Count)] = {};
    bool fireDown_ = false, aimDown_ = false;
    bool ended_ = false;
    int lostInRow_ = 0;
    long nextScan_ = 0;
    engine::Ref<engine::SceneObject> loading_;  // the menu's loading screen
};

}  // namespace game::autoplay
