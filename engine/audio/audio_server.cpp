// The audio server on OpenAL Soft: one device and context for the process, a source per
// playing AudioSource plus pooled sources for its one-shots, and the listener.
//
// Every source is placed relative to the listener and OpenAL's own distance model is
// off: we compute roll-off and spatial blend ourselves, because OpenAL has neither a
// per-source blend between flat and positional nor a per-source Doppler level. The
// position we hand OpenAL is a unit direction in listener space, only for panning;
// the velocity is the relative one scaled by the Doppler level.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "engine/audio/clip_data.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace engine {

class AudioServer;

// An Ogg clip played by a source: decoded a piece at a time into a few queued buffers,
// topped up every frame, so that starting the music costs a fraction of a second's
// decoding instead of the whole loop's.
struct Stream {
    static constexpr int kBuffers = 4;
    std::unique_ptr<OggReader> reader;
    ALuint buffers[kBuffers] = {};
    int frames[kBuffers] = {};  // clip frames in each buffer while it is queued
    std::uint32_t generation = 0;
    long long framesPlayed = 0;  // in buffers played through since the start
    bool active = false;         // play() started it; stop() or its end ends it
    bool atEnd = false;          // the decoder is done: what is queued is the rest
    std::vector<std::int16_t> scratch;
};

// The parameters last handed to one OpenAL source, so that a frame in which nothing
// changed makes no calls. Reset whenever the source changes hands.
struct SentParameters {
    bool valid = false;
    float gain = 0, pitch = 0;
    float position[3] = {}, velocity[3] = {};
};

struct AudioSource::Voice {
    AudioSource* owner = nullptr;
    ALuint source = 0;    // the clip's source; 0 until the first play
    SentParameters sent;  // to `source`
    AudioClip bound;      // keeps the clip's buffer alive while bound
    bool held = false;    // play wanted, waiting for the global pause to end
    bool userPaused = false;
    Stream stream;  // when `bound` is an Ogg clip
    struct Shot {
        ALuint source = 0;
        SentParameters sent;
        AudioClip clip;
        float volumeScale = 1;
        bool held = false;
        std::uint64_t order = 0;  // when it started, among all shots
        // The device clock (ns) before which it cannot have played to its end: its length
        // at the fastest pitch it was given, less a margin. Until then nobody asks OpenAL
        // whether it still plays. 0: ask every frame (a Doppler shift has no such bound).
        std::int64_t playsUntil = 0;
        float fastest = 0;  // the highest pitch it was given
    };
    std::vector<Shot> shots;
    float gain = 0;
    float position[3] = {0, 0, -1};
    float velocity[3] = {0, 0, 0};
    Vector3 lastPosition;
    bool hasLastPosition = false;
};

namespace {

constexpr int kMaxShotsPerSource = 16;
// A clip sounds at most this many times at once: a hundred soldiers firing the same rifle
// are heard by their loudest shots, and the rest cost the mixer nothing.
constexpr int kMaxShotsPerClip = 10;

struct Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool failed = false;  // opening failed; logged once
    bool shuttingDown = false;
    int loopbackRate = 0;  // > 0: open a loopback device at this rate
    bool isLoopback = false;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    // Holds the frame's parameter changes back and hands them to the mixer at once: one
    // update of each source instead of one per changed parameter.
    LPALDEFERUPDATESSOFT deferUpdates = nullptr;
    LPALPROCESSUPDATESSOFT processUpdates = nullptr;
    LPALCGETINTEGER64VSOFT readClock = nullptr;  // the device clock, where there is one
    std::uint32_t generation = 1;
    bool paused = false;
    float master = 1;
    float groupVolume[2] = {1, 1};  // by AudioGroup
    std::vector<AudioSource::Voice*> voices;
    std::vector<ALuint> freeSources;
    bool sourceLimitLogged = false;
    std::uint64_t shotsStarted = 0;
    // Listener pose, from the main camera.
    Vector3 listenerPosition;
    Quaternion listenerRotation;
    Vector3 listenerVelocity;
    bool hasListener = false;
};

// The thread of openAudioInBackground(), while it runs. Only the main thread starts and
// joins it; the opener itself must not wait for itself.
std::thread& opener() {
    static std::thread t;
    return t;
}
thread_local bool isOpener = false;

Device& dev() {
    static Device d;
    if (!isOpener && opener().joinable()) opener().join();
    return d;
}

void closeAtExit();

// ALSA's own error printer, replaced so that a machine without a sound card prints our
// one line instead of the library's search for a card.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// OpenAL and the ALSA library it drives print their own complaints to stderr; we report
// what matters ourselves. Run once, before the first device is opened.
void quietLibraries() {
    setenv("ALSOFT_LOGLEVEL", "0", 0);  // a developer's own setting wins
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    // Loaded the way OpenAL loads it, so both share the one library and its handler.
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(ignoreAlsaError);
    }
}

bool openDevice() {
    Device& d = dev();
    if (d.context) return true;
    if (d.failed || d.shuttingDown) return false;
    // Closed before OpenAL's own teardown, which complains about devices left open.
    static bool exitHook = (std::atexit(closeAtExit), true);
    (void)exitHook;
    static bool quiet = (quietLibraries(), true);
    (void)quiet;
    if (d.loopbackRate > 0) {
        auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        d.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
            alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!openLoopback || !supported || !d.render) {
            logError("audio: the loopback device is not available");
            d.failed = true;
            return false;
        }
        d.device = openLoopback(nullptr);
        if (!d.device || !supported(d.device, d.loopbackRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            logError("audio: loopback device refuses stereo float at " +
                     std::to_string(d.loopbackRate) + " Hz");
            if (d.device) alcCloseDevice(d.device);
            d.device = nullptr;
            d.failed = true;
            return false;
        }
        ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          d.loopbackRate,
                          0};
        d.context = alcCreateContext(d.device, attrs);
        d.isLoopback = true;
    } else {
        d.device = alcOpenDevice(nullptr);
        if (!d.device) {
            logInfo("audio: no sound device, running silent");
            d.failed = true;
            return false;
        }
        d.context = alcCreateContext(d.device, nullptr);
        d.isLoopback = false;
    }
    if (!d.context || !alcMakeContextCurrent(d.context)) {
        logError("audio: could not create a context on the output device; sound is off");
        if (d.context) alcDestroyContext(d.context);
        alcCloseDevice(d.device);
        d.context = nullptr;
        d.device = nullptr;
        d.failed = true;
        return false;
    }
    alDistanceModel(AL_NONE);
    alListenerf(AL_GAIN, d.master);
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        d.deferUpdates =
            reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
        d.processUpdates =
            reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
        if (!d.deferUpdates || !d.processUpdates) d.deferUpdates = nullptr;
    }
    d.readClock = alcIsExtensionPresent(d.device, "ALC_SOFT_device_clock")
                      ? reinterpret_cast<LPALCGETINTEGER64VSOFT>(
                            alcGetProcAddress(d.device, "alcGetInteger64vSOFT"))
                      : nullptr;
    // Room for every voice the device can make, so releasing voices never grows the pool
    // mid-game (a frame with more sounds ending at once than ever before).
    ALCint mono = 0, stereo = 0;
    alcGetIntegerv(d.device, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(d.device, ALC_STEREO_SOURCES, 1, &stereo);
    d.freeSources.reserve(static_cast<std::size_t>(std::max(256, mono + stereo)));
    ++d.generation;
    return true;
}

bool live() {
    Device& d = dev();
    return d.context && !d.shuttingDown;
}

void reportSourceLimit() {
    Device& d = dev();
    if (!d.sourceLimitLogged) logError("audio: out of playback voices; some sounds are dropped");
    d.sourceLimitLogged = true;
}

// `report` false: the caller has another way to a voice and reports the limit itself.
ALuint acquireSource(bool report = true) {
    Device& d = dev();
    if (!d.freeSources.empty()) {
        ALuint s = d.freeSources.back();
        d.freeSources.pop_back();
        return s;
    }
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR) {
        if (report) reportSourceLimit();
        return 0;
    }
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    return s;
}

void releaseSource(ALuint s) {
    if (!s || !live()) return;
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, 0);
    dev().freeSources.push_back(s);
}

// Gives a shot's voice back; the shot is then removed by the caller.
void endShot(AudioSource::Voice::Shot& shot) {
    releaseSource(shot.source);
    shot.source = 0;
    if (const AudioClip::Data* data = shot.clip.data()) --data->shotsPlaying;
}

// Stops the oldest one-shot of all sources and hands over its OpenAL source; 0 if none.
ALuint takeOldestShot() {
    AudioSource::Voice* oldest = nullptr;
    for (AudioSource::Voice* v : dev().voices)
        if (!v->shots.empty() && (!oldest || v->shots.front().order < oldest->shots.front().order))
            oldest = v;
    if (!oldest) return 0;
    endShot(oldest->shots.front());
    oldest->shots.erase(oldest->shots.begin());
    return acquireSource(false);  // the one just given back
}

// With `clip` sounding its most times at once: the quietest of them (the oldest of the
// quietest) makes way when the new shot at `gain` is louder; false when it is not, and
// the new shot is not started.
bool makeWayForShot(const AudioClip::Data& clip, float gain) {
    AudioSource::Voice* weakestVoice = nullptr;
    std::size_t weakest = 0;
    float weakestGain = 0;
    std::uint64_t weakestOrder = 0;
    int found = 0;
    for (AudioSource::Voice* v : dev().voices)
        for (std::size_t i = 0; i < v->shots.size(); ++i) {
            const AudioSource::Voice::Shot& shot = v->shots[i];
            if (shot.clip.data() != &clip) continue;
            ++found;
            const float g = shot.sent.gain;
            if (!weakestVoice || g < weakestGain || (g == weakestGain && shot.order < weakestOrder))
                weakestVoice = v, weakest = i, weakestGain = g, weakestOrder = shot.order;
        }
    if (found < kMaxShotsPerClip) {  // the count was behind: there is room
        clip.shotsPlaying = found;
        return true;
    }
    if (gain < weakestGain) return false;
    endShot(weakestVoice->shots[weakest]);
    weakestVoice->shots.erase(weakestVoice->shots.begin() + static_cast<std::ptrdiff_t>(weakest));
    return true;
}

ALuint bufferFor(const AudioClip& clip) {
    const AudioClip::Data* data = clip.data();
    if (!data) return 0;
    if (data->buffer && data->bufferGeneration == dev().generation) return data->buffer;
    ALuint b = 0;
    alGetError();
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR) return 0;
    const std::vector<std::int16_t>& pcm = data->pcm();
    alBufferData(b, data->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * 2), data->sampleRate);
    data->buffer = b;
    data->bufferGeneration = dev().generation;
    return b;
}

// ---- Streams -------------------------------------------------------------------------

void startOrHold(ALuint s, bool& held);

// A quarter second a buffer: a second queued rides out any frame a person would play.
int streamChunkFrames(const AudioClip::Data& clip) {
    return std::max(256, clip.sampleRate / 4);
}

// Decodes the next piece into the buffer in `slot`; false when the clip has nothing more (the end
// without a loop, or corrupt data).
bool fillStreamBuffer(Stream& st, int slot, bool loop) {
    const AudioClip::Data& clip = st.reader->clip();
    const std::size_t want = static_cast<std::size_t>(streamChunkFrames(clip)) * clip.channels;
    st.scratch.resize(want);
    std::size_t got = 0;
    bool rewound = false;
    while (got < want) {
        int n = st.reader->read(std::span<std::int16_t>(st.scratch).subspan(got));
        if (n < 0) {
            logError(clip.name + ": corrupt Ogg data; the rest of the clip is skipped");
            break;
        }
        if (n == 0) {
            // A loop goes on from the start; a clip with no samples at all does not spin.
            if (!loop || rewound || !st.reader->rewind()) break;
            rewound = got == 0;
            continue;
        }
        rewound = false;
        got += static_cast<std::size_t>(n) * clip.channels;
    }
    if (got == 0) return false;
    alBufferData(st.buffers[slot], clip.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                 st.scratch.data(), static_cast<ALsizei>(got * 2), clip.sampleRate);
    st.frames[slot] = static_cast<int>(got / clip.channels);
    return true;
}

int slotOf(const Stream& st, ALuint buffer) {
    for (int i = 0; i < Stream::kBuffers; ++i)
        if (st.buffers[i] == buffer) return i;
    return -1;
}

void releaseStream(Stream& st) {
    if (st.buffers[0] && st.generation == dev().generation && live())
        alDeleteBuffers(Stream::kBuffers, st.buffers);
    std::fill(std::begin(st.buffers), std::end(st.buffers), 0u);
    st.reader.reset();
    st.active = false;
}

// Queues the clip from its start on the voice's source (stopped, its queue empty).
bool startStream(AudioSource::Voice& v, const AudioClip& clip, bool loop) {
    Stream& st = v.stream;
    if (st.buffers[0] && st.generation != dev().generation) st.buffers[0] = 0;  // device gone
    if (!st.buffers[0]) {
        alGetError();
        alGenBuffers(Stream::kBuffers, st.buffers);
        if (alGetError() != AL_NO_ERROR) {
            std::fill(std::begin(st.buffers), std::end(st.buffers), 0u);
            return false;
        }
        st.generation = dev().generation;
    }
    if (!st.reader || &st.reader->clip() != clip.data())
        st.reader = std::make_unique<OggReader>(*clip.data());
    else
        st.reader->rewind();
    if (!st.reader->ok()) {
        logError(clip.name() + ": not a valid Ogg Vorbis stream");
        st.reader.reset();
        return false;
    }
    st.framesPlayed = 0;
    st.atEnd = false;
    for (int i = 0; i < Stream::kBuffers; ++i) {
        if (!fillStreamBuffer(st, i, loop)) {
            st.atEnd = true;
            break;
        }
        alSourceQueueBuffers(v.source, 1, &st.buffers[i]);
    }
    st.active = true;
    return true;
}

// Every frame: played buffers go back to the decoder and onto the queue again.
void topUpStream(AudioSource::Voice& v) {
    Stream& st = v.stream;
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        ALuint b = 0;
        alSourceUnqueueBuffers(v.source, 1, &b);
        int slot = slotOf(st, b);
        if (slot < 0) continue;
        st.framesPlayed += st.frames[slot];
        st.frames[slot] = 0;
        if (st.atEnd) continue;
        if (!fillStreamBuffer(st, slot, v.owner->loop)) {
            st.atEnd = true;
            continue;
        }
        alSourceQueueBuffers(v.source, 1, &b);
    }
    ALint queued = 0, state = 0;
    alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (queued == 0 && st.atEnd) {
        st.active = false;  // played to its end
    } else if (state == AL_STOPPED && !v.held && !v.userPaused) {
        startOrHold(v.source, v.held);  // ran dry in a long frame: go on where it stopped
    }
}

bool sourcePlaying(ALuint s) {
    if (!s || !live()) return false;
    ALint state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void applyParameters(ALuint s, SentParameters& sent, const AudioSource::Voice& v, float gainScale,
                     const AudioSource& src) {
    // A pitch of 0 (slow motion at a time scale of 0) stalls the source: OpenAL would
    // hold the last sample as a constant offset, so it is also silenced.
    bool stalled = !(src.pitch > 1e-3f);
    const float gain = stalled ? 0.0f : std::max(0.0f, v.gain * gainScale);
    const float pitch = stalled ? 1e-3f : std::min(src.pitch, 16.0f);
    // Bit for bit: a value that differs only in the sign of a zero still goes out.
    auto same = [](const float* a, const float* b, int n) {
        return std::memcmp(a, b, sizeof(float) * static_cast<std::size_t>(n)) == 0;
    };
    if (!sent.valid || !same(&gain, &sent.gain, 1)) alSourcef(s, AL_GAIN, gain), sent.gain = gain;
    if (!sent.valid || !same(&pitch, &sent.pitch, 1))
        alSourcef(s, AL_PITCH, pitch), sent.pitch = pitch;
    // Where a silent source stands is heard by nobody (the gain is all of the distance):
    // it goes out once the source can be heard again. Most of a crowd is out of earshot.
    const bool silent = sent.valid && gain == 0.0f;
    if (!silent && (!sent.valid || !same(v.position, sent.position, 3))) {
        alSourcefv(s, AL_POSITION, v.position);
        std::copy_n(v.position, 3, sent.position);
    }
    if (!sent.valid || !same(v.velocity, sent.velocity, 3)) {
        alSourcefv(s, AL_VELOCITY, v.velocity);
        std::copy_n(v.velocity, 3, sent.velocity);
    }
    sent.valid = true;
}

// Places a source relative to the listener; `dt` > 0 measures its velocity.
void computeParameters(AudioSource::Voice& v, float dt) {
    const AudioSource& src = *v.owner;
    Device& d = dev();
    Vector3 world = src.object().transform().position();
    Vector3 sourceVelocity;
    if (dt > 0 && v.hasLastPosition) sourceVelocity = (world - v.lastPosition) / dt;
    v.lastPosition = world;
    v.hasLastPosition = true;

    float blend = clamp01(src.spatialBlend);
    Quaternion toListener = d.listenerRotation.inverse();
    Vector3 rel = d.hasListener ? toListener * (world - d.listenerPosition) : Vector3{};
    float distance = rel.length();
    float attenuation = src.distanceGain(distance);
    float volume = src.mute ? 0.0f : clamp01(src.volume);
    volume *= d.groupVolume[src.group == AudioGroup::Music ? 1 : 0];
    v.gain = volume * ((1.0f - blend) + blend * attenuation);

    // Panning direction: straight ahead when flat, towards the source when positional.
    Vector3 ahead{0, 0, 1};
    Vector3 dir = distance > 1e-4f ? rel / distance : ahead;
    Vector3 pan = (ahead * (1.0f - blend) + dir * blend).normalized();
    if (pan.lengthSquared() == 0.0f) pan = ahead;
    // Ours is left-handed with z forward; OpenAL looks down -z.
    v.position[0] = pan.x, v.position[1] = pan.y, v.position[2] = -pan.z;

    Vector3 relVelocity = toListener * (sourceVelocity - d.listenerVelocity);
    float doppler = std::max(0.0f, src.dopplerLevel) * blend;
    // The shift follows the component along the line to the listener; project onto the
    // panning direction so a flat source gets none.
    Vector3 along = dir * Vector3::dot(relVelocity, dir) * doppler;
    v.velocity[0] = along.x, v.velocity[1] = along.y, v.velocity[2] = -along.z;
}

// Nanoseconds of sound the device has mixed; -1 without a clock.
std::int64_t deviceClock() {
    Device& d = dev();
    if (!d.readClock || !live()) return -1;
    ALCint64SOFT ns = -1;
    d.readClock(d.device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
    return ns;
}

// Keeps a one-shot's bound true for the parameters just sent at device time `now`. A source
// goes through its clip at most at its pitch, give or take the resampler's rounding (the
// margin), and only while the device mixes: sent a faster pitch, the rest of its length
// shrinks from now on.
void boundShot(AudioSource::Voice::Shot& shot, std::int64_t now) {
    const SentParameters& sent = shot.sent;
    const bool shifted = sent.velocity[0] != 0 || sent.velocity[1] != 0 || sent.velocity[2] != 0;
    if (now < 0 || shifted || !(sent.pitch > 0)) {
        shot.playsUntil = 0;
        return;
    }
    if (shot.fastest == 0) {  // just started
        constexpr double kMarginNs = 20e6;
        const double rest = double(shot.clip.length()) * 1e9 / (double(sent.pitch) * 1.01);
        shot.playsUntil = rest > kMarginNs ? now + std::int64_t(rest - kMarginNs) : 0;
        shot.fastest = sent.pitch;
    } else if (sent.pitch > shot.fastest) {
        if (shot.playsUntil > now)
            shot.playsUntil = now + std::int64_t(double(shot.playsUntil - now) *
                                                 double(shot.fastest) / double(sent.pitch));
        shot.fastest = sent.pitch;
    }
}

void startOrHold(ALuint s, bool& held) {
    if (dev().paused) {
        held = true;
    } else {
        held = false;
        alSourcePlay(s);
    }
}

void registerVoice(AudioSource::Voice* v) {
    dev().voices.push_back(v);
}
void unregisterVoice(AudioSource::Voice* v) {
    auto& list = dev().voices;
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
}

void dropSources(AudioSource::Voice& v) {
    releaseSource(v.source);  // its queue too
    v.source = 0;
    v.sent = {};
    releaseStream(v.stream);
    for (auto& shot : v.shots) endShot(shot);
    v.shots.clear();
    v.bound = {};
    v.held = false;
}

}  // namespace

AudioClip::Data::~Data() {
    if (buffer && bufferGeneration == dev().generation && live()) alDeleteBuffers(1, &buffer);
}

// ---- Server ------------------------------------------------------------------------

class AudioServer : public WorldSystem {
public:
    int order() const override { return 300; }  // after animation, before render
    void endFrame(World& world) override;
    void add(AudioSource& s) {
        if (std::find(sources_.begin(), sources_.end(), &s) == sources_.end())
            sources_.push_back(&s);
    }
    void remove(AudioSource& s) {
        sources_.erase(std::remove(sources_.begin(), sources_.end(), &s), sources_.end());
    }

private:
    std::vector<AudioSource*> sources_;
    Vector3 lastListenerPosition_;
    bool hadListener_ = false;
};

void AudioServer::endFrame(World& world) {
    Device& d = dev();
    float dt = world.time().realDeltaTime();
    if (SceneObject* cam = world.mainCameraObject()) {
        Vector3 p = cam->transform().position();
        d.listenerVelocity = hadListener_ && dt > 0 ? (p - lastListenerPosition_) / dt : Vector3{};
        d.listenerPosition = p;
        d.listenerRotation = cam->transform().rotation();
        d.hasListener = true;
        lastListenerPosition_ = p;
        hadListener_ = true;
    }
    if (!live()) return;
    if (d.deferUpdates) d.deferUpdates();
    const std::int64_t clock = deviceClock();
    // Sources and their voices lie all over the heap: ask for the next ones early.
    constexpr std::size_t kAhead = 4;
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        if (k + 2 * kAhead < sources_.size()) __builtin_prefetch(sources_[k + 2 * kAhead]);
        if (k + kAhead < sources_.size())
            if (const AudioSource::Voice* next = sources_[k + kAhead]->voice_)
                __builtin_prefetch(next);
        AudioSource* s = sources_[k];
        AudioSource::Voice* v = s->voice_;
        if (!v || (!v->source && v->shots.empty())) continue;
        if (v->stream.active) topUpStream(*v);
        computeParameters(*v, dt);
        if (v->source) applyParameters(v->source, v->sent, *v, 1.0f, *s);
        for (std::size_t i = 0; i < v->shots.size();) {
            auto& shot = v->shots[i];
            const bool surelyPlaying = clock >= 0 && clock < shot.playsUntil;
            if (!shot.held && !surelyPlaying && !sourcePlaying(shot.source)) {
                endShot(shot);
                v->shots.erase(v->shots.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            applyParameters(shot.source, shot.sent, *v, shot.volumeScale, *s);
            if (shot.playsUntil != 0) boundShot(shot, clock);
            ++i;
        }
    }
    if (d.deferUpdates) d.processUpdates();
}

// ---- AudioSource -----------------------------------------------------------------------

AudioSource::~AudioSource() {
    if (voice_) {
        dropSources(*voice_);
        unregisterVoice(voice_);
        delete voice_;
    }
}

float AudioSource::distanceGain(float distance) const {
    float lo = std::max(minDistance, 1e-4f);
    float hi = std::max(maxDistance, lo);
    float d = clamp(distance, lo, hi);
    if (rollOff == RollOff::Linear) return hi > lo ? 1.0f - (d - lo) / (hi - lo) : 1.0f;
    return lo / d;
}

static AudioSource::Voice& voiceOf(AudioSource& s, AudioSource::Voice*& slot) {
    if (!slot) {
        slot = new AudioSource::Voice();
        slot->owner = &s;
        slot->shots.reserve(kMaxShotsPerSource);
        registerVoice(slot);
    }
    return *slot;
}

void AudioSource::play() {
    if (!clip || !openDevice()) return;
    Voice& v = voiceOf(*this, voice_);
    if (!v.source) v.source = acquireSource(), v.sent = {};
    if (!v.source) return;
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);  // empties a stream's queue
    v.stream.active = false;
    if (clip.data()->streams()) {
        alSourcei(v.source, AL_LOOPING, AL_FALSE);  // the stream loops itself
        if (!startStream(v, clip, loop)) return;
    } else {
        v.stream.reader.reset();
        ALuint buffer = bufferFor(clip);
        if (!buffer) return;
        alSourcei(v.source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(v.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
    v.bound = clip;
    v.userPaused = false;
    computeParameters(v, 0);
    applyParameters(v.source, v.sent, v, 1.0f, *this);
    startOrHold(v.source, v.held);
}

void AudioSource::stop() {
    if (!voice_ || !live()) return;
    Voice& v = *voice_;
    if (v.source) alSourceStop(v.source);
    v.stream.active = false;
    v.held = false;
    v.userPaused = false;
    for (auto& shot : v.shots) endShot(shot);
    v.shots.clear();
}

void AudioSource::pause() {
    if (!voice_ || !voice_->source || !live()) return;
    Voice& v = *voice_;
    if (v.held || sourcePlaying(v.source)) {
        alSourcePause(v.source);
        v.held = false;
        v.userPaused = true;
    }
}

void AudioSource::resume() {
    if (!voice_ || !voice_->userPaused || !live()) return;
    voice_->userPaused = false;
    startOrHold(voice_->source, voice_->held);
}

void AudioSource::playOneShot(const AudioClip& c, float volumeScale) {
    if (!c || !openDevice()) return;
    Voice& v = voiceOf(*this, voice_);
    if (static_cast<int>(v.shots.size()) >= kMaxShotsPerSource) {
        endShot(v.shots.front());
        v.shots.erase(v.shots.begin());
    }
    ALuint buffer = bufferFor(c);
    if (!buffer) return;
    const AudioClip::Data& data = *c.data();
    computeParameters(v, 0);
    if (data.shotsPlaying >= kMaxShotsPerClip &&
        !makeWayForShot(data, std::max(0.0f, v.gain * volumeScale)))
        return;
    ALuint s = acquireSource(false);
    // Every voice of the device taken: the oldest one-shot anywhere makes way, since a new
    // sound matters more than the tail of an old one.
    if (!s) s = takeOldestShot();
    if (!s) {
        reportSourceLimit();
        return;
    }
    alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(s, AL_LOOPING, AL_FALSE);
    Voice::Shot shot;
    shot.source = s;
    shot.clip = c;
    shot.volumeScale = std::max(0.0f, volumeScale);
    shot.order = ++dev().shotsStarted;
    ++data.shotsPlaying;
    applyParameters(s, shot.sent, v, shot.volumeScale, *this);
    // Read before it starts: the mixer may go on with it before the next call.
    const std::int64_t startsAt = deviceClock();
    startOrHold(s, shot.held);
    boundShot(shot, startsAt);
    v.shots.push_back(std::move(shot));
}

bool AudioSource::isPlaying() const {
    if (!voice_ || !voice_->source) return false;
    // A stream that ran dry in a long frame still plays: the next frame tops it up.
    if (voice_->stream.active && !voice_->userPaused && live()) return true;
    return voice_->held || sourcePlaying(voice_->source);
}

bool AudioSource::isPlayingAnything() const {
    if (isPlaying()) return true;
    if (!voice_) return false;
    for (auto& shot : voice_->shots)
        if (shot.held || sourcePlaying(shot.source)) return true;
    return false;
}

float AudioSource::playbackTime() const {
    if (!voice_ || !voice_->source || !live()) return 0;
    const Voice& v = *voice_;
    if (v.stream.active && v.bound) {
        ALint offset = 0;  // frames into the buffer now playing
        alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
        const long long frames = std::max(1, v.bound.frames());
        return static_cast<float>((v.stream.framesPlayed + offset) % frames) /
               static_cast<float>(v.bound.sampleRate());
    }
    float t = 0;
    alGetSourcef(v.source, AL_SEC_OFFSET, &t);
    return t;
}

void AudioSource::onActivate() {
    object().world().system<AudioServer>().add(*this);
    if (playOnActivate && clip) play();
}

void AudioSource::onDeactivate() {
    stop();
    if (AudioServer* server = object().world().findSystem<AudioServer>()) server->remove(*this);
}

void AudioSource::onDestroy() {
    if (AudioServer* server = object().world().findSystem<AudioServer>()) server->remove(*this);
}

ENGINE_ENUM(RollOff, Logarithmic, Linear)
ENGINE_ENUM(AudioGroup, Effects, Music)
ENGINE_COMPONENT(AudioSource, (engine::Component),
                 (clip, volume, pitch, loop, playOnActivate, mute, spatialBlend, dopplerLevel,
                  bypassEffects, bypassListenerEffects, bypassReverbZones, minDistance, maxDistance,
                  rollOff, group, play, stop, pause, resume))

// ---- Global controls -----------------------------------------------------------------

void setAudioPaused(bool paused) {
    Device& d = dev();
    if (d.paused == paused) return;
    d.paused = paused;
    if (!live()) return;
    for (AudioSource::Voice* v : d.voices) {
        if (paused) {
            if (sourcePlaying(v->source)) alSourcePause(v->source), v->held = true;
            for (auto& shot : v->shots)
                if (sourcePlaying(shot.source)) alSourcePause(shot.source), shot.held = true;
        } else {
            if (v->held) alSourcePlay(v->source), v->held = false;
            for (auto& shot : v->shots)
                if (shot.held) alSourcePlay(shot.source), shot.held = false;
        }
    }
}

bool audioPaused() {
    return dev().paused;
}

void setAudioVolume(float volume) {
    dev().master = clamp01(volume);
    if (live()) alListenerf(AL_GAIN, dev().master);
}

float audioVolume() {
    return dev().master;
}

void setAudioGroupVolume(AudioGroup group, float volume) {
    dev().groupVolume[group == AudioGroup::Music ? 1 : 0] =
        std::isfinite(volume) ? clamp01(volume) : 1.0f;
}

float audioGroupVolume(AudioGroup group) {
    return dev().groupVolume[group == AudioGroup::Music ? 1 : 0];
}

bool audioAvailable() {
    return openDevice();
}

void openAudioInBackground() {
    std::thread& t = opener();
    if (t.joinable() || dev().context) return;
    // Creating the context costs the start several milliseconds (OpenAL clears the
    // mixing state of every voice); the scene loads meanwhile.
    t = std::thread([] {
        isOpener = true;
        openDevice();
    });
    // A run that ends before its first sound still waits for the device before exit.
    static bool joinAtExit = (std::atexit([] { dev(); }), true);
    (void)joinAtExit;
}

void closeAudio() {
    Device& d = dev();
    if (d.context && !d.shuttingDown) {
        for (AudioSource::Voice* v : d.voices) dropSources(*v);
        if (!d.freeSources.empty())
            alDeleteSources(static_cast<ALsizei>(d.freeSources.size()), d.freeSources.data());
        d.freeSources.clear();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(d.context);
        alcCloseDevice(d.device);
    }
    d.context = nullptr;
    d.device = nullptr;
    d.failed = false;
    d.isLoopback = false;
    d.loopbackRate = 0;
    ++d.generation;  // every clip buffer of the old device is gone
}

namespace {
void closeAtExit() {
    closeAudio();
    dev().shuttingDown = true;  // clips and sources freed later touch OpenAL no more
}
}  // namespace

bool useLoopbackAudio(int sampleRate) {
    closeAudio();
    dev().loopbackRate = sampleRate;
    return openDevice();
}

bool renderAudio(std::span<float> out, int frames) {
    Device& d = dev();
    if (!live() || !d.isLoopback || frames < 0 || out.size() < std::size_t(frames) * 2)
        return false;
    d.render(d.device, out.data(), frames);
    return true;
}

}  // namespace engine
