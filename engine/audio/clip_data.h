// The sample data behind an AudioClip, and the device buffer made from it on first play.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace engine {

struct AudioClip::Data {
    std::string name;
    int channels = 0;
    int sampleRate = 0;
    int frames = 0;  // per channel
    // An Ogg clip keeps its encoded bytes and is decoded when first needed: a source
    // plays it as a stream from them, and only one-shots and samples() want it whole.
    // Decoding both music loops at load was a third of the game's start.
    std::vector<std::uint8_t> encoded;
    bool streams() const { return !encoded.empty(); }
    // The whole clip, interleaved; decoded on the first call for an Ogg clip.
    const std::vector<std::int16_t>& pcm() const;

    mutable std::vector<std::int16_t> samples;  // filled at load, or by pcm()
    mutable std::once_flag decodeOnce;
    // The device buffer, valid while `bufferGeneration` matches the open device.
    mutable unsigned buffer = 0;
    mutable std::uint32_t bufferGeneration = 0;
    mutable int shotsPlaying = 0;  // one-shots of it that hold a device voice
    ~Data();
};

// A decoder over an Ogg clip's bytes, for playing it piece by piece. The clip must
// outlive the reader.
class OggReader {
public:
    explicit OggReader(const AudioClip::Data& clip);
    ~OggReader();
    OggReader(const OggReader&) = delete;
    OggReader& operator=(const OggReader&) = delete;
    bool ok() const { return open_; }
    // Up to out.size() / channels frames into `out`; the frames read, 0 at the end of the
    // clip, -1 on corrupt data.
    int read(std::span<std::int16_t> out);
    bool rewind();  // back to the first sample
    const AudioClip::Data& clip() const { return *clip_; }

private:
    struct State;
    const AudioClip::Data* clip_;
    std::unique_ptr<State> state_;
    bool open_ = false;
};

}  // namespace engine
