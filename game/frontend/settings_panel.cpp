/*
 * Holds a working copy of the settings and ties it to the panel's controls. A control changes one
 * field of the copy, then Commit saves the whole copy, applies the engine-wide part and redraws
 * the panel from it. The setters bring their input into range before that, because saving does not
 * check it. Look speeds and vibration reach the scene separately, through the revision that saving
 * raises.
 */
#include "game/frontend/settings_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "game/frontend/play_sound_manager.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::frontend {

namespace {

constexpr int kClick = 2;  // sound list: button click

void setText(const engine::Ref<engine::Text>& label, const std::string& text) {
    if (engine::Text* t = label.get()) t->text = text;
}

// Rounds to the nearest whole percent, so 0.796 shows as 80% where a plain cast would cut it to
// 79%.
std::string percent(float v) {
    return std::to_string(static_cast<int>(std::lround(v * 100))) + "%";
}

void click() {
    if (PlaySoundManager* sound = PlaySoundManager::instance.get()) sound->PlayListClip(kClick);
}

}  // namespace

void SettingsPanel::onActivate() {
    // Loaded afresh at each showing, since Commit writes all the fields: a stale copy would
    // overwrite values saved elsewhere while the panel was hidden.
    settings_ = PlayerSettings::Load();
    Refresh();
}

void SettingsPanel::SetMusicVolume(float volume) {
    // Clamp lets NaN through, and Commit would then store it, so a value that is not finite leaves
    // the settings untouched.
    if (!std::isfinite(volume)) return;
    settings_.musicVolume = std::clamp(volume, 0.0f, 1.0f);
    Commit();
}

void SettingsPanel::SetEffectsVolume(float volume) {
    if (!std::isfinite(volume)) return;
    settings_.effectsVolume = std::clamp(volume, 0.0f, 1.0f);
    Commit();
}

void SettingsPanel::SetLookSensitivity(float sensitivity) {
    if (!std::isfinite(sensitivity)) return;
    settings_.lookSensitivity =
        std::clamp(sensitivity, PlayerSettings::kMinSensitivity, PlayerSettings::kMaxSensitivity);
    Commit();
}

void SettingsPanel::ToggleInvertLook() {
    settings_.invertLook = !settings_.invertLook;
    Commit();
    click();
}

void SettingsPanel::ToggleVibration() {
    settings_.vibration = !settings_.vibration;
    Commit();
    click();
}

void SettingsPanel::SetGraphicsQuality(int level) {
    // The level is also compared with the indices of the quality marks, so it has to stay within 0
    // to 2 for one of them to light up.
    settings_.graphicsQuality = std::clamp(level, 0, 2);
    Commit();
    click();
}

void SettingsPanel::ResetSettings() {
    // The defaults are written out like any other change; the stored keys are not removed.
    settings_ = PlayerSettings{};
    Commit();
    click();
}

void SettingsPanel::Commit() {
    // Saving raises the revision, which SettingsApplier notices in its own frame update. The
    // direct call below covers only the mixer and the renderer, without waiting for that.
    settings_.Save();
    applyEngineSettings(settings_);
    Refresh();
}

void SettingsPanel::Refresh() {
    // Silently: a slider set from the store must not store itself again.
    if (engine::Slider* s = musicSlider.get()) s->setValueSilently(settings_.musicVolume);
    if (engine::Slider* s = effectsSlider.get()) s->setValueSilently(settings_.effectsVolume);
    if (engine::Slider* s = sensitivitySlider.get()) s->setValueSilently(settings_.lookSensitivity);
    setText(musicValue, percent(settings_.musicVolume));
    setText(effectsValue, percent(settings_.effectsVolume));
    char factor[16];
    // The sensitivity is at most 3 here, so the text is as short as "3.0x" and fits the buffer
    // with room to spare.
    std::snprintf(factor, sizeof factor, "%.1fx", settings_.lookSensitivity);
    setText(sensitivityValue, factor);
    setText(invertLookValue, settings_.invertLook ? "On" : "Off");
    setText(vibrationValue, settings_.vibration ? "On" : "Off");
    setText(graphicsValue, graphicsQualityName(settings_.graphicsQuality));
    // Marks pair with levels by position. An empty slot is skipped, and a mark beyond the last
    // level is always switched off.
    for (std::size_t i = 0; i < qualityMarks.size(); ++i)
        if (engine::SceneObject* mark = qualityMarks[i].get())
            mark->setActive(static_cast<int>(i) == settings_.graphicsQuality);
}

ENGINE_COMPONENT(SettingsPanel, (engine::Component),
                 (musicSlider, effectsSlider, sensitivitySlider, musicValue, effectsValue,
                  sensitivityValue, invertLookValue, vibrationValue, graphicsValue, qualityMarks,
                  SetMusicVolume, SetEffectsVolume, SetLookSensitivity, ToggleInvertLook,
                  ToggleVibration, SetGraphicsQuality, ResetSettings))

}  // namespace game::frontend
