#ifndef CONV_TESTS_WAVE_H
#define CONV_TESTS_WAVE_H

#include <cstdint>
#include <string>
#include <vector>

namespace conv {

// Strict C++17 has no M_PI, and the tests' tones are built on every platform.
constexpr double Pi = 3.14159265358979323846;

// A WAV file of 16-bit PCM, as a recorder leaves it (opusenc takes no 32-bit
// integer PCM); `samples` holds the channels interleaved.
inline std::string PcmWave(std::uint32_t rate, std::uint16_t channels,
                           const std::vector<std::int16_t>& samples) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string wave;
    wave.reserve(44 + dataBytes);
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wave.push_back(static_cast<char>(value >> (8 * i)));
    };
    wave += "RIFF";
    put(36 + dataBytes, 4);
    wave += "WAVEfmt ";
    put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * channels * 2, 4);
    put(channels * 2u, 2), put(16, 2);
    wave += "data";
    put(dataBytes, 4);
    for (const std::int16_t sample : samples) put(static_cast<std::uint16_t>(sample), 2);
    return wave;
}

}  // namespace conv

#endif
