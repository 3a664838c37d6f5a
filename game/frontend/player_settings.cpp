/*
 * Loads and stores the player's settings in the engine's preference store and hands the
 * engine-wide ones to the mixer and the renderer. Load checks each stored value on the way in,
 * while Save writes the fields as they stand, so callers bring them into range first. Save also
 * raises a counter held in memory, and code that remembers the last number it saw can tell from it
 * when to load again. Saving applies nothing by itself: applyEngineSettings is a separate call.
 */
#include "game/frontend/player_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/audio.h"
#include "platform/prefs.h"

namespace game::frontend {

namespace {

// Starts at 0 in each run and is not stored. SettingsApplier starts from -1, so it counts as out
// of date even before the first Save.
int gRevision = 0;

float readFloat(const char* key, float fallback, float lo, float hi) {
    const float v = engine::preferences().getFloat(key, fallback);
    // A finite value outside the range moves to the nearer end, so a stored volume of 1.7 loads as
    // 1. NaN would pass through clamp unchanged, hence the test before it.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

int readInt(const char* key, int fallback, int lo, int hi) {
    const int v = engine::preferences().getInt(key, fallback);
    // Unlike the floats, a number out of range is dropped for the default: a stored graphics level
    // of 7 loads as 2 because that is the default, not because it is the nearest.
    return v < lo || v > hi ? fallback : v;
}

}  // namespace

PlayerSettings PlayerSettings::Load() {
    const PlayerSettings d;
    PlayerSettings s;
    s.musicVolume = readFloat(kMusicVolumeKey, d.musicVolume, 0, 1);
    s.effectsVolume = readFloat(kEffectsVolumeKey, d.effectsVolume, 0, 1);
    s.lookSensitivity =
        readFloat(kLookSensitivityKey, d.lookSensitivity, kMinSensitivity, kMaxSensitivity);
    s.invertLook = readInt(kInvertLookKey, d.invertLook ? 1 : 0, 0, 1) == 1;
    s.graphicsQuality = readInt(kGraphicsQualityKey, d.graphicsQuality, 0, 2);
    s.vibration = readInt(kVibrationKey, d.vibration ? 1 : 0, 0, 1) == 1;
    return s;
}

void PlayerSettings::Save() const {
    engine::PreferenceStore& store = engine::preferences();
    store.setFloat(kMusicVolumeKey, musicVolume);
    store.setFloat(kEffectsVolumeKey, effectsVolume);
    store.setFloat(kLookSensitivityKey, lookSensitivity);
    store.setInt(kInvertLookKey, invertLook ? 1 : 0);
    store.setInt(kGraphicsQualityKey, graphicsQuality);
    store.setInt(kVibrationKey, vibration ? 1 : 0);
    ++gRevision;
}

int PlayerSettings::Revision() {
    return gRevision;
}

engine::RenderQuality renderQualityFor(int graphicsQuality) {
    engine::RenderQuality q;
    switch (std::clamp(graphicsQuality, 0, 2)) {
        case 0:
            q.shadows = false;
            q.resolutionScale = 0.6f;
            break;
        case 1:
            q.shadows = true;
            q.resolutionScale = 0.8f;
            break;
        default:
            q.shadows = true;
            q.resolutionScale = 1.0f;
            break;
    }
    return q;
}

const char* graphicsQualityName(int graphicsQuality) {
    static const char* const names[] = {"Low", "Medium", "High"};
    return names[std::clamp(graphicsQuality, 0, 2)];
}

void applyEngineSettings(const PlayerSettings& s) {
    engine::setAudioGroupVolume(engine::AudioGroup::Music, s.musicVolume);
    engine::setAudioGroupVolume(engine::AudioGroup::Effects, s.effectsVolume);
    engine::setRenderQuality(renderQualityFor(s.graphicsQuality));
}

}  // namespace game::frontend
