// The game's two audio sources, music and short sounds, and the sound list that the
// rest of the game addresses by index. The first one made serves the whole run.
#pragma once

#include <vector>

#include "platform/audio.h"
#include "platform/scene.h"

namespace game::frontend {

class PlaySoundManager : public engine::Component {
public:
    static engine::Ref<PlaySoundManager> instance;  // the first manager; empty once destroyed

    engine::Ref<engine::AudioSource> soundsAudioSourc;  // short sounds, one-shots on top
    engine::Ref<engine::AudioSource> bgAudioSource;     // music, looping
    std::vector<engine::AudioClip> audioClips;          // the sound list

    void PlayBgMusic(const engine::AudioClip& audioClip);      // assigns and loops
    void PlayShortSounds(const engine::AudioClip& audioClip);  // once, on top

    // Sound list clip `index` once on the short-sound source. A list too short or a
    // missing source is reported once per manager and plays nothing.
    void PlayListClip(int index);
    // The same for the music source: sound list clip `index`, looping.
    void PlayListMusic(int index);

protected:
    void onCreate() override;
    void onLateFrame() override;

private:
    const engine::AudioClip* listClip(int index);
    bool reportedList_ = false;
};

}  // namespace game::frontend
