// The settings panel of the menu: volume and sensitivity sliders, toggles for invert
// look and vibration and the graphics level. Every change is stored and applied at once.
#pragma once

#include <vector>

#include "game/frontend/player_settings.h"
#include "platform/handle.h"
#include "platform/scene.h"

namespace engine {
class Slider;
class Text;
}  // namespace engine

namespace game::frontend {

class SettingsPanel : public engine::Component {
public:
    engine::Ref<engine::Slider> musicSlider;        // 0..1
    engine::Ref<engine::Slider> effectsSlider;      // 0..1
    engine::Ref<engine::Slider> sensitivitySlider;  // 0.2..3
    engine::Ref<engine::Text> musicValue;           // "80%"
    engine::Ref<engine::Text> effectsValue;
    engine::Ref<engine::Text> sensitivityValue;  // "1.0x"
    engine::Ref<engine::Text> invertLookValue;   // "On" / "Off"
    engine::Ref<engine::Text> vibrationValue;
    engine::Ref<engine::Text> graphicsValue;                     // "High"
    std::vector<engine::Ref<engine::SceneObject>> qualityMarks;  // highlight per level

    // Bound to the panel's controls.
    void SetMusicVolume(float volume);
    void SetEffectsVolume(float volume);
    void SetLookSensitivity(float sensitivity);
    void ToggleInvertLook();
    void ToggleVibration();
    void SetGraphicsQuality(int level);
    void ResetSettings();

    const PlayerSettings& current() const { return settings_; }

protected:
    void onActivate() override;

private:
    void Commit();   // stores, applies, shows
    void Refresh();  // the controls from settings_
    PlayerSettings settings_;
};

}  // namespace game::frontend
