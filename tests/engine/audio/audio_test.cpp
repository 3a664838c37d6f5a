// Audio heard through the loopback device: what plays, how long, how loud, and when not.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;

namespace {

constexpr int kRate = 44100;

AudioClip tone(float seconds, float frequency = 440.0f, float amplitude = 0.5f) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(amplitude * 32767.0f *
                                         std::sin(2.0f * kPi * frequency * float(i) / kRate));
    return makeAudioClip("tone", std::move(s), 1, kRate);
}

struct Heard {
    int firstFrame = -1, lastFrame = -1;
    double rms = 0;
    float seconds() const { return firstFrame < 0 ? 0 : float(lastFrame - firstFrame + 1) / kRate; }
};

Heard listen(float seconds) {
    int frames = static_cast<int>(seconds * kRate);
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    EXPECT_TRUE(renderAudio(out, frames));
    Heard h;
    double sum = 0;
    for (int f = 0; f < frames; ++f) {
        float l = out[2 * f], r = out[2 * f + 1];
        sum += l * l + r * r;
        if (std::fabs(l) > 1e-3f || std::fabs(r) > 1e-3f) {
            if (h.firstFrame < 0) h.firstFrame = f;
            h.lastFrame = f;
        }
    }
    h.rms = std::sqrt(sum / (2.0 * frames));
    return h;
}

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(useLoopbackAudio(kRate));
        camera.setTag("MainCamera");
        world.step(1.0f / 60);  // the listener takes the camera's pose
    }
    void TearDown() override {
        setAudioPaused(false);
        closeAudio();
    }
    World world;
    SceneObject& camera = world.createObject("Camera");
};

TEST_F(AudioTest, OneShotIsHeardForTheClipLengthAndNotUnderThePause) {
    AudioSource& source = world.createObject("Speaker").add<AudioSource>();
    AudioClip clip = tone(0.25f);
    EXPECT_NEAR(clip.length(), 0.25f, 1e-4f);

    source.playOneShot(clip);
    EXPECT_TRUE(source.isPlayingAnything());
    EXPECT_FALSE(source.isPlaying());  // one-shots are not the source's own clip
    Heard h = listen(0.5f);
    EXPECT_NEAR(h.seconds(), 0.25f, 0.01f);
    EXPECT_LT(h.firstFrame, kRate / 100);  // starts at once
    world.step(1.0f / 60);
    EXPECT_FALSE(source.isPlayingAnything());

    setAudioPaused(true);
    source.playOneShot(clip);
    EXPECT_EQ(listen(0.5f).firstFrame, -1);  // silent while paused
    setAudioPaused(false);
    EXPECT_NEAR(listen(0.5f).seconds(), 0.25f, 0.01f);  // the held shot plays on resume
}

// A headless run may go many times faster than its sounds play: with every voice of the
// device taken, a new one-shot takes over the oldest one instead of being dropped.
TEST_F(AudioTest, WithEveryVoiceTakenANewShotTakesOverTheOldestOne) {
    LogCapture log;
    AudioSource& first = world.createObject("First").add<AudioSource>();
    first.playOneShot(tone(5.0f));
    // A clip of its own for each: no clip reaches its own limit before the device does.
    std::vector<AudioSource*> sources;
    std::vector<AudioClip> clips;
    for (int i = 0; i < 40; ++i) {
        sources.push_back(&world.createObject("Speaker").add<AudioSource>());
        clips.push_back(tone(5.0f, 300.0f + 10.0f * static_cast<float>(i)));
    }
    for (int k = 0; k < 16; ++k)  // 640 shots, more than the device has voices
        for (int i = 0; i < 40; ++i) sources[i]->playOneShot(clips[i]);
    EXPECT_FALSE(first.isPlayingAnything()) << "the oldest shot made way";
    AudioSource& late = world.createObject("Late").add<AudioSource>();
    late.playOneShot(tone(5.0f));
    EXPECT_TRUE(late.isPlayingAnything());
    EXPECT_TRUE(sources.back()->isPlayingAnything());
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

// One clip sounds at most ten times at once: a louder shot takes the place of the
// quietest (the oldest of equals), a quieter one is not started, and a shot that ends
// gives its place back.
TEST_F(AudioTest, AClipSoundsAtMostTenTimesAtOnceByItsLoudestShots) {
    auto speaker = [&](float volume) -> AudioSource& {
        AudioSource& s = world.createObject("Speaker").add<AudioSource>();
        s.volume = volume;
        return s;
    };
    AudioClip clip = tone(5.0f);
    std::vector<AudioSource*> middling;
    for (int i = 0; i < 10; ++i) {
        middling.push_back(&speaker(0.5f));
        middling.back()->playOneShot(clip);
        EXPECT_TRUE(middling.back()->isPlayingAnything()) << i;
    }
    AudioSource& quiet = speaker(0.2f);
    quiet.playOneShot(clip);
    EXPECT_FALSE(quiet.isPlayingAnything()) << "quieter than all ten";
    AudioSource& loud = speaker(0.9f);
    loud.playOneShot(clip);
    EXPECT_TRUE(loud.isPlayingAnything());
    EXPECT_FALSE(middling[0]->isPlayingAnything()) << "the oldest of the quietest made way";
    for (int i = 1; i < 10; ++i) EXPECT_TRUE(middling[i]->isPlayingAnything()) << i;
    quiet.playOneShot(tone(5.0f, 660));
    EXPECT_TRUE(quiet.isPlayingAnything()) << "another clip has places of its own";

    AudioClip blip = tone(0.05f, 880);
    for (AudioSource* s : middling) s->playOneShot(blip);
    listen(0.2f);
    world.step(1.0f / 60);  // the ended shots are let go
    AudioSource& after = speaker(0.1f);
    after.playOneShot(blip);
    EXPECT_TRUE(after.isPlayingAnything()) << "the ended shots gave their places back";
}

TEST_F(AudioTest, DestroyedSourcesFallSilentAndLeaveTheOthersPlaying) {
    AudioClip clip = tone(1.0f);
    SceneObject& gone = world.createObject("Gone");
    gone.add<AudioSource>().playOneShot(clip);
    SceneObject& held = world.createObject("Held");
    held.add<AudioSource>().playOneShot(clip);
    AudioSource& stays = world.createObject("Stays").add<AudioSource>();
    world.step(1.0f / 60);
    world.destroy(gone);  // while its shot plays
    setAudioPaused(true);
    world.destroy(held);  // while its shot is held by the pause
    world.step(1.0f / 60);
    setAudioPaused(false);
    world.step(1.0f / 60);
    EXPECT_EQ(listen(0.5f).firstFrame, -1);

    stays.playOneShot(clip);
    EXPECT_GT(listen(0.1f).rms, 0.1);
    {
        // A whole world going away with its sources playing.
        World other;
        AudioSource& s = other.createObject("Radio").add<AudioSource>();
        s.clip = clip;
        s.loop = true;
        s.play();
        s.playOneShot(clip);
        other.step(1.0f / 60);
    }
    world.step(1.0f / 60);
    EXPECT_TRUE(stays.isPlayingAnything());
}

TEST_F(AudioTest, PauseHoldsAPlayingSourceAndResumeGoesOn) {
    AudioSource& source = world.createObject("Speaker").add<AudioSource>();
    source.clip = tone(0.3f);
    source.play();
    listen(0.1f);
    setAudioPaused(true);
    EXPECT_TRUE(source.isPlaying());  // held, not stopped
    EXPECT_EQ(listen(0.2f).firstFrame, -1);
    setAudioPaused(false);
    EXPECT_NEAR(listen(0.5f).seconds(), 0.2f, 0.015f);  // the rest of the clip

    source.play();
    source.pause();
    EXPECT_FALSE(source.isPlaying());
    EXPECT_EQ(listen(0.1f).firstFrame, -1);
    source.resume();
    EXPECT_TRUE(source.isPlaying());
    source.stop();
    EXPECT_FALSE(source.isPlaying());
}

TEST_F(AudioTest, PitchSetsThePlaybackRateAndZeroStallsSilently) {
    AudioSource& source = world.createObject("Speaker").add<AudioSource>();
    source.clip = tone(0.4f);
    source.pitch = 2;
    source.play();
    EXPECT_NEAR(listen(0.5f).seconds(), 0.2f, 0.01f);
    source.pitch = 0;
    source.play();
    EXPECT_EQ(listen(0.2f).firstFrame, -1);
    EXPECT_TRUE(source.isPlaying());  // held where it is, not stopped
    source.pitch = 1;
    world.step(1.0f / 60);
    EXPECT_NEAR(listen(0.6f).seconds(), 0.4f, 0.01f);
}

TEST_F(AudioTest, LoopingSourceKeepsPlayingAndOneShotsLayerOnTop) {
    AudioSource& source = world.createObject("Speaker").add<AudioSource>();
    source.clip = tone(0.1f, 440, 0.2f);
    source.loop = true;
    source.play();
    Heard alone = listen(0.5f);
    EXPECT_NEAR(alone.seconds(), 0.5f, 0.01f);
    source.playOneShot(tone(0.5f, 660, 0.2f));
    Heard both = listen(0.4f);
    EXPECT_GT(both.rms, alone.rms * 1.2);
    EXPECT_TRUE(source.isPlaying());
}

TEST_F(AudioTest, DistanceLowersTheGainOfAPositionalSource) {
    SceneObject& obj = world.createObject("Speaker");
    AudioSource& source = obj.add<AudioSource>();
    source.clip = tone(0.2f);
    source.spatialBlend = 1;
    source.minDistance = 1;
    source.maxDistance = 50;

    auto loudnessAt = [&](float distance) {
        obj.transform().setPosition({0, 0, distance});
        world.step(1.0f / 60);
        source.play();
        double rms = listen(0.2f).rms;
        source.stop();
        return rms;
    };
    double near = loudnessAt(2), far = loudnessAt(20);
    EXPECT_NEAR(far / near, 0.1, 0.01);  // logarithmic: minDistance / distance

    source.rollOff = RollOff::Linear;
    double linearFar = loudnessAt(40);
    EXPECT_NEAR(linearFar / loudnessAt(1), 10.0 / 49.0, 0.01);

    source.spatialBlend = 0;  // flat: distance does not matter
    EXPECT_NEAR(loudnessAt(40) / loudnessAt(1), 1.0, 0.01);
}

// Out of earshot a source is silent, wherever it moves; back in earshot it is heard
// from where it is now.
TEST_F(AudioTest, ASourceComingBackIntoEarshotIsHeardFromWhereItIsNow) {
    SceneObject& obj = world.createObject("Speaker");
    AudioSource& source = obj.add<AudioSource>();
    source.clip = tone(2.0f);
    source.spatialBlend = 1;
    source.rollOff = RollOff::Linear;
    source.maxDistance = 10;
    source.dopplerLevel = 0;                 // it jumps from place to place
    obj.transform().setPosition({6, 0, 0});  // on the right, in earshot
    world.step(1.0f / 60);
    source.play();
    listen(0.05f);
    for (float x : {30.0f, 20.0f, -20.0f}) {  // out of earshot, then round to the left
        obj.transform().setPosition({x, 0, 0});
        world.step(1.0f / 60);
        listen(0.02f);  // a change of gain fades over a few milliseconds
        EXPECT_LT(listen(0.05f).rms, 1e-4) << x;
    }
    obj.transform().setPosition({-6, 0, 0});
    world.step(1.0f / 60);
    listen(0.02f);  // the change of gain fades in
    std::vector<float> out(2 * 2205);
    ASSERT_TRUE(renderAudio(out, 2205));
    double left = 0, right = 0;
    for (std::size_t f = 0; f < 2205; ++f)
        left += out[2 * f] * out[2 * f], right += out[2 * f + 1] * out[2 * f + 1];
    EXPECT_GT(left, 4 * right) << "heard from the left, where it is";
}

TEST_F(AudioTest, GroupVolumesScaleOnlyTheirOwnSources) {
    SceneObject& obj = world.createObject("Speakers");
    AudioSource& music = obj.add<AudioSource>();
    music.clip = tone(0.3f);
    music.group = AudioGroup::Music;
    AudioSource& effect = world.createObject("Effect").add<AudioSource>();
    effect.clip = tone(0.3f);
    auto loudness = [&](AudioSource& s) {
        world.step(1.0f / 60);
        s.play();
        double rms = listen(0.2f).rms;
        s.stop();
        return rms;
    };
    const double musicFull = loudness(music), effectFull = loudness(effect);
    setAudioGroupVolume(AudioGroup::Music, 0.25f);
    EXPECT_NEAR(loudness(music) / musicFull, 0.25, 0.01);
    EXPECT_NEAR(loudness(effect) / effectFull, 1.0, 0.01);
    setAudioGroupVolume(AudioGroup::Effects, 0);
    EXPECT_EQ(loudness(effect), 0.0);
    setAudioGroupVolume(AudioGroup::Music, 1);
    setAudioGroupVolume(AudioGroup::Effects, 1);
}

// The server hands OpenAL only what changed since the last frame: a change made while a
// clip and a one-shot play is heard from the next frame on, and a voice given back and
// taken by another source plays at that source's settings, not the last owner's.
TEST_F(AudioTest, SettingsChangedWhilePlayingAreHeardAndVoicesChangingHandsStartAfresh) {
    AudioSource& source = world.createObject("Speaker").add<AudioSource>();
    source.clip = tone(0.1f, 440, 0.2f);
    source.loop = true;
    source.play();
    const double clipOnly = listen(0.2f).rms;
    source.playOneShot(tone(2.0f, 660, 0.2f));
    world.step(1.0f / 60);
    const double full = listen(0.2f).rms;
    EXPECT_GT(full, clipOnly * 1.2);
    for (int i = 0; i < 3; ++i) world.step(1.0f / 60);  // nothing changes: nothing is sent
    EXPECT_NEAR(listen(0.2f).rms / full, 1.0, 0.02);
    // OpenAL fades a change in over its next block of samples: heard after that.
    auto settled = [&] {
        world.step(1.0f / 60);
        listen(0.1f);
        return listen(0.2f).rms;
    };
    source.volume = 0.25f;
    EXPECT_NEAR(settled() / full, 0.25, 0.01);
    source.volume = 1;
    EXPECT_NEAR(settled() / full, 1.0, 0.02);

    // Its voices go back to the pool loud; the next source to take them is quiet.
    world.destroy(source.object());
    world.step(1.0f / 60);
    EXPECT_EQ(listen(0.1f).firstFrame, -1);
    AudioSource& quiet = world.createObject("Quiet").add<AudioSource>();
    quiet.clip = tone(0.1f, 440, 0.2f);
    quiet.loop = true;
    quiet.volume = 0.25f;
    quiet.play();
    quiet.playOneShot(tone(2.0f, 660, 0.2f));
    EXPECT_NEAR(settled() / full, 0.25, 0.01);
}

// A one-shot's voice goes back as soon as its sound has ended, also when a faster pitch
// made it end early: with the source's sixteen shots taken, the next ones would otherwise
// push out the oldest, still playing.
TEST_F(AudioTest, AShotEndedEarlyByAFasterPitchMakesRoomAtOnce) {
    AudioSource& source = world.createObject("Speaker").add<AudioSource>();
    const AudioClip longTone = tone(8.0f), shortTone = tone(0.4f, 660);
    source.playOneShot(longTone);
    for (int i = 0; i < 15; ++i) source.playOneShot(shortTone);
    world.step(1.0f / 60);
    listen(0.05f);
    source.pitch = 4;  // the short ones end 0.1 s later
    world.step(1.0f / 60);
    listen(0.2f);
    world.step(1.0f / 60);
    for (int i = 0; i < 15; ++i) source.playOneShot(shortTone);  // room beside the long one
    world.step(1.0f / 60);
    listen(0.2f);
    world.step(1.0f / 60);
    EXPECT_TRUE(source.isPlayingAnything()) << "the long shot made way for short ones";
    EXPECT_GT(listen(0.1f).rms, 0.1);
}

// Music plays as a stream, a quarter second at a time: what is heard must be the clip,
// sample for sample, through its loop and to its end.
TEST_F(AudioTest, AnOggClipStreamsTheSoundOfItsWholeDecodedCopy) {
    std::string error;
    AudioClip ogg = loadAudioClip("sounds/music_menu.ogg", &error);
    ASSERT_TRUE(ogg) << error;
    ASSERT_EQ(ogg.sampleRate(), kRate);
    std::vector<std::int16_t> pcm(ogg.samples().begin(), ogg.samples().end());
    ASSERT_EQ(pcm.size(), std::size_t(ogg.frames()) * ogg.channels());
    AudioClip whole = makeAudioClip("whole", pcm, ogg.channels(), ogg.sampleRate());

    const int step = kRate / 60;
    // Plays `clip` for `seconds`, a frame of sound per world step; false on the first
    // frame after its end.
    auto record = [&](const AudioClip& clip, bool loop, float seconds, std::vector<float>& heard,
                      float& time) {
        AudioSource& s = world.createObject("Speaker").add<AudioSource>();
        s.clip = clip;
        s.loop = loop;
        s.play();
        heard.clear();
        std::vector<float> out(static_cast<std::size_t>(step) * 2);
        bool playing = true;
        for (int f = 0; f < seconds * kRate && playing; f += step) {
            EXPECT_TRUE(renderAudio(out, step));
            heard.insert(heard.end(), out.begin(), out.end());
            world.step(1.0f / 60);
            playing = s.isPlaying();
        }
        time = s.playbackTime();
        world.destroy(s.object());
        world.step(1.0f / 60);
        return playing;
    };
    const float length = ogg.length(), seconds = length + 1.5f;
    std::vector<float> streamed, expected;
    float streamedTime = 0, expectedTime = 0;
    EXPECT_TRUE(record(ogg, true, seconds, streamed, streamedTime));
    EXPECT_TRUE(record(whole, true, seconds, expected, expectedTime));
    ASSERT_EQ(streamed.size(), expected.size());
    double worst = 0, loud = 0;
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        worst = std::max(worst, double(std::fabs(streamed[i] - expected[i])));
        loud = std::max(loud, double(std::fabs(expected[i])));
    }
    EXPECT_GT(loud, 0.1);
    EXPECT_LT(worst, 1e-4) << "the stream differs from the clip";
    EXPECT_NEAR(streamedTime, expectedTime, 0.02f);
    EXPECT_NEAR(streamedTime, seconds - length, 0.05f) << "the loop went round once";

    // Without the loop the stream ends with the clip.
    EXPECT_FALSE(record(ogg, false, seconds, streamed, streamedTime));
    EXPECT_NEAR(float(streamed.size() / 2) / kRate, length, 0.05f);
}

TEST(AudioDevice, HeadlessRunsPlayOnTheNullBackend) {
    // OpenAL reads its driver list once per process: ctest sets it before the start.
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (!drivers || std::string(drivers) != "null")
        GTEST_SKIP() << "needs ALSOFT_DRIVERS=null at start";
    closeAudio();
    World world;
    AudioSource& source = world.createObject("Speaker").add<AudioSource>();
    source.clip = tone(0.5f);
    source.play();
    ASSERT_TRUE(audioAvailable());
    EXPECT_TRUE(source.isPlaying());
    std::vector<float> out(64);
    EXPECT_FALSE(renderAudio(out, 32));  // only the loopback device renders on demand
    source.stop();
    EXPECT_FALSE(source.isPlaying());
    closeAudio();
}

TEST(AudioRollOff, GainByDistance) {
    struct Case {
        RollOff mode;
        float min, max, distance, gain;
    } cases[] = {
        {RollOff::Logarithmic, 1, 500, 0.5f, 1.0f}, {RollOff::Logarithmic, 1, 500, 4, 0.25f},
        {RollOff::Logarithmic, 2, 10, 40, 0.2f},    {RollOff::Linear, 1, 11, 0, 1.0f},
        {RollOff::Linear, 1, 11, 6, 0.5f},          {RollOff::Linear, 1, 11, 11, 0.0f},
        {RollOff::Linear, 1, 11, 100, 0.0f},        {RollOff::Linear, 5, 5, 7, 1.0f},
    };
    AudioSource s;
    for (const Case& c : cases) {
        s.rollOff = c.mode;
        s.minDistance = c.min;
        s.maxDistance = c.max;
        EXPECT_NEAR(s.distanceGain(c.distance), c.gain, 1e-5f)
            << "distance " << c.distance << " min " << c.min << " max " << c.max;
    }
}

// ---- Decoding ----------------------------------------------------------------------

std::vector<std::uint8_t> wav(int channels, int bits, int format,
                              const std::vector<std::uint8_t>& pcm) {
    std::vector<std::uint8_t> b;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    u32(36 + static_cast<std::uint32_t>(pcm.size()));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(std::uint16_t(format));
    u16(std::uint16_t(channels));
    u32(8000);
    u32(8000u * channels * bits / 8);
    u16(std::uint16_t(channels * bits / 8));
    u16(std::uint16_t(bits));
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(static_cast<std::uint32_t>(pcm.size()));
    b.insert(b.end(), pcm.begin(), pcm.end());
    return b;
}

TEST(AudioDecoding, WavEncodingsDecodeToTheSameSamples) {
    // Full scale positive, zero, full scale negative in each encoding.
    float f[] = {1.0f, 0.0f, -1.0f};
    std::vector<std::uint8_t> asFloat(12);
    std::memcpy(asFloat.data(), f, 12);
    struct Case {
        const char* name;
        int bits, format;
        std::vector<std::uint8_t> pcm;
    } cases[] = {
        {"8 bit", 8, 1, {255, 128, 0}},
        {"16 bit", 16, 1, {0xff, 0x7f, 0, 0, 0x00, 0x80}},
        {"24 bit", 24, 1, {0xff, 0xff, 0x7f, 0, 0, 0, 0x00, 0x00, 0x80}},
        {"float", 32, 3, asFloat},
    };
    for (const Case& c : cases) {
        std::string error;
        AudioClip clip = decodeAudioClip(wav(1, c.bits, c.format, c.pcm), c.name, &error);
        ASSERT_TRUE(clip) << c.name << ": " << error;
        ASSERT_EQ(clip.frames(), 3) << c.name;
        EXPECT_EQ(clip.sampleRate(), 8000);
        EXPECT_GT(clip.samples()[0], 32500) << c.name;
        EXPECT_EQ(clip.samples()[1], 0) << c.name;
        EXPECT_LT(clip.samples()[2], -32500) << c.name;
    }
    AudioClip stereo = decodeAudioClip(wav(2, 16, 1, {1, 0, 2, 0, 3, 0, 4, 0}), "stereo");
    EXPECT_EQ(stereo.channels(), 2);
    EXPECT_EQ(stereo.frames(), 2);
    EXPECT_NEAR(stereo.length(), 2.0f / 8000, 1e-7f);
}

TEST(AudioDecoding, BadFilesAreRefusedWithTheFileNamed) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* fault;
    } cases[] = {
        {{'h', 'e', 'l', 'l', 'o'}, "neither a WAV nor an Ogg Vorbis file"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a RIFF/WAVE file"},
        {wav(6, 16, 1, {0, 0}), "6 channels"},
        {wav(1, 12, 1, {0, 0}), "unsupported encoding"},
        {wav(1, 16, 1, {}), "no samples"},
        {{'O', 'g', 'g', 'S', 0, 2, 0, 0}, "not a valid Ogg Vorbis stream"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeAudioClip(c.bytes, "sounds/bad.wav", &error));
        EXPECT_NE(error.find("sounds/bad.wav: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

TEST(AudioSceneData, SourcesBindClipsByContentPath) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("audio_scene_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "sounds");
    auto bytes = wav(1, 16, 1, {0, 1, 0, 2, 0, 3});
    std::ofstream(dir / "sounds" / "beep.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto oldRoots = contentRoots();
    setContentRoots({dir.string()});

    World world;
    LoadResult ok = loadSceneText(world, R"({"format": 1, "objects": [{"name": "Speaker",
        "components": [{"type": "AudioSource", "clip": "sounds/beep.wav", "volume": 0.5,
                        "spatialBlend": 1, "rollOff": "Linear", "maxDistance": 10,
                        "dopplerLevel": 0, "bypassEffects": true}]}]})",
                                  "speaker.json");
    ASSERT_TRUE(ok) << ok.error;
    AudioSource* s = world.find("Speaker")->get<AudioSource>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->clip.name(), "sounds/beep.wav");
    EXPECT_EQ(s->clip.frames(), 3);
    EXPECT_EQ(s->rollOff, RollOff::Linear);
    EXPECT_FLOAT_EQ(s->maxDistance, 10);
    EXPECT_TRUE(s->bypassEffects);

    LoadResult missing = loadSceneText(world, R"({"format": 1, "objects": [{"name": "S",
        "components": [{"type": "AudioSource", "clip": "sounds/none.wav"}]}]})",
                                       "missing.json");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("sounds/none.wav"), std::string::npos) << missing.error;
    EXPECT_NE(missing.error.find("missing.json"), std::string::npos) << missing.error;

    setContentRoots(oldRoots);
    fs::remove_all(dir);
}

}  // namespace
