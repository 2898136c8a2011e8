#ifndef CONV_PROOF_SOURCE_LENGTH_H
#define CONV_PROOF_SOURCE_LENGTH_H

#include <cstdint>
#include <string>

#include "proof/bytes.h"
#include "proof/encoder_options.h"

namespace conv {

// What a recording holds, as the encoder reads it: `frames` at `rate` in
// `channels`. Unknown where this reader does not know the recording's form;
// Unproven where the recording itself shows that no conversion of it can be
// whole (`why` says how); Misread where the encoder would read its samples other
// than its header lays them out (`why` says how, and what makes it readable);
// Unreadable on a read error.
struct SourceLength {
    enum Kind { Known, Unknown, Unproven, Misread, Unreadable } kind = Unknown;
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::string why;

    // A length of no frames of this kind, for the kinds other than Known.
    static SourceLength Of(Kind kind, std::string why = "") {
        SourceLength length;
        length.kind = kind;
        length.why = std::move(why);
        return length;
    }
};

// WAV (PCM, float, WAVE_FORMAT_EXTENSIBLE), AIFF and AIFF-C, read as the encoder
// reads them, except that audio the header does not cover counts: a WAV data
// length of 0, 0xFFFFFFFF or one too large to be meant, and an AIFF frame count
// of 0, mean to the end of the file. Bytes after the sound chunk are not sound
// where they are chunks (at the padded or the unpadded end of the one before),
// zeros, an id3 chunk or its stub, or lie past a container size that reaches
// beyond the sound chunk; any other bytes there may be samples a recorder added
// without mending its header, and count. A header that claims more than the file
// or its sound chunk holds (unless told to ignore a WAV header's length) and a
// second audio chunk are Unproven; a WAV whose block align and byte rate lay its
// samples out otherwise than the encoder reads them (24 bits in 4-byte slots) is
// Misread. With raw options, the samples as they lay them out, and Unproven for
// a file that begins as an audio container (WAV, RF64, BW64, Wave64, AIFF, FLAC,
// Ogg, CAF). Anything else is Unknown.
SourceLength HeaderLength(ByteReader& source, const EncoderOptions& options);

// `frames` at `rate` in 48 kHz samples, rounded up as the encoder's resampling rounds.
std::uint64_t At48kHz(std::uint64_t frames, std::uint32_t rate);

}  // namespace conv

#endif
