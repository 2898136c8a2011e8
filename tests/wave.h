#ifndef CONV_TESTS_WAVE_H
#define CONV_TESTS_WAVE_H

// The tests' WAV files, and the sample bytes of a tone that AIFF files share with them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace conv {

// Strict C++17 has no M_PI, and the tests' tones are built on every platform.
constexpr double Pi = 3.14159265358979323846;

inline void PutLittle(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

inline void PutBig(std::string& bytes, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A sample form a recorder writes: WAV's format tag (1 PCM, 3 float) and bits.
struct SampleForm {
    const char* name;
    std::uint16_t tag;
    std::uint16_t bits;
};

// The forms the tests write: all a recorder leaves that the encoder reads, and 32-bit
// integers, which it refuses.
const SampleForm kUnsigned8{"8-bit unsigned", 1, 8}, kPcm16{"16-bit", 1, 16},
    kPcm24{"24-bit", 1, 24}, kPcm32{"32-bit integer", 1, 32}, kFloat{"32-bit float", 3, 32};

// `frames` frames of a quiet tone in `form`, channels interleaved, little-endian
// (big-endian when `bigEndian`); 8-bit is unsigned as in WAV, signed as in AIFF.
inline std::string ToneSamples(std::uint64_t frames, std::uint32_t rate, std::uint16_t channels,
                               const SampleForm& form, bool bigEndian = false) {
    std::string bytes;
    const int width = form.bits / 8;
    bytes.reserve(frames * channels * width);
    for (std::uint64_t i = 0; i < frames; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double value = 0.25 * std::sin(2 * Pi * (220.0 + 55 * c) * i / rate);
            std::uint64_t word;
            if (form.tag == 3) {
                const float sample = static_cast<float>(value);
                std::uint32_t bits;
                static_assert(sizeof bits == sizeof sample, "a float is 32 bits");
                std::memcpy(&bits, &sample, sizeof bits);
                word = bits;
            } else {
                const std::int64_t scaled = std::llround(value * ((1LL << (form.bits - 1)) - 1));
                word =
                    static_cast<std::uint64_t>(scaled + (form.bits == 8 && !bigEndian ? 128 : 0));
            }
            if (bigEndian)
                PutBig(bytes, word, width);
            else
                PutLittle(bytes, word, width);
        }
    }
    return bytes;
}

// A WAV file's fields, each of which a test may set to anything, sound or not;
// `{rate, channels, form}` names the commonest, the rest as a recorder leaves them.
struct WaveLayout {
    WaveLayout(std::uint32_t rate = 48000, std::uint16_t channels = 1, SampleForm form = kPcm16,
               bool extensible = false, std::string before = "", std::string after = "",
               std::int64_t dataLength = -1)
        : rate(rate),
          channels(channels),
          form(form),
          extensible(extensible),
          before(std::move(before)),
          after(std::move(after)),
          dataLength(dataLength) {}

    std::uint32_t rate;
    std::uint16_t channels;
    SampleForm form;
    bool extensible;
    std::string before;            // chunks between the format and the data
    std::string after;             // bytes after the data (and its pad byte)
    std::int64_t dataLength;       // what the header says; -1: the samples' own length
    std::uint16_t slotBytes = 0;   // the bytes each sample lies in; 0: bits / 8
    std::uint16_t validBits = 0;   // extensible's valid bits; 0: the bits
    std::int64_t blockAlign = -1;  // what the header says; -1: the frame's bytes
    std::int64_t byteRate = -1;    // what the header says; -1: the rate's frames
    bool padded = true;            // odd data followed by its pad byte
};

inline std::string Wave(const WaveLayout& layout, const std::string& samples) {
    std::string format;
    const std::uint16_t slot = layout.slotBytes != 0 ? layout.slotBytes : layout.form.bits / 8;
    const std::uint16_t frameBytes = layout.channels * slot;
    PutLittle(format, layout.extensible ? 0xFFFE : layout.form.tag, 2);
    PutLittle(format, layout.channels, 2);
    PutLittle(format, layout.rate, 4);
    PutLittle(format,
              layout.byteRate >= 0 ? static_cast<std::uint64_t>(layout.byteRate)
                                   : std::uint64_t{layout.rate} * frameBytes,
              4);
    PutLittle(format,
              layout.blockAlign >= 0 ? static_cast<std::uint64_t>(layout.blockAlign) : frameBytes,
              2);
    PutLittle(format, layout.form.bits, 2);
    if (layout.extensible) {
        PutLittle(format, 22, 2);
        PutLittle(format, layout.validBits != 0 ? layout.validBits : layout.form.bits, 2);
        PutLittle(format, 0, 4);  // no speaker positions
        PutLittle(format, layout.form.tag, 2);
        format += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string wave = "RIFF";
    std::string body = "WAVEfmt ";
    PutLittle(body, format.size(), 4);
    body += format + layout.before + "data";
    PutLittle(body, layout.dataLength < 0 ? samples.size() : layout.dataLength, 4);
    body += samples;
    if (samples.size() % 2 != 0 && layout.padded) body.push_back('\0');
    body += layout.after;
    PutLittle(wave, body.size(), 4);
    return wave + body;
}

// A WAV file of `frames` frames of the quiet tone, laid out as `layout` says: in
// slots wider than the samples, each sample in the slot's low bytes, as ALSA's
// S24_LE has it.
inline std::string WaveOf(const WaveLayout& layout, std::uint64_t frames) {
    std::string samples = ToneSamples(frames, layout.rate, layout.channels, layout.form);
    const std::size_t width = layout.form.bits / 8;
    if (layout.slotBytes > width) {
        std::string slots;
        for (std::size_t at = 0; at < samples.size(); at += width) {
            const std::string sample = samples.substr(at, width);
            const char sign = (sample.back() & 0x80) != 0 ? '\xff' : '\0';
            slots += sample + std::string(layout.slotBytes - width, sign);
        }
        samples = slots;
    }
    return Wave(layout, samples);
}

// A WAV file of 16-bit PCM, as a recorder leaves it (opusenc takes no 32-bit
// integer PCM); `samples` holds the channels interleaved.
inline std::string PcmWave(std::uint32_t rate, std::uint16_t channels,
                           const std::vector<std::int16_t>& samples) {
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (const std::int16_t sample : samples)
        PutLittle(bytes, static_cast<std::uint16_t>(sample), 2);
    WaveLayout layout;
    layout.rate = rate;
    layout.channels = channels;
    return Wave(layout, bytes);
}

// A chunk of a RIFF file: four characters, the length, the body and its pad byte.
inline std::string RiffChunk(const std::string& id, const std::string& body) {
    std::string chunk = id;
    PutLittle(chunk, body.size(), 4);
    chunk += body;
    if (body.size() % 2 != 0) chunk.push_back('\0');
    return chunk;
}

}  // namespace conv

#endif
