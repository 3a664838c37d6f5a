// Audio clips: WAV and Ogg Vorbis decoding into 16-bit interleaved samples, Ogg read
// piece by piece for streaming, and the clip cache by path.
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include <vorbis/vorbisfile.h>

#include "engine/audio/clip_data.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace engine {

namespace {

// One shared empty record, so name() can return a reference even when a clip holds no data.
const AudioClip::Data& emptyData() {
    static const AudioClip::Data empty;
    return empty;
}

// Reads four bytes, lowest first: 10 27 00 00 gives 10000. The top byte is widened to unsigned
// before its shift, because a value of 0x80 or more moved up 24 bits would not fit in an int. The
// caller must have checked that four bytes are there.
std::uint32_t readU32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t readU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Returns false so that a decoder can report and leave in one statement. A null error drops the
// message but not the failure.
bool fail(std::string* error, std::string_view name, std::string fault) {
    if (error) *error = std::string(name) + ": " + fault;
    return false;
}

bool decodeWav(std::span<const std::uint8_t> b, std::string_view name, AudioClip::Data& out,
               std::string* error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return fail(error, name, "not a RIFF/WAVE file");
    // Zero and null mean "not seen yet": after the walk over the chunks they tell a missing format
    // or data chunk from a bad one. The two may come in either order, since samples are converted
    // after the loop.
    int format = 0, channels = 0, rate = 0, bits = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    // A chunk header takes 8 bytes, so a shorter tail is ignored. The condition also keeps body
    // within the buffer, so the subtraction in the size check cannot wrap.
    while (pos + 8 <= b.size()) {
        const std::uint8_t* chunk = b.data() + pos;
        std::size_t size = readU32(chunk + 4);
        std::size_t body = pos + 8;
        if (size > b.size() - body) {
            // A truncated data chunk (common when a writer was cut short): take what is there.
            if (std::memcmp(chunk, "data", 4) != 0)
                return fail(error, name,
                            "chunk at byte " + std::to_string(pos) + " runs past the end");
            size = b.size() - body;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return fail(error, name, "format chunk too short");
            format = readU16(b.data() + body);
            channels = readU16(b.data() + body + 2);
            rate = static_cast<int>(readU32(b.data() + body + 4));
            bits = readU16(b.data() + body + 14);
            // With tag 0xFFFE the tag that counts is read from offset 24 of the chunk, which needs
            // 26 bytes. A shorter chunk keeps 0xFFFE and is refused below as an unsupported
            // encoding.
            if (format == 0xFFFE && size >= 26) format = readU16(b.data() + body + 24);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = b.data() + body;
            dataSize = size;
        }
        // Chunks start on even offsets, so an odd size is followed by a padding byte: a body at 20
        // with size 5 puts the next header at 26, not 25.
        pos = body + size + (size & 1);
    }
    if (!format) return fail(error, name, "no format chunk");
    if (!data) return fail(error, name, "no data chunk");
    if (channels < 1 || channels > 2)
        return fail(error, name, std::to_string(channels) + " channels (1 or 2 supported)");
    if (rate < 1000 || rate > 384000)
        return fail(error, name, "sample rate " + std::to_string(rate) + " out of range");
    bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool flt = format == 3 && bits == 32;
    if (!pcm && !flt)
        return fail(error, name,
                    "unsupported encoding (format " + std::to_string(format) + ", " +
                        std::to_string(bits) + " bits)");
    // The encoding check has limited bits to 8, 16, 24 or 32, so this is 1 to 4 and can be divided
    // by.
    std::size_t bytesPerSample = static_cast<std::size_t>(bits / 8);
    std::size_t count = dataSize / bytesPerSample;
    // Drops an incomplete last frame. With 11 bytes of 16-bit stereo, count is 5 and becomes 4,
    // which is two whole frames.
    count -= count % static_cast<std::size_t>(channels);
    out.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* s = data + i * bytesPerSample;
        std::int32_t v = 0;
        if (flt) {
            float f;
            std::memcpy(&f, s, 4);
            // Clamping first keeps values beyond full scale from overflowing 16 bits. 1.0 gives
            // 32767, -1.0 gives -32767, and 0.5 is truncated to 16383.
            v = static_cast<std::int32_t>(clamp(f, -1.0f, 1.0f) * 32767.0f);
        } else if (bits == 8) {
            // 8-bit samples are unsigned with silence at 128: 128 becomes 0, 0 becomes -32768 and
            // 255 becomes 32512.
            v = (static_cast<int>(s[0]) - 128) << 8;
        } else if (bits == 16) {
            v = static_cast<std::int16_t>(readU16(s));
        } else if (bits == 24) {
            // The three bytes go into the upper part of a 32-bit word so that their sign bit lands
            // on top, then the shift down keeps the sign and the high 16 bits. Bytes 56 34 12 make
            // 0x12345600 and end as 0x1234.
            v = static_cast<std::int32_t>((s[0] << 8) | (s[1] << 16) |
                                          (std::uint32_t(s[2]) << 24)) >>
                16;
        } else {
            v = static_cast<std::int32_t>(readU32(s)) >> 16;
        }
        out.samples[i] = static_cast<std::int16_t>(v);
    }
    out.channels = channels;
    out.sampleRate = rate;
    return true;
}

// A read position over borrowed bytes, used by the vorbisfile callbacks below. The bytes must
// outlive it, and pos stays between 0 and their size, which memRead relies on when it computes
// what is left.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

// Follows fread: it copies what is left if less than asked for, and returns whole items, not
// bytes. At the end it returns 0, which vorbisfile takes as end of file.
std::size_t memRead(void* dst, std::size_t size, std::size_t count, void* source) {
    auto* f = static_cast<MemoryFile*>(source);
    std::size_t want = size * count, left = f->bytes.size() - f->pos;
    std::size_t n = want < left ? want : left;
    std::memcpy(dst, f->bytes.data() + f->pos, n);
    f->pos += n;
    return size ? n / size : 0;
}
// Any whence other than SEEK_SET and SEEK_CUR counts from the end: offset -10 in 100 bytes lands
// on 90. The end itself is allowed, while a target outside the bytes returns -1 and leaves the
// position as it was.
int memSeek(void* source, ogg_int64_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(source);
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? ogg_int64_t(f->pos)
                                            : ogg_int64_t(f->bytes.size());
    ogg_int64_t p = base + offset;
    if (p < 0 || p > ogg_int64_t(f->bytes.size())) return -1;
    f->pos = static_cast<std::size_t>(p);
    return 0;
}
long memTell(void* source) {
    return static_cast<long>(static_cast<MemoryFile*>(source)->pos);
}

// Reads the stream's headers: a clip that plays at all. The samples are decoded later,
// when first needed.
bool probeOgg(std::span<const std::uint8_t> b, std::string_view name, AudioClip::Data& out,
              std::string* error) {
    MemoryFile file{b};
    OggVorbis_File vf;
    // No close callback, since the bytes belong to the caller and there is nothing to close.
    ov_callbacks callbacks{memRead, memSeek, nullptr, memTell};
    if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0)
        return fail(error, name, "not a valid Ogg Vorbis stream");
    vorbis_info* info = ov_info(&vf, -1);
    // Kept as a flag because info belongs to vf and must not be used after ov_clear, which has to
    // run on both outcomes.
    const bool channelsOk = info && info->channels >= 1 && info->channels <= 2;
    if (channelsOk) {
        out.channels = info->channels;
        out.sampleRate = static_cast<int>(info->rate);
        ogg_int64_t total = ov_pcm_total(&vf, -1);
        // An unknown length (negative) or one that does not fit an int becomes 0, which decodeClip
        // then refuses as "no samples".
        out.frames = total > 0 && total < (1LL << 31) ? static_cast<int>(total) : 0;
    }
    ov_clear(&vf);
    if (!channelsOk) return fail(error, name, "Ogg stream with unsupported channel count");
    if (out.sampleRate < 1000 || out.sampleRate > 384000)
        return fail(error, name, "sample rate " + std::to_string(out.sampleRate) + " out of range");
    return true;
}

// Guards cache(). It is held for the lookup and the insertion, not while a file is read and
// decoded, so a slow load does not block other threads.
std::mutex cacheMutex;
std::map<std::string, AudioClip, std::less<>>& cache() {
    static std::map<std::string, AudioClip, std::less<>> c;
    return c;
}

}  // namespace

// ---- AudioClip -----------------------------------------------------------------------

const std::string& AudioClip::name() const {
    return (data_ ? *data_ : emptyData()).name;
}
int AudioClip::channels() const {
    return data_ ? data_->channels : 0;
}
int AudioClip::sampleRate() const {
    return data_ ? data_->sampleRate : 0;
}
// For an Ogg clip this is the count from the probe, so asking for it or for length() does not
// decode anything.
int AudioClip::frames() const {
    return data_ ? data_->frames : 0;
}
float AudioClip::length() const {
    return data_ && data_->sampleRate ? static_cast<float>(frames()) / data_->sampleRate : 0.0f;
}
// The first call on an Ogg clip decodes the whole of it inside pcm() and can take a while. The
// span points into the clip's data and must not outlive it.
std::span<const std::int16_t> AudioClip::samples() const {
    return data_ ? std::span<const std::int16_t>(data_->pcm()) : std::span<const std::int16_t>{};
}

namespace {

// Chooses the decoder by the first four bytes, not by the file extension. The bytes come by value
// so that an Ogg stream can be moved into the clip; a WAV is converted at once and its bytes are
// dropped.
AudioClip decodeClip(std::vector<std::uint8_t> bytes, std::string_view name, std::string* error) {
    auto data = std::make_shared<AudioClip::Data>();
    data->name = std::string(name);
    bool ok = false;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
        ok = decodeWav(bytes, name, *data, error);
        if (ok && data->channels)
            data->frames = static_cast<int>(data->samples.size()) / data->channels;
    } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) {
        ok = probeOgg(bytes, name, *data, error);
        // The move comes after the probe, which reads through a view of the same bytes.
        if (ok) data->encoded = std::move(bytes);
    } else {
        ok = fail(error, name, "neither a WAV nor an Ogg Vorbis file");
    }
    if (!ok) return {};
    if (data->frames <= 0) {
        fail(error, name, "no samples");
        return {};
    }
    return AudioClip(std::move(data));
}

}  // namespace

AudioClip decodeAudioClip(std::span<const std::uint8_t> bytes, std::string_view name,
                          std::string* error) {
    return decodeClip(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), name, error);
}

const std::vector<std::int16_t>& AudioClip::Data::pcm() const {
    if (!streams()) return samples;
    // Threads asking at the same time wait for one decode and then share its result. Corrupt data
    // also counts as done: what was decoded before the fault is kept, and later calls do not try
    // again.
    std::call_once(decodeOnce, [this] {
        OggReader reader(*this);
        std::vector<std::int16_t> all(static_cast<std::size_t>(frames) * channels);
        std::size_t got = 0;
        while (got < all.size()) {
            int n = reader.read(std::span<std::int16_t>(all).subspan(got));
            if (n < 0) logError(name + ": corrupt Ogg data at sample " + std::to_string(got));
            if (n <= 0) break;
            // read() counts frames while got counts samples, so 500 stereo frames move it on by
            // 1000.
            got += static_cast<std::size_t>(n) * channels;
        }
        all.resize(got);  // a stream shorter than its header said plays what it has
        samples = std::move(all);
    });
    return samples;
}

// ---- OggReader -------------------------------------------------------------------------

struct OggReader::State {
    MemoryFile file;
    OggVorbis_File vf;
};

// Keeps a pointer to the clip's data and reads its encoded bytes, so the data must outlive the
// reader. The bytes are set before opening, since opening already reads the headers through
// memRead. A failed open shows up as -1 from read() and false from rewind().
OggReader::OggReader(const AudioClip::Data& clip)
    : clip_(&clip), state_(std::make_unique<State>()) {
    state_->file.bytes = clip_->encoded;
    ov_callbacks callbacks{memRead, memSeek, nullptr, memTell};
    open_ = ov_open_callbacks(&state_->file, &state_->vf, nullptr, 0, callbacks) == 0;
}

OggReader::~OggReader() {
    if (open_) ov_clear(&state_->vf);
}

// Returns the number of frames written, 0 at the end of the stream, or -1 if the stream is not
// open or fails before anything was decoded. A failure after some output returns those frames
// instead.
int OggReader::read(std::span<std::int16_t> out) {
    if (!open_) return -1;
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(clip_->channels);
    // Rounds the room down to whole frames: 5 stereo samples hold 2 frames, or 8 bytes.
    const std::size_t want = out.size() / static_cast<std::size_t>(clip_->channels) * frameBytes;
    std::size_t got = 0;
    int section = 0;
    while (got < want) {
        // One call may deliver far less than asked, hence the loop. The arguments 0, 2, 1 ask for
        // little-endian, 16-bit, signed samples.
        long n = ov_read(&state_->vf, reinterpret_cast<char*>(out.data()) + got,
                         static_cast<int>(want - got), 0, 2, 1, &section);
        if (n < 0) return got ? static_cast<int>(got / frameBytes) : -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int>(got / frameBytes);
}

bool OggReader::rewind() {
    return open_ && ov_pcm_seek(&state_->vf, 0) == 0;
}

// Builds a clip from samples already in memory, outside the cache. Bad arguments give an empty
// clip, and samples beyond the last whole frame are cut: 7 stereo samples become 6, so 3 frames.
AudioClip makeAudioClip(std::string name, std::vector<std::int16_t> samples, int channels,
                        int sampleRate) {
    if (channels < 1 || channels > 2 || sampleRate <= 0 || samples.empty()) return {};
    auto data = std::make_shared<AudioClip::Data>();
    data->name = std::move(name);
    data->samples = std::move(samples);
    data->samples.resize(data->samples.size() - data->samples.size() % channels);
    data->channels = channels;
    data->sampleRate = sampleRate;
    data->frames = static_cast<int>(data->samples.size()) / channels;
    return AudioClip(std::move(data));
}

// The cache key is the resolved file, so two paths that resolve to the same file share an entry,
// and the clip's name is the path that loaded it first. Failures are not stored, so the next call
// tries the file again.
AudioClip loadAudioClip(std::string_view path, std::string* error) {
    std::string file = resolveContentPath(path);
    if (file.empty()) file = std::string(path);
    {
        std::lock_guard lock(cacheMutex);
        auto it = cache().find(file);
        if (it != cache().end()) return it->second;
    }
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so the position is its size; -1 stands for a failed open.
    // The seek back to 0 is needed before reading.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        fail(error, path, "cannot open the file");
        return {};
    }
    // In one read, not a byte at a time through the stream.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        fail(error, path, "cannot read the file");
        return {};
    }
    AudioClip clip = decodeClip(std::move(bytes), path, error);
    if (clip) {
        std::lock_guard lock(cacheMutex);
        // If another thread stored the same file meanwhile, emplace keeps that entry and this
        // caller still gets its own clip.
        cache().emplace(file, clip);
    }
    return clip;
}

// ---- Scene data ------------------------------------------------------------------------

void FieldTraits<AudioClip, void>::read(AudioClip& out, const DataNode& n, BindContext& ctx) {
    if (n.isNull()) return void(out = {});
    if (!n.isString()) return ctx.fail("expected an audio clip path");
    // Checked here because loadAudioClip falls back to the path as written, which would let scene
    // data name a file outside the content roots. On failure out keeps its old clip.
    std::string file = resolveContentPath(n.string());
    if (file.empty())
        return ctx.fail("audio clip \"" + std::string(n.string()) +
                        "\" not found under the content roots");
    std::string error;
    AudioClip clip = loadAudioClip(n.string(), &error);
    if (!clip) return ctx.fail(error);
    out = clip;
}

// Gives the name rather than the samples; fromValue can turn it back into a clip when it resolves
// to a content file.
Value FieldTraits<AudioClip, void>::toValue(const AudioClip& c) {
    return c ? Value(c.name()) : Value();
}

// Takes an empty value (clears the clip), a pointer to an AudioClip, or a path under the content
// roots. The type check must come before the cast, as the pointer itself carries no type. When it
// returns false, out is unchanged.
bool FieldTraits<AudioClip, void>::fromValue(AudioClip& out, const Value& v) {
    if (v.empty()) return out = {}, true;
    if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(AudioClip))
        return out = *static_cast<const AudioClip*>(p->pointer), true;
    if (auto* s = v.as<std::string>()) {
        if (resolveContentPath(*s).empty()) return false;
        AudioClip clip = loadAudioClip(*s);
        if (!clip) return false;
        out = clip;
        return true;
    }
    return false;
}

}  // namespace engine
