#ifndef CONV_PROOF_PROOF_H
#define CONV_PROOF_PROOF_H

#include <string>
#include <vector>

#include "proof/bytes.h"

namespace conv {

// True when `output` is a whole Ogg Opus stream whose length matches what the
// encoder read from `source`, told `encoderOptions` (the words of Params).
bool OutputProvesConversion(ByteReader& source, ByteReader& output,
                            const std::vector<std::string>& encoderOptions);

}  // namespace conv

#endif
