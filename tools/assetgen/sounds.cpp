// Sounds synthesised in code (WAV), the two music loops (Ogg Vorbis) and the voice lines
// spoken by espeak-ng.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>

#include <vorbis/vorbisenc.h>

#include "tools/assetgen/generators.h"
#include "tools/assetgen/mesh.h"

// Mixes sound effects and music in float sample buffers, and has speech written by a child
// process. The generators add to a buffer instead of overwriting it, so a sound is a stack of
// layers, which normalise brings to a chosen peak before a writer runs. Effects go to writeWav as
// mono; music fills a left and a right buffer for writeOgg. Noise is drawn from Rng objects with
// fixed seeds, so an extra draw or a moved layer changes the noise after it. A failure throws and
// ends the run there; a path is recorded with Output after its file is written.
extern char** environ;

namespace assetgen {

namespace {

// Samples per second, for the buffers and both file headers alike. Times turn into sample indices
// by multiplying with it, so 0.5 s is index 22050.
constexpr int kRate = 44100;
constexpr float kTau = 6.28318530718f;

using Samples = std::vector<float>;

// The length is cut down to a whole number of samples. Generators do not grow the buffer, so the
// seconds given here fix how long the sound is.
Samples silence(float seconds) {
    return Samples(static_cast<std::size_t>(seconds * kRate), 0.0f);
}

// Scales by the largest absolute value, so quiet mixes are raised as well as loud ones lowered:
// with a peak of 0.95, a mix reaching 1.9 is multiplied by 0.5.
void normalise(Samples& s, float peak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::fabs(v));
    // A silent buffer stays as it is; without this test it would be divided by zero.
    if (m > 0)
        for (float& v : s) v *= peak / m;
}

void writeWav(Output& out, const std::string& kind, const std::string& name, const Samples& s) {
    std::string path = out.folder("sounds") + "/" + name + ".wav";
    std::ofstream f(path, std::ios::binary);
    // Integers are written as they lie in memory, which gives the low-byte-first order of WAV on a
    // little-endian host.
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes for each mono sample: 0.5 s gives 22050 samples and 44100 bytes.
    std::uint32_t bytes = static_cast<std::uint32_t>(s.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes. The 36 is 4 for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's header.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    // In order: chunk size 16, PCM, one channel, sample rate, bytes per second, bytes per frame,
    // bits per sample. Going stereo would change the channel count, the byte rate and the frame
    // size together.
    u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
    f.write("data", 4);
    u32(bytes);
    for (float v : s) {
        // Clamping comes before the cast because a value past full scale would not fit 16 bits and
        // would turn into a loud click. Both signs scale by 32767, so -1 becomes -32767.
        auto q = static_cast<std::int16_t>(std::lround(engine::clamp(v, -1.0f, 1.0f) * 32767.0f));
        u16(static_cast<std::uint16_t>(q));
    }
    // A failed open also ends up here, since the stream stays in its failed state through the
    // writes above.
    if (!f) throw std::runtime_error("cannot write " + path);
    out.record(kind, path);
}

// Interleaved stereo to Ogg Vorbis at quality 0.4, with a fixed stream serial so the
// bytes are the same on every run.
void writeOgg(Output& out, const std::string& name, const Samples& left, const Samples& right) {
    std::string path = out.folder("sounds") + "/" + name + ".ogg";
    std::ofstream f(path, std::ios::binary);
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.4f) != 0)
        throw std::runtime_error("vorbis encoder refused its settings");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "shooter assetgen");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x5e0d);
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    // The three header packets must enter the stream in this order and before audio. The flush
    // loop below pushes them out at once, so that audio begins on a page of its own, as Vorbis in
    // Ogg requires.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto writePage = [&] {
        f.write(reinterpret_cast<const char*>(page.header), page.header_len);
        f.write(reinterpret_cast<const char*>(page.body), page.body_len);
    };
    while (ogg_stream_flush(&os, &page)) writePage();
    // The length is taken from the left channel, and the same count is read from the right, so
    // right must be at least as long.
    std::size_t pos = 0, total = left.size();
    bool eos = false;
    while (!eos) {
        // An 8 s loop has 352800 samples: 86 chunks of 4096, one of 544, then a pass with n at 0
        // that ends the stream.
        std::size_t n = std::min<std::size_t>(4096, total - pos);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input is over, so it drains what it
            // holds and marks the last packet.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            // The encoder takes one plain float array per channel, so the two buffers are copied
            // separately and not interleaved.
            std::memcpy(buf[0], left.data() + pos, n * sizeof(float));
            std::memcpy(buf[1], right.data() + pos, n * sizeof(float));
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            pos += n;
        }
        // One chunk may complete several blocks or none, because the encoder works in block sizes
        // of its own; hence a loop, not a single call.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is passed here because the finished packets are collected from the bitrate
            // manager just below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet p;
            while (vorbis_bitrate_flushpacket(&vd, &p)) {
                ogg_stream_packetin(&os, &p);
                while (ogg_stream_pageout(&os, &page)) {
                    writePage();
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // After the closing pass no input is left. If the last page has not come out by then, the
        // rest is flushed and the loop ended here, or it would go round again with nothing to
        // encode.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page)) writePage();
            eos = true;
        }
    }
    // Torn down in reverse of the set-up, with the info struct last because the encoder state was
    // built on it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    if (!f) throw std::runtime_error("cannot write " + path);
    out.record("music", path);
}

// ---- Building blocks -------------------------------------------------------------------

struct LowPass {
    // The share of the gap to the input that is closed at each sample. A cutoff of 5000 Hz gives
    // about 0.51, one of 200 Hz about 0.03, which follows slowly and leaves a dull rumble.
    float a, y = 0;
    explicit LowPass(float cutoff) : a(1 - std::exp(-kTau * cutoff / kRate)) {}
    // Each call moves the filter on by one sample, so an instance serves one signal, fed in order.
    float operator()(float x) { return y += a * (x - y); }
};

// Noise burst through a low pass, decaying with time constant `decay`.
void noiseBurst(Samples& s, float start, float length, float decay, float cutoff, float gain,
                Rng& rng) {
    LowPass lp(cutoff);
    std::size_t a = static_cast<std::size_t>(start * kRate),
                n = static_cast<std::size_t>(length * kRate);
    // Noise that would run past the buffer is cut off, not wrapped as in tone.
    for (std::size_t i = 0; i < n && a + i < s.size(); ++i) {
        float t = float(i) / kRate;
        // The level falls to about 37% after one decay and 5% after three. One random number is
        // drawn per sample written, so a changed length also shifts the noise of later bursts that
        // share this rng.
        s[a + i] += gain * std::exp(-t / decay) * lp(rng.range(-1, 1));
    }
}

// A sine whose pitch falls from f0 to f1: the body of shots, kicks and explosions.
void thump(Samples& s, float start, float length, float f0, float f1, float decay, float gain) {
    std::size_t a = static_cast<std::size_t>(start * kRate),
                n = static_cast<std::size_t>(length * kRate);
    float phase = 0;
    for (std::size_t i = 0; i < n && a + i < s.size(); ++i) {
        float t = float(i) / kRate;
        // The fall has a fixed time constant of 1/30 s whatever the length: a kick from 150 to 45
        // Hz has dropped to about 84 Hz after 33 ms.
        float f = f1 + (f0 - f1) * std::exp(-t * 30);
        // Phase is summed step by step because the pitch keeps moving; the sine of frequency times
        // time would bend the pitch wrongly.
        phase += kTau * f / kRate;
        s[a + i] += gain * std::exp(-t / decay) * std::sin(phase);
    }
}

// Harmonic h is weighted by 1/h², so higher counts brighten the tone gently. The release comes on
// top of length, and the buffer must not be empty because the write index is taken modulo its
// size.
void tone(Samples& s, float start, float length, float freq, float gain, float attack = 0.01f,
          float release = 0.1f, int harmonics = 3) {
    std::size_t a = static_cast<std::size_t>(start * kRate),
                n = static_cast<std::size_t>((length + release) * kRate);
    for (std::size_t i = 0; i < n; ++i) {
        float t = float(i) / kRate;
        // A linear rise over attack, then after length a decay with time constant 0.3 of release.
        // That leaves about 4% at the cut-off, low enough not to click.
        float env = std::min(1.0f, t / attack) *
                    (t > length ? std::exp(-(t - length) / (release * 0.3f)) : 1.0f);
        float v = 0;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(kTau * freq * h * t) / (h * h);
        s[(a + i) % s.size()] += gain * env * v;  // wraps: loops stay seamless
    }
}

// The second partial at 2.76 times the pitch is not a harmonic, which makes this ring like struck
// metal where tone sounds musical. It runs for six decays, when about 0.25% is left.
void ping(Samples& s, float start, float freq, float decay, float gain) {
    std::size_t a = static_cast<std::size_t>(start * kRate),
                n = static_cast<std::size_t>(decay * 6 * kRate);
    for (std::size_t i = 0; i < n && a + i < s.size(); ++i) {
        float t = float(i) / kRate;
        s[a + i] += gain * std::exp(-t / decay) *
                    (std::sin(kTau * freq * t) + 0.4f * std::sin(kTau * freq * 2.76f * t));
    }
}

// ---- Effects -------------------------------------------------------------------------

struct ShotShape {
    const char* name;
    // Times are in seconds, cutoff and bodyHz in hertz. echo is both the delay of the echo and its
    // switch: 0 leaves it out.
    float length, crackDecay, cutoff, bodyHz, bodyDecay, tail, echo;
};

void shots(Output& out) {
    const ShotShape shapes[] = {
        {"shot_pistol", 0.35f, 0.02f, 5000, 180, 0.05f, 0.08f, 0.0f},
        {"shot_smg", 0.25f, 0.015f, 6500, 220, 0.035f, 0.05f, 0.0f},
        {"shot_rifle", 0.6f, 0.03f, 4200, 140, 0.07f, 0.15f, 0.25f},
        {"shot_shotgun", 0.8f, 0.06f, 2500, 90, 0.12f, 0.25f, 0.3f},
        {"shot_sniper", 1.4f, 0.025f, 7000, 110, 0.1f, 0.45f, 0.45f},
        {"shot_machinegun", 0.45f, 0.035f, 3500, 120, 0.06f, 0.12f, 0.15f},
    };
    // Seeds go by table position, so a row put in the middle changes the noise of the shots after
    // it.
    std::uint32_t seed = 1;
    for (const ShotShape& g : shapes) {
        Rng rng(seed++);
        Samples s = silence(g.length);
        noiseBurst(s, 0, 0.02f, 0.004f, 12000, 1.0f, rng);                 // the crack
        noiseBurst(s, 0, g.length, g.crackDecay, g.cutoff, 0.8f, rng);     // the blast
        noiseBurst(s, 0, g.length, g.tail, g.cutoff * 0.25f, 0.35f, rng);  // the rumble
        // The body starts at three times its resting pitch; the rifle drops from 420 to 140 Hz.
        thump(s, 0, g.length, g.bodyHz * 3, g.bodyHz, g.bodyDecay, 0.7f);
        // The echo fills what is left after its delay. For the rifle it starts at 0.25 s, lasts
        // 0.35 s, and is duller than the blast with a cutoff of 840 Hz.
        if (g.echo > 0)
            noiseBurst(s, g.echo, g.length - g.echo, g.tail * 0.6f, g.cutoff * 0.2f, 0.15f, rng);
        normalise(s, 0.95f);
        writeWav(out, "sound", g.name, s);
    }
}

void reloads(Output& out) {
    struct Reload {
        const char* name;
        std::vector<std::pair<float, float>> clicks;  // time, pitch
        float length;
    } reloads[] = {
        {"reload_pistol", {{0.05f, 1800}, {0.45f, 1200}, {0.75f, 2400}}, 1.0f},
        {"reload_rifle", {{0.05f, 1500}, {0.6f, 1100}, {1.1f, 2000}, {1.3f, 2600}}, 1.6f},
        {"reload_shotgun",
         {{0.1f, 900}, {0.45f, 900}, {0.8f, 900}, {1.2f, 1400}, {1.35f, 1100}},
         1.6f},
    };
    std::uint32_t seed = 40;
    for (const Reload& r : reloads) {
        Rng rng(seed++);
        Samples s = silence(r.length);
        // A click is a short noise tick with a pitched ping on top. The clicks share one rng, so
        // their ticks differ within a reload.
        for (auto [t, f] : r.clicks) {
            noiseBurst(s, t, 0.05f, 0.006f, 8000, 0.6f, rng);
            ping(s, t, f, 0.012f, 0.4f);
        }
        normalise(s, 0.8f);
        writeWav(out, "sound", r.name, s);
    }
}

void effects(Output& out) {
    for (int i = 0; i < 4; ++i) {
        Rng rng(60 + static_cast<std::uint32_t>(i));
        Samples s = silence(0.22f);
        // The cutoff climbs from 900 to 1350 Hz over the four steps and each has its own seed, so
        // repeated footsteps do not sound identical.
        noiseBurst(s, 0, 0.22f, 0.03f, 900 + 150 * i, 1.0f, rng);
        noiseBurst(s, 0.01f, 0.1f, 0.015f, 3000, 0.25f, rng);  // grit
        thump(s, 0, 0.15f, 120, 70, 0.03f, 0.4f);
        normalise(s, 0.6f);
        writeWav(out, "sound", "footstep_" + std::to_string(i + 1), s);
    }
    {
        Rng rng(70);
        Samples s = silence(0.4f);
        noiseBurst(s, 0, 0.4f, 0.02f, 9000, 1.0f, rng);
        ping(s, 0, 3100, 0.03f, 0.3f);
        normalise(s, 0.8f);
        writeWav(out, "sound", "impact_concrete", s);
    }
    {
        Rng rng(71);
        Samples s = silence(0.3f);
        noiseBurst(s, 0, 0.3f, 0.04f, 700, 1.0f, rng);
        thump(s, 0, 0.2f, 160, 60, 0.05f, 0.8f);
        normalise(s, 0.8f);
        writeWav(out, "sound", "impact_flesh", s);
    }
    {
        Rng rng(72);
        Samples s = silence(0.9f);
        noiseBurst(s, 0, 0.05f, 0.005f, 10000, 0.6f, rng);
        // Three unrelated pitches make a clang, not a chord. Each ping lasts 0.72 s, inside the
        // 0.9 s buffer.
        for (float f : {820.0f, 1370.0f, 2210.0f}) ping(s, 0, f, 0.12f, 0.3f);
        normalise(s, 0.7f);
        writeWav(out, "sound", "impact_metal", s);
    }
    {
        Rng rng(73);
        Samples s = silence(0.35f);
        noiseBurst(s, 0, 0.35f, 0.03f, 2500, 1.0f, rng);
        ping(s, 0, 420, 0.03f, 0.5f);
        normalise(s, 0.75f);
        writeWav(out, "sound", "impact_wood", s);
    }
    {
        Rng rng(74);
        Samples s = silence(3.0f);
        noiseBurst(s, 0, 0.08f, 0.02f, 12000, 1.0f, rng);
        // Longer layers have lower cutoffs, so the bang opens bright and ends as a deep rumble.
        noiseBurst(s, 0, 3.0f, 0.5f, 600, 1.2f, rng);
        noiseBurst(s, 0.05f, 2.9f, 0.9f, 200, 0.9f, rng);
        thump(s, 0, 1.5f, 90, 28, 0.4f, 1.0f);
        normalise(s, 0.98f);
        writeWav(out, "sound", "explosion", s);
    }
    {
        Samples s = silence(0.06f);
        ping(s, 0, 1500, 0.008f, 0.8f);
        normalise(s, 0.7f);
        writeWav(out, "sound", "ui_click", s);
    }
    {
        // The final notes end at 0.42 + 0.8 + 0.4 = 1.62 s. A buffer shorter than that would wrap
        // their tails onto the opening, because tone writes round the end.
        Samples s = silence(2.0f);
        float notes[] = {523.25f, 659.25f, 783.99f, 1046.5f};
        for (int i = 0; i < 4; ++i)
            tone(s, i * 0.14f, i == 3 ? 0.8f : 0.12f, notes[i], 0.4f, 0.005f, 0.4f, 4);
        // Two lower notes join the fourth at 3 * 0.14 = 0.42 s, turning the run into a closing
        // chord.
        tone(s, 0.42f, 0.8f, 659.25f, 0.25f, 0.005f, 0.4f, 3);
        tone(s, 0.42f, 0.8f, 783.99f, 0.25f, 0.005f, 0.4f, 3);
        normalise(s, 0.8f);
        writeWav(out, "sound", "level_complete", s);
    }
    {
        Rng rng(75);
        Samples s = silence(0.5f);
        noiseBurst(s, 0, 0.08f, 0.01f, 6000, 0.5f, rng);
        ping(s, 0.02f, 700, 0.05f, 0.6f);
        normalise(s, 0.7f);
        writeWav(out, "sound", "pickup", s);
    }
    {
        Samples s = silence(0.15f);
        ping(s, 0, 2600, 0.01f, 0.7f);
        normalise(s, 0.5f);
        writeWav(out, "sound", "empty_click", s);
    }
}

// ---- Music ---------------------------------------------------------------------------

float midi(int note) {
    // Note 69 is 440 Hz and twelve steps double it, so 57 gives 220 Hz. The float divisor matters:
    // integer division would drop the steps within an octave.
    return 440.0f * std::pow(2.0f, (note - 69) / 12.0f);
}

void music(Output& out) {
    const float beat = 0.5f;  // 120 beats a minute
    {
        // Menu: four bars of slow chords with a gentle arpeggio, 8 s, looping.
        Samples l = silence(16 * beat), r = silence(16 * beat);
        // MIDI notes of A minor, F, C and G major, one chord to a bar.
        int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
        for (int bar = 0; bar < 4; ++bar) {
            for (int n : chords[bar]) {
                // The last bar's chord starts at 6 s and rings for 2.4 s, so its final 0.4 s wraps
                // to the start and covers the loop point.
                tone(l, bar * 4 * beat, 4 * beat - 0.2f, midi(n), 0.12f, 0.3f, 0.6f, 2);
                // The right side plays the chord an octave higher at half the gain, which widens
                // the stereo image.
                tone(r, bar * 4 * beat, 4 * beat - 0.2f, midi(n + 12), 0.06f, 0.3f, 0.6f, 2);
            }
            for (int step = 0; step < 8; ++step) {
                // Steps 0 to 3 sit one octave above the chord and 4 to 7 two octaves, cycling
                // through its three notes: step 5 in the first bar is 64 + 24 = 88.
                int n = chords[bar][step % 3] + 12 * (1 + step / 4);
                Samples& ch = step % 2 ? r : l;
                tone(ch, (bar * 4 + step * 0.5f) * beat, 0.2f, midi(n), 0.08f, 0.005f, 0.3f, 3);
            }
            // The root two octaves down goes equally to both sides, so the bass stays centred.
            tone(l, bar * 4 * beat, 3.5f * beat, midi(chords[bar][0] - 24), 0.15f, 0.05f, 0.3f, 2);
            tone(r, bar * 4 * beat, 3.5f * beat, midi(chords[bar][0] - 24), 0.15f, 0.05f, 0.3f, 2);
        }
        normalise(l, 0.7f), normalise(r, 0.7f);
        writeOgg(out, "music_menu", l, r);
    }
    {
        // Level: a driving bass line over kick, snare and hats, 8 s, looping.
        Samples l = silence(16 * beat), r = silence(16 * beat);
        Rng rng(90);
        int bass[16] = {45, 45, 57, 45, 43, 43, 55, 43, 41, 41, 53, 41, 40, 40, 52, 44};
        for (int b = 0; b < 16; ++b) {
            float t = b * beat;
            for (Samples* ch : {&l, &r}) {
                thump(*ch, t, 0.3f, 150, 45, 0.08f, 0.7f);  // kick on every beat
                tone(*ch, t, beat * 0.4f, midi(bass[b]), 0.22f, 0.005f, 0.05f, 5);
                // The bass repeats on the half beat. The last one ends at 7.95 s, just inside the
                // 8 s loop.
                tone(*ch, t + beat * 0.5f, beat * 0.3f, midi(bass[b]), 0.16f, 0.005f, 0.05f, 5);
            }
            if (b % 2 == 1) {
                // Separate seeds for left and right make the two noises differ, so the snare
                // sounds wide while kick and bass stay in the middle.
                Rng snareL(100 + static_cast<std::uint32_t>(b)),
                    snareR(200 + static_cast<std::uint32_t>(b));
                noiseBurst(l, t, 0.2f, 0.05f, 5000, 0.5f, snareL);
                noiseBurst(r, t, 0.2f, 0.05f, 5000, 0.5f, snareR);
            }
            // Hats fall between the other hits, a quarter beat in on the left and three quarters
            // in on the right. The last ends at 7.925 s; one running past 8 s would be cut, since
            // noiseBurst does not wrap.
            for (int h = 0; h < 2; ++h)
                noiseBurst(h ? r : l, t + h * beat * 0.5f + beat * 0.25f, 0.05f, 0.01f, 12000,
                           0.15f, rng);
        }
        normalise(l, 0.75f), normalise(r, 0.75f);
        writeOgg(out, "music_level", l, r);
    }
}

// ---- Voices --------------------------------------------------------------------------

void speak(Output& out, const std::string& name, const std::string& text, const std::string& voice,
           int pitch) {
    std::string path = out.folder("sounds") + "/" + name + ".wav";
    std::string p = std::to_string(pitch);
    // Arguments go straight to the program, never through a shell.
    std::vector<std::string> args = {"espeak-ng", "-v", voice, "-s", "165",
                                     "-p",        p,    "-w",  path, text};
    // These pointers reach into the strings of args, so args must stay unchanged until the spawn.
    // The closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // The program is looked up on PATH and inherits this process's environment. Failure comes back
    // as the return value.
    if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("espeak-ng could not be started (is it installed?)");
    int status = 0;
    // Waiting here means the voice file is finished before it is checked, and lines are spoken one
    // at a time.
    waitpid(pid, &status, 0);
    // The exit code has meaning only after a normal exit, so that is tested first; a child killed
    // by a signal counts as failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(path))
        throw std::runtime_error("espeak-ng failed to speak \"" + text + "\"");
    out.record("voice", path);
}

void voices(Output& out) {
    struct Line {
        const char* name;
        const char* text;
    } lines[] = {
        {"taunt_1", "Come out and fight!"},
        {"taunt_2", "You can't hide forever!"},
        {"taunt_3", "Is that all you've got?"},
        {"alert_1", "Contact! Enemy spotted!"},
        {"alert_2", "There he is! Open fire!"},
        {"follow_1", "Right behind you."},
        {"follow_2", "On your six, let's move."},
        {"stay_1", "Holding this position."},
        {"stay_2", "Okay, I'll wait here."},
        {"moveto_1", "Moving there now."},
        {"moveto_2", "On my way."},
        {"joke_1", "Why did the sniper cross the road? He didn't. He stayed hidden."},
        {"joke_2", "Stop poking me. I'm ticklish, and I have a rifle."},
    };
    int i = 0;
    for (const Line& l : lines) {
        ++i;
        speak(out, l.name, l.text, i % 2 ? "en" : "en-us", 40 + (i * 7) % 25);
    }
}

}  // namespace

// The groups share no generator state, so their order affects the order of the records but not the
// sounds.
void generateSounds(Output& out) {
    shots(out);
    reloads(out);
    effects(out);
    music(out);
    voices(out);
}

}  // namespace assetgen
