#ifndef CONV_PROOF_SOURCE_LENGTH_H
#define CONV_PROOF_SOURCE_LENGTH_H

#include <cstdint>
#include <string>
#include <vector>

#include "proof/bytes.h"

namespace conv {

// How the encoder takes its input, as its options (the words of Params) tell it:
// raw samples with no header read, or a WAV header's data length ignored.
struct EncoderReading {
    bool raw = false;
    bool ignoreLength = false;
};

EncoderReading ReadingOf(const std::vector<std::string>& encoderOptions);

// What a source's header says of its length: frames at `rate`; Unknown where no
// header gives one (then only the stream is checked); Unreadable on a read error.
struct SourceLength {
    enum Kind { Known, Unknown, Unreadable } kind = Unknown;
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
};

// WAV (PCM, float, WAVE_FORMAT_EXTENSIBLE), AIFF and AIFF-C, read as the encoder
// reads them, except that audio the header does not cover counts: a data length
// of 0, 0xFFFFFFFF or past the end means to the end of the file, and bytes after
// the data that do not read as chunks are audio too. Anything else is Unknown.
SourceLength HeaderLength(ByteReader& source, const EncoderReading& reading);

// `frames` at `rate` in 48 kHz samples, rounded up as the encoder's resampling rounds.
std::uint64_t At48kHz(std::uint64_t frames, std::uint32_t rate);

}  // namespace conv

#endif
