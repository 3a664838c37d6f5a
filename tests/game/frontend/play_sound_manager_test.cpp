/*
 * Tests the sound manager in a bare world, without the menu scene. A helper builds each manager,
 * and the tests then look at the shared instance, the two audio sources or the log. The instance
 * is static and so shared between tests, which is why each test destroys its surviving manager
 * before it ends.
 */
#include "game/frontend/play_sound_manager.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/scenes.h"

namespace game::frontend {
namespace {

engine::AudioClip clip(std::string name) {
    // 4410 samples at 44100 a second last 0.1 s, so a clip is still playing after one 0.02 s step.
    return engine::makeAudioClip(std::move(name), std::vector<std::int16_t>(4410, 800), 1, 44100);
}

PlaySoundManager& manager(engine::World& world, const char* name, int clips) {
    engine::SceneObject& o = world.createObject(name);
    // Kept inactive until the sources and clips are in place, so the manager does not start up
    // half wired.
    o.setActive(false);
    auto& m = o.add<PlaySoundManager>();
    m.soundsAudioSourc = &o.add<engine::AudioSource>();
    m.bgAudioSource = &o.add<engine::AudioSource>();
    for (int i = 0; i < clips; ++i) m.audioClips.push_back(clip("clip " + std::to_string(i)));
    o.setActive(true);
    return m;
}

TEST(PlaySoundManager, TheFirstManagerServesTheRunAndALaterOneLeavesItAlone) {
    engine::World world;
    PlaySoundManager& first = manager(world, "Sounds", 6);
    PlaySoundManager& second = manager(world, "Sounds Again", 6);
    EXPECT_EQ(PlaySoundManager::instance.get(), &first);
    // Loading an empty scene clears whatever is not marked to be kept.
    ASSERT_TRUE(engine::loadSceneText(world, R"({"format": 1, "objects": []})", "next.json"));
    EXPECT_EQ(PlaySoundManager::instance.get(), &first);  // kept across the load
    EXPECT_EQ(world.find("Sounds Again"), nullptr);       // the copy was not kept
    (void)second;
    world.destroyNow(first.object());
    EXPECT_EQ(PlaySoundManager::instance.get(), nullptr);  // destroyed counts as empty
    PlaySoundManager& third = manager(world, "Menu Sounds", 6);
    EXPECT_EQ(PlaySoundManager::instance.get(), &third);
    world.destroyNow(third.object());
}

TEST(PlaySoundManager, MusicIsAssignedLoopingAndStartsAfterTheFrame) {
    engine::World world;
    PlaySoundManager& m = manager(world, "Sounds", 6);
    m.PlayListMusic(3);
    EXPECT_EQ(m.bgAudioSource->clip.name(), "clip 3");
    EXPECT_TRUE(m.bgAudioSource->loop);
    world.step(0.02f);
    EXPECT_TRUE(m.bgAudioSource->isPlaying());
    m.PlayListClip(2);
    EXPECT_TRUE(m.soundsAudioSourc->isPlayingAnything());
    EXPECT_FALSE(m.soundsAudioSourc->isPlaying());  // a one-shot, not the source's clip
    world.destroyNow(m.object());
}

TEST(PlaySoundManager, AShortSoundListIsReportedOnceAndPlaysNothing) {
    engine::World world;
    engine::LogCapture log;
    // Three clips leave 0 to 2 as valid indices, so both calls below miss the list, yet only one
    // error may be logged.
    PlaySoundManager& m = manager(world, "Sounds", 3);
    m.PlayListClip(5);
    m.PlayListMusic(3);
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
    EXPECT_FALSE(m.soundsAudioSourc->isPlayingAnything());
    EXPECT_FALSE(m.bgAudioSource->clip);
    world.destroyNow(m.object());
}

}  // namespace
}  // namespace game::frontend
