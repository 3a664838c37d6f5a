// The player's own settings: music and effects volume, look sensitivity, invert look,
// graphics quality and vibration. They live in the preferences store beside the
// progress, under keys of their own ("Settings..."), and apply to the engine at once.
#pragma once

#include "platform/render.h"

namespace game::frontend {

struct PlayerSettings {
    float musicVolume = 0.8f;      // 0..1, the music group of the mixer
    float effectsVolume = 1.0f;    // 0..1, every other sound
    float lookSensitivity = 1.0f;  // times the look speeds the level sets, 0.2..3
    bool invertLook = false;       // up looks down
    int graphicsQuality = 2;       // 0 low, 1 medium, 2 high
    bool vibration = true;         // the phone's vibration

    static constexpr float kMinSensitivity = 0.2f, kMaxSensitivity = 3.0f;

    // The stored settings; a key that is absent or out of range gives the default.
    static PlayerSettings Load();
    // Stores every value and counts a new revision, so the scene's appliers follow.
    void Save() const;
    static int Revision();  // changes with every Save of this run
};

// Store keys: none of them is, or starts like, a progress key.
inline constexpr const char* kMusicVolumeKey = "SettingsMusicVolume";
inline constexpr const char* kEffectsVolumeKey = "SettingsEffectsVolume";
inline constexpr const char* kLookSensitivityKey = "SettingsLookSensitivity";
inline constexpr const char* kInvertLookKey = "SettingsInvertLook";
inline constexpr const char* kGraphicsQualityKey = "SettingsGraphicsQuality";
inline constexpr const char* kVibrationKey = "SettingsVibration";

// What a graphics level asks of the renderer: low drops shadows and draws the scene at
// 60 % resolution, medium keeps shadows at 80 %, high is full resolution.
engine::RenderQuality renderQualityFor(int graphicsQuality);
const char* graphicsQualityName(int graphicsQuality);  // "Low", "Medium", "High"

// The settings that reach engine-wide switches: the mixer and the renderer.
void applyEngineSettings(const PlayerSettings& settings);

}  // namespace game::frontend
