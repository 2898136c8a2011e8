#ifndef CONV_TESTS_SOURCE_FILES_H
#define CONV_TESTS_SOURCE_FILES_H

// The tests' AIFF and FLAC files; their WAV files and tone samples are in wave.h.
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/wave.h"

namespace conv {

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

// How a FLAC stream is stored.
enum class FlacContainer { Native, Ogg };

// A FLAC file of `frames` frames of 16-bit mono at `rate`, native or in Ogg; its
// header's total is `total` (an encoder that cannot seek back leaves what it was
// told at the start); empty when libFLAC failed.
inline std::string Flac(std::uint32_t rate, std::uint64_t frames, std::uint64_t total,
                        FlacContainer container = FlacContainer::Native) {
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
    if (container == FlacContainer::Ogg) {
        FLAC__stream_encoder_init_ogg_stream(encoder, nullptr, write, nullptr, nullptr, nullptr,
                                             &bytes);
    } else {
        FLAC__stream_encoder_init_stream(encoder, write, nullptr, nullptr, nullptr, &bytes);
    }
    std::vector<FLAC__int32> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<FLAC__int32>((i * 37) % 2000);
    const bool encoded =
        FLAC__stream_encoder_process_interleaved(encoder, samples.data(), frames) &&
        FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    return encoded ? bytes : std::string();
}

}  // namespace conv

#endif
