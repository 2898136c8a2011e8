#ifndef CONV_TESTS_SOURCE_FILES_H
#define CONV_TESTS_SOURCE_FILES_H

#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/wave.h"

namespace conv {

// A sample form a recorder writes: WAV's format tag (1 PCM, 3 float) and bits.
struct SampleForm {
    const char* name;
    std::uint16_t tag;
    std::uint16_t bits;
};

inline void PutLittle(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

inline void PutBig(std::string& bytes, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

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
                word = static_cast<std::uint64_t>(scaled + (form.bits == 8 && !bigEndian ? 128 : 0));
            }
            if (bigEndian)
                PutBig(bytes, word, width);
            else
                PutLittle(bytes, word, width);
        }
    }
    return bytes;
}

// A WAV file's fields, each of which a test may set to anything, sound or not.
struct WaveLayout {
    std::uint32_t rate = 48000;
    std::uint16_t channels = 1;
    SampleForm form{"16-bit", 1, 16};
    bool extensible = false;
    std::string before;       // chunks between the format and the data
    std::string after;        // bytes after the data (and its pad byte)
    std::int64_t dataLength = -1;  // what the header says; -1: the samples' own length
};

inline std::string Wave(const WaveLayout& layout, const std::string& samples) {
    std::string format;
    const std::uint16_t frameBytes = layout.channels * (layout.form.bits / 8);
    PutLittle(format, layout.extensible ? 0xFFFE : layout.form.tag, 2);
    PutLittle(format, layout.channels, 2);
    PutLittle(format, layout.rate, 4);
    PutLittle(format, std::uint64_t{layout.rate} * frameBytes, 4);
    PutLittle(format, frameBytes, 2);
    PutLittle(format, layout.form.bits, 2);
    if (layout.extensible) {
        PutLittle(format, 22, 2);
        PutLittle(format, layout.form.bits, 2);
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
    if (samples.size() % 2 != 0) body.push_back('\0');
    body += layout.after;
    PutLittle(wave, body.size(), 4);
    return wave + body;
}

// An AIFF file (or AIFF-C with `compression`, "NONE" or "sowt"), 8- or 16-bit,
// whose frame count may be set apart from its samples.
inline std::string Aiff(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                        std::uint32_t frames, const std::string& samples,
                        const std::string& compression = "", const std::string& after = "") {
    std::string common;
    PutBig(common, channels, 2);
    PutBig(common, frames, 4);
    PutBig(common, bits, 2);
    // The rate as an 80-bit extended float.
    int exponent = 63;
    std::uint64_t mantissa = rate;
    while ((mantissa & (1ULL << 63)) == 0) mantissa <<= 1, --exponent;
    PutBig(common, 16383 + exponent, 2);
    PutBig(common, mantissa, 8);
    if (!compression.empty()) common += compression + std::string("\0", 1);
    if (common.size() % 2 != 0) common.push_back('\0');
    std::string body = compression.empty() ? "AIFF" : "AIFC";
    body += "COMM";
    PutBig(body, compression.empty() ? 18 : 23, 4);
    body += common + "SSND";
    PutBig(body, samples.size() + 8, 4);
    PutBig(body, 0, 8);
    body += samples;
    if (samples.size() % 2 != 0) body.push_back('\0');
    body += after;
    std::string aiff = "FORM";
    PutBig(aiff, body.size(), 4);
    return aiff + body;
}

// A chunk of a RIFF file: four characters, the length, the body and its pad byte.
inline std::string RiffChunk(const std::string& id, const std::string& body) {
    std::string chunk = id;
    PutLittle(chunk, body.size(), 4);
    chunk += body;
    if (body.size() % 2 != 0) chunk.push_back('\0');
    return chunk;
}

// A FLAC file of `frames` frames of 16-bit mono at `rate`; its header's total is
// `total` (an encoder that cannot seek back leaves what it was told at the start);
// empty when libFLAC failed.
inline std::string Flac(std::uint32_t rate, std::uint64_t frames, std::uint64_t total) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, 1);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, rate);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, total);
    std::string bytes;
    const auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t count,
                          uint32_t, uint32_t, void* into) {
        static_cast<std::string*>(into)->append(reinterpret_cast<const char*>(buffer), count);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &bytes);
    std::vector<FLAC__int32> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<FLAC__int32>((i * 37) % 2000);
    const bool encoded = FLAC__stream_encoder_process_interleaved(encoder, samples.data(),
                                                                  frames) &&
                         FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    return encoded ? bytes : std::string();
}

}  // namespace conv

#endif
