// The settings panel: every change is stored under its own keys, reaches the mixer, the
// renderer, the look input and the vibration at once, and holds after a restart.
#include "game/frontend/player_settings.h"
#include "game/frontend/settings_applier.h"
#include "game/frontend/settings_panel.h"
#include "kit/input/input_extras.h"
#include "platform/fpskit.h"
#include "tests/game/frontend/menu_fixture.h"

namespace game::frontend::testing {
namespace {

class Settings : public MenuFixture {
protected:
    SettingsPanel& open() {
        menu().ShowPanle(4);
        frame();
        return *world.findComponent<SettingsPanel>();
    }
    engine::Text& value(const char* path) {
        return *world.find(std::string("Menu Canvas/Settings Panel/") + path)->get<engine::Text>();
    }
};

TEST_F(Settings, AFreshInstallShowsTheDefaultsAndWritesNothing) {
    loadMenu();
    SettingsPanel& panel = open();
    EXPECT_FLOAT_EQ(panel.musicSlider->value, 0.8f);
    EXPECT_FLOAT_EQ(panel.sensitivitySlider->value, 1.0f);
    EXPECT_EQ(panel.musicValue->text, "80%");
    EXPECT_EQ(panel.invertLookValue->text, "Off");
    EXPECT_EQ(panel.vibrationValue->text, "On");
    EXPECT_EQ(panel.graphicsValue->text, "High");
    EXPECT_FLOAT_EQ(engine::audioGroupVolume(engine::AudioGroup::Music), 0.8f);
    EXPECT_FALSE(engine::preferences().hasKey(kMusicVolumeKey));
}

TEST_F(Settings, ChangesTakeEffectAtOnceAndHoldAfterARestart) {
    loadMenu();
    SettingsPanel& panel = open();
    // As a player drags them: the sliders' own events carry the values.
    panel.musicSlider->setValue(0.25f);
    panel.effectsSlider->setValue(0.5f);
    panel.sensitivitySlider->setValue(2.0f);
    boundButton(world, "ToggleInvertLook")->click();
    boundButton(world, "ToggleVibration")->click();
    boundButton(world, "SetGraphicsQuality", 0)->click();

    EXPECT_FLOAT_EQ(engine::audioGroupVolume(engine::AudioGroup::Music), 0.25f);
    EXPECT_FLOAT_EQ(engine::audioGroupVolume(engine::AudioGroup::Effects), 0.5f);
    EXPECT_FALSE(engine::renderQuality().shadows);
    EXPECT_FLOAT_EQ(engine::renderQuality().resolutionScale, 0.6f);
    EXPECT_EQ(panel.musicValue->text, "25%");
    EXPECT_EQ(panel.sensitivityValue->text, "2.0x");
    EXPECT_EQ(panel.invertLookValue->text, "On");
    EXPECT_EQ(panel.graphicsValue->text, "Low");
    EXPECT_TRUE(panel.qualityMarks[0]->activeFlag());
    EXPECT_FALSE(panel.qualityMarks[2]->activeFlag());
    // The progress keys are untouched.
    for (const char* key : {"CurrentMode", "TotalCash", "accept", "GunIndex"})
        EXPECT_FALSE(engine::preferences().hasKey(key)) << key;

    // A restart: the store is read from its file, the engine switches start over.
    world.unloadScene();
    engine::setRenderQuality({});
    engine::setAudioGroupVolume(engine::AudioGroup::Music, 1);
    openStore();
    const PlayerSettings s = PlayerSettings::Load();
    EXPECT_FLOAT_EQ(s.musicVolume, 0.25f);
    EXPECT_FLOAT_EQ(s.effectsVolume, 0.5f);
    EXPECT_FLOAT_EQ(s.lookSensitivity, 2.0f);
    EXPECT_TRUE(s.invertLook);
    EXPECT_FALSE(s.vibration);
    EXPECT_EQ(s.graphicsQuality, 0);
    loadMenu();
    EXPECT_FLOAT_EQ(engine::audioGroupVolume(engine::AudioGroup::Music), 0.25f);
    EXPECT_FALSE(engine::renderQuality().shadows);
    EXPECT_FLOAT_EQ(open().musicSlider->value, 0.25f);
}

TEST_F(Settings, ALevelsApplierScalesTheLookAndSwitchesTheVibration) {
    PlayerSettings s;
    s.lookSensitivity = 1.5f;
    s.invertLook = true;
    s.vibration = false;
    s.Save();
    // A level's player input and vibration controller, as the scene set them.
    engine::SceneObject& player = world.createObject("Player");
    // By type name: the kit keeps the input's insides to itself.
    auto& input = *dynamic_cast<fpskit::KitInput*>(player.addByType("KitInput"));
    input.mouseSensitivity = 2, input.gamepadLookSpeed = 60, input.touchSensitivity = 4;
    auto& vibration = world.createObject("Vibration").add<kit::input::InputVibrationController>();
    vibration.Power = 0.7f;
    world.createObject("Input Manager").add<SettingsApplier>();
    frame();
    EXPECT_FLOAT_EQ(input.mouseSensitivity, 3.0f);
    EXPECT_FLOAT_EQ(input.gamepadLookSpeed, 90.0f);
    EXPECT_FLOAT_EQ(input.touchSensitivity, 6.0f);
    EXPECT_TRUE(input.invertY);
    EXPECT_EQ(vibration.Power, 0.0f);

    // Changed while the level runs (a pause menu): applied to the scene's own values.
    s.lookSensitivity = 0.5f;
    s.invertLook = false;
    s.vibration = true;
    s.Save();
    frame();
    EXPECT_FLOAT_EQ(input.mouseSensitivity, 1.0f);
    EXPECT_FALSE(input.invertY);
    EXPECT_FLOAT_EQ(vibration.Power, 0.7f);
}

TEST_F(Settings, StoredValuesOutOfRangeFallBackToTheDefaults) {
    engine::PreferenceStore& store = engine::preferences();
    store.setFloat(kMusicVolumeKey, 7.0f);
    store.setFloat(kLookSensitivityKey, -1.0f);
    store.setInt(kGraphicsQualityKey, 9);
    store.setInt(kVibrationKey, 3);
    const PlayerSettings s = PlayerSettings::Load();
    EXPECT_FLOAT_EQ(s.musicVolume, 1.0f);  // clamped into 0..1
    EXPECT_FLOAT_EQ(s.lookSensitivity, PlayerSettings::kMinSensitivity);
    EXPECT_EQ(s.graphicsQuality, 2);
    EXPECT_TRUE(s.vibration);
}

}  // namespace
}  // namespace game::frontend::testing
