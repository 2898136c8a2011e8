#ifndef CONV_PROOF_OPUS_STREAM_H
#define CONV_PROOF_OPUS_STREAM_H

#include <cstdint>

#include "proof/bytes.h"

namespace conv {

// What an Opus file's header and pages tell of it.
struct OpusStream {
    std::int64_t samples = 0;     // its length in 48 kHz samples
    std::uint32_t channels = 0;   // as its header gives them
    std::uint32_t inputRate = 0;  // the rate of what was encoded, as its header gives it
};

// True when `file` is one whole Ogg Opus stream: headers libopusfile accepts, every
// page's checksum right, pages of one stream in sequence from its first to a last
// one marked as its end, nothing after it. Stores what it tells in `stream`.
bool WholeOpusStream(ByteReader& file, OpusStream& stream);

}  // namespace conv

#endif
