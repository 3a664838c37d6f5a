/*
 * Plays positioned sounds through a fixed ring of child audio sources, so playing one creates no
 * object. The static accessor hands out a shared player and makes one if the world has none.
 * Creation builds the voices, the first frame warms them up, and each play request then searches
 * the ring from next_ for a voice to set up and start.
 */
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace fpskit {

namespace {
engine::Ref<KitClipPlayer> current;
}

KitClipPlayer* KitClipPlayer::instance() {
    // A cached player that has stopped running is passed over, and the search below may replace
    // it.
    if (KitClipPlayer* p = current.get(); p && p->isRunning()) return p;
    if (!engine::hasWorld()) return nullptr;
    if (KitClipPlayer* p = engine::findComponent<KitClipPlayer>()) return current = p, p;
    return &engine::world().createObject("Clip Player").add<KitClipPlayer>();
}

void KitClipPlayer::onCreate() {
    current = this;
    if (voices < 1) {
        engine::logError("KitClipPlayer on \"" + object().name() + "\": voices must be at least 1");
        voices = 1;
    }
    sources_.clear();
    for (int i = 0; i < voices; ++i) {
        engine::SceneObject& o = object().world().createObject("Voice", &transform());
        sources_.push_back(&o.add<engine::AudioSource>());
    }
}

void KitClipPlayer::onFirstFrame() {
    // Each source sets up its voice on its first play; doing that now keeps later
    // sounds from allocating mid-game.
    static const engine::AudioClip silence = engine::makeAudioClip("silence", {0, 0}, 1, 44100);
    for (auto& r : sources_)
        if (engine::AudioSource* s = r.get()) {
            s->clip = silence;
            // The volume stays at zero after the warm-up; PlayClipAt sets it again for each sound.
            s->volume = 0;
            s->play();
            s->stop();
        }
}

void KitClipPlayer::PlayClipAt(const engine::AudioClip& clip, engine::Vector3 position,
                               float volume, float spatialBlend, float pitch, float minDistance,
                               float maxDistance) {
    if (!clip || sources_.empty()) return;
    // The oldest voice takes the new sound when all are busy.
    for (std::size_t tries = 0; tries < sources_.size(); ++tries) {
        engine::AudioSource* s = sources_[next_].get();
        // The index moves on before any check, so a freed voice is stepped over and the next call
        // starts past the voice used here.
        next_ = (next_ + 1) % static_cast<int>(sources_.size());
        if (!s) continue;
        if (s->isPlaying() && tries + 1 < sources_.size()) continue;
        s->transform().setPosition(position);
        // Voices are reused, so every setting is written each time; one left out would carry over
        // from the previous sound.
        s->clip = clip;
        s->volume = engine::clamp01(volume);
        s->spatialBlend = engine::clamp01(spatialBlend);
        s->pitch = pitch;
        s->minDistance = minDistance;
        s->maxDistance = maxDistance;
        s->rollOff = engine::RollOff::Linear;
        s->play();
        return;
    }
}

ENGINE_COMPONENT(KitClipPlayer, (engine::Component), (voices, PlayClipAt))

}  // namespace fpskit
