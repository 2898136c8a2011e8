#ifndef CONV_PROOF_FLAC_LENGTH_H
#define CONV_PROOF_FLAC_LENGTH_H

#include "proof/bytes.h"
#include "proof/source_length.h"

namespace conv {

// A native FLAC file's length from its STREAMINFO block, read by libFLAC; Unknown
// for anything else and where the block gives no total (0).
SourceLength FlacLength(ByteReader& source);

}  // namespace conv

#endif
