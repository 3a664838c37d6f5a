// The sample data behind an AudioClip, and the device buffer made from it on first play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace engine {

struct AudioClip::Data {
    std::string name;
    std::vector<std::int16_t> samples;  // interleaved
    int channels = 0;
    int sampleRate = 0;
    // The device buffer, valid while `bufferGeneration` matches the open device.
    mutable unsigned buffer = 0;
    mutable std::uint32_t bufferGeneration = 0;
    ~Data();
};

}  // namespace engine
