#ifndef CONV_PROOF_OPUS_STREAM_H
#define CONV_PROOF_OPUS_STREAM_H

#include <cstdint>

#include "proof/bytes.h"

namespace conv {

// True when `file` is one whole Ogg Opus stream: headers libopusfile accepts, every
// page's checksum right, pages of one stream in sequence from its first to a last
// one marked as its end, nothing after it. Stores its length in 48 kHz samples.
bool WholeOpusStream(ByteReader& file, std::int64_t& samples);

}  // namespace conv

#endif
