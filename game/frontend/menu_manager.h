// The menu scene's controller: one panel shown at a time, the mission modes, the level
// grid built at run time from one template, privacy consent, sound on and off, the
// quit question and the store and web links.
#pragma once

#include <vector>

#include "platform/handle.h"
#include "platform/scene.h"

namespace engine {
class Canvas;
class Text;
}  // namespace engine

namespace game::frontend {

class MenuManager : public engine::Component {
public:
    static engine::Ref<MenuManager> Instance;  // the first menu manager; empty once destroyed

    std::vector<engine::Ref<engine::SceneObject>> gamePanles;       // shown one at a time
    engine::Template levelTemplate;                                 // one level button
    engine::Ref<engine::SceneObject> levelTemplateContainer;        // parent of the level buttons
    int totalLevels = 30;                                           // level buttons to build
    std::vector<engine::Ref<engine::SceneObject>> Levels;           // the built buttons, in order
    engine::Ref<engine::SceneObject> levelLockPopup;                // a locked level was clicked
    engine::Ref<engine::SceneObject> levelunlockpopup;              // kept for the scene; unused
    std::vector<engine::Ref<engine::SceneObject>> modeSelectionUI;  // highlight per mode
    std::vector<engine::Ref<engine::SceneObject>> modeSelectionDetailText;  // text per mode
    engine::Ref<engine::Canvas> m_Canvas;                                   // the menu canvas
    engine::Ref<engine::Text> totalCash;
    engine::Ref<engine::Text> totalCashModeSelection;
    engine::Ref<engine::Text> totalCashLevelSelection;
    engine::Ref<engine::SceneObject> SoundOn;  // sound button faces, switched by scene data
    engine::Ref<engine::SceneObject> SoundOff;
    engine::Ref<engine::SceneObject> privacyPanel;

    // Bound to menu controls.
    void SelectMode(int index);
    void ShowPanle(int index);
    void CallAds();
    void RateUs();
    void MoreGames();
    void Privacy();
    void Yes();
    void No();
    void AcceptPrivacy();
    void SoundOFF();  // every sound plays again
    void SoundON();   // every sound is paused
    void Promotion();
    void UpdateCash();  // the three cash labels from the stored cash

    // Called by the level buttons.
    void OnLevelClick(int levelIndex);

    void InstantiateLevel(int totalLevel);
    void OnLevelLevelLock_Unlock();

protected:
    void onCreate() override;
    void onFirstFrame() override;

private:
    static void PlayClick();
};

}  // namespace game::frontend
