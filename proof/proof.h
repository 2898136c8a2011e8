#ifndef CONV_PROOF_PROOF_H
#define CONV_PROOF_PROOF_H

#include <string>

#include "proof/bytes.h"
#include "proof/encoder_options.h"

namespace conv {

// Whether an Opus file proves the conversion of its recording, and if not, why:
// which check failed, with its figures.
struct Verdict {
    bool proven = false;
    std::string why;
};

// Proven when `output` is one whole Ogg Opus stream exactly as long as what
// `source` holds, as the encoder told `options` reads it, made from its rate and
// with its channels (or those a downmix asks for).
Verdict ProveConversion(ByteReader& source, ByteReader& output, const EncoderOptions& options);

}  // namespace conv

#endif
