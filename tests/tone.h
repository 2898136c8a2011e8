#ifndef CONV_TESTS_TONE_H
#define CONV_TESTS_TONE_H

#include <cmath>
#include <string>
#include <vector>

#include "tests/wave.h"
#include "tone_opus_bytes.h"

namespace conv {

// One second of a 440 Hz tone, 48 kHz mono, as a recorder leaves it.
inline std::string ToneWave() {
    std::vector<std::int16_t> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * Pi * 440 * i / 48000.0));
    }
    return PcmWave(48000, 1, samples);
}

// What the real encoder made of ToneWave(): a whole Ogg Opus stream of one second.
inline std::string ToneOpus() {
    return std::string(reinterpret_cast<const char*>(ToneOpusBytes), sizeof ToneOpusBytes);
}

}  // namespace conv

#endif
