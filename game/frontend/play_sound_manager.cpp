#include "game/frontend/play_sound_manager.h"

#include <string>

#include "platform/log.h"
#include "platform/reflection.h"

namespace game::frontend {

engine::Ref<PlaySoundManager> PlaySoundManager::instance;

void PlaySoundManager::onCreate() {
    // A later copy (a reloaded menu) stays beside the first and leaves the slot alone.
    if (instance) return;
    instance = this;
    object().world().keepAcrossLoads(object());
}

// The music source plays whatever clip it was last given, so a level's first frame only
// has to hand over its music.
void PlaySoundManager::onLateFrame() {
    engine::AudioSource* music = bgAudioSource.get();
    if (music && music->clip && !music->isPlaying() && music->isRunning() && music->enabled())
        music->play();
}

void PlaySoundManager::PlayBgMusic(const engine::AudioClip& audioClip) {
    engine::AudioSource* music = bgAudioSource.get();
    if (!music) return;
    if (!(music->clip == audioClip) && music->isPlaying()) music->stop();
    music->clip = audioClip;
    music->loop = true;
    music->group = engine::AudioGroup::Music;  // the player's music volume applies
}

void PlaySoundManager::PlayShortSounds(const engine::AudioClip& audioClip) {
    if (engine::AudioSource* s = soundsAudioSourc.get()) s->playOneShot(audioClip);
}

const engine::AudioClip* PlaySoundManager::listClip(int index) {
    if (index >= 0 && index < static_cast<int>(audioClips.size())) return &audioClips[index];
    if (!reportedList_)
        engine::logError("PlaySoundManager on \"" + object().name() + "\": the sound list has " +
                         std::to_string(audioClips.size()) + " clips, none at index " +
                         std::to_string(index));
    reportedList_ = true;
    return nullptr;
}

void PlaySoundManager::PlayListClip(int index) {
    if (const engine::AudioClip* clip = listClip(index)) PlayShortSounds(*clip);
}

void PlaySoundManager::PlayListMusic(int index) {
    if (const engine::AudioClip* clip = listClip(index)) PlayBgMusic(*clip);
}

ENGINE_COMPONENT(PlaySoundManager, (engine::Component),
                 (soundsAudioSourc, bgAudioSource, audioClips, PlayBgMusic, PlayShortSounds,
                  PlayListClip, PlayListMusic))

}  // namespace game::frontend
