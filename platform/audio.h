// Audio: clips, sources on scene objects, the listener on the main camera and the global
// pause. Sources are components, added in scene data ({"type": "AudioSource", "clip":
// "sounds/ui_click.wav"}) or at run time with obj.add<AudioSource>().
//
// The audio server updates every source and the listener once a frame, after the late
// frame steps. Field changes (volume, pitch, distances ...) take effect there; play,
// stop, pause and one-shots act at once.
//
// Headless runs mix on OpenAL's null backend (ALSOFT_DRIVERS=null). Tests mix into
// memory with useLoopbackAudio() and renderAudio(), so they hear exactly what a player
// would, sample by sample, without a sound card.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data.h"
#include "platform/scene.h"
#include "platform/value.h"

namespace engine {

// ---- Clips -------------------------------------------------------------------------
// Decoded sample data, shared and immutable; cheap to copy. Loaded from WAV (PCM 8, 16,
// 24 or 32 bit, or 32-bit float) or Ogg Vorbis, mono or stereo.
class AudioClip {
public:
    AudioClip() = default;
    bool valid() const { return data_ != nullptr; }
    explicit operator bool() const { return valid(); }
    bool operator==(const AudioClip& o) const { return data_ == o.data_; }

    const std::string& name() const;                // content path, or the name it was made with
    float length() const;                           // seconds
    int channels() const;                           // 1 or 2
    int sampleRate() const;                         // frames per second
    int frames() const;                             // samples per channel
    std::span<const std::int16_t> samples() const;  // interleaved

    struct Data;
    const Data* data() const { return data_.get(); }
    explicit AudioClip(std::shared_ptr<const Data> d) : data_(std::move(d)) {}

private:
    std::shared_ptr<const Data> data_;
};

// Loads a clip by content path (see platform/scenes.h) or file path; clips are cached by
// path. On failure the clip is empty and `error` says "file: fault".
AudioClip loadAudioClip(std::string_view path, std::string* error = nullptr);
// Decodes a WAV or Ogg file held in memory; `name` stands for the file in errors.
AudioClip decodeAudioClip(std::span<const std::uint8_t> bytes, std::string_view name,
                          std::string* error = nullptr);
// A clip from samples made in code (interleaved, `channels` 1 or 2).
AudioClip makeAudioClip(std::string name, std::vector<std::int16_t> samples, int channels,
                        int sampleRate);

// ---- Sources -----------------------------------------------------------------------
// Mixer groups: each source belongs to one, and the group's volume scales it, so the
// player's music and effects volumes apply to every source of the kind at once.
enum class AudioGroup : std::uint8_t {
    Effects,  // everything that is not music: shots, steps, voices, clicks
    Music,
};

enum class RollOff {
    Logarithmic,  // gain = minDistance / distance: natural, never quite silent
    Linear,       // from full at minDistance to silent at maxDistance
};

// Plays clips from its object's position. Spatial blend 0 plays flat (no panning, no
// distance); 1 is fully positional; values between mix the two.
class AudioSource : public Component {
public:
    AudioClip clip;                      // what play() plays
    float volume = 1.0f;                 // 0..1
    float pitch = 1.0f;                  // playback rate; 0 stalls the source
    bool loop = false;                   // play() repeats the clip until stopped
    bool playOnActivate = false;         // play() when the source becomes active
    bool mute = false;                   // keeps playing, silently
    float spatialBlend = 0.0f;           // 0 flat .. 1 positional
    float dopplerLevel = 1.0f;           // 0 turns the Doppler shift off
    bool bypassEffects = false;          // kept for scene data; no effects chain yet
    bool bypassListenerEffects = false;  // kept for scene data; no listener effects yet
    bool bypassReverbZones = false;      // kept for scene data; no reverb zones yet
    float minDistance = 1.0f;            // full volume within this distance
    float maxDistance = 500.0f;          // linear roll-off silent here; log roll-off stops
    RollOff rollOff = RollOff::Logarithmic;
    AudioGroup group = AudioGroup::Effects;  // whose mixer volume applies

    void play();   // restart `clip` from its start
    void stop();   // the clip and every one-shot
    void pause();  // the clip; play() or resume() goes on
    void resume();
    // Plays a clip once on top of whatever this source plays, with its settings.
    void playOneShot(const AudioClip& c, float volumeScale = 1.0f);
    bool isPlaying() const;          // the clip (not the one-shots) is playing
    bool isPlayingAnything() const;  // the clip or any one-shot
    float playbackTime() const;      // seconds into the clip

    // Distance attenuation of this source's settings, before the spatial blend.
    float distanceGain(float distance) const;

    ~AudioSource() override;

    struct Voice;  // the server's state for this source

protected:
    void onActivate() override;
    void onDeactivate() override;
    void onDestroy() override;

private:
    friend class AudioServer;
    Voice* voice_ = nullptr;
};

// ---- Listener and global pause -------------------------------------------------------
// The listener follows the main camera (world.mainCameraObject()); without one it
// stays where it was last.
void setAudioPaused(bool paused);  // pauses every source; new plays wait for resume
bool audioPaused();
void setAudioVolume(float volume);  // master gain, 0..1
float audioVolume();
void setAudioGroupVolume(AudioGroup group, float volume);  // 0..1, from the next audio step
float audioGroupVolume(AudioGroup group);
bool audioAvailable();  // false when no device could be opened (logged once)
// Opens the device on a thread of its own while the first scene loads (the executable's
// start); the first audio call waits for it. Call from the main thread, once.
void openAudioInBackground();

// ---- Testing -------------------------------------------------------------------------
// Replaces the output device by one that mixes into memory at `sampleRate`, stereo.
// Call before the first sound plays (sources already playing are stopped).
bool useLoopbackAudio(int sampleRate = 44100);
// Mixes the next `frames` frames into `out` (interleaved stereo, 2 * frames floats).
// Returns false when the loopback device is not in use.
bool renderAudio(std::span<float> out, int frames);
// Closes the device; the next sound opens the default one again.
void closeAudio();

// ---- Scene data ----------------------------------------------------------------------
// Clips in scene data are content paths: "clip": "sounds/shot_rifle.wav".
template <class T, class>
struct FieldTraits;
template <>
struct FieldTraits<AudioClip, void> {
    static constexpr const char* name() { return "audio clip"; }
    static void read(AudioClip& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const AudioClip& c);
    static bool fromValue(AudioClip& out, const Value& v);
    static void copy(AudioClip& dst, const AudioClip& src, CloneContext&) { dst = src; }
};

}  // namespace engine
