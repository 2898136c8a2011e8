#ifndef CONV_PROOF_PROOF_H
#define CONV_PROOF_PROOF_H

#include <string>

#include "proof/bytes.h"
#include "proof/encoder_options.h"
#include "proof/source_length.h"

namespace conv {

// Whether an Opus file proves the conversion of its recording, and if not, why:
// which check failed, with its figures.
struct Verdict {
    bool proven = false;
    std::string why;
};

// Proven when `output` is one whole Ogg Opus stream exactly as long as what
// `source` holds, as the encoder told `options` reads it, made from its rate and
// with its channels (or those a downmix asks for). `decoded`, where given, is
// FlacLength of this same `source`, worked out while the encoder ran, and is
// taken in its place.
Verdict ProveConversion(ByteReader& source, ByteReader& output, const EncoderOptions& options,
                        const SourceLength* decoded = nullptr);

// Why `source`, as the encoder told `options` reads it, must not be handed to
// it: a recording whose samples it would read other than they are laid out,
// said with what makes it readable. Empty for any other.
std::string EncoderMisreads(ByteReader& source, const EncoderOptions& options);

}  // namespace conv

#endif
