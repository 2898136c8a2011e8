#ifndef CONV_PROOF_FLAC_LENGTH_H
#define CONV_PROOF_FLAC_LENGTH_H

#include "proof/bytes.h"
#include "proof/source_length.h"

namespace conv {

// A FLAC recording's length, at the rate and in the channels of its STREAMINFO:
// a native FLAC's total from STREAMINFO where it is set; otherwise, and always
// in Ogg, the frames libFLAC decodes, as the encoder decodes them. A decoded
// stream that is damaged (lost sync, a frame's checksum, the MD5 signature), cut
// short (a part frame or page at the end) or other than a total it states is
// Unproven; anything that is no FLAC is Unknown.
SourceLength FlacLength(ByteReader& source);

}  // namespace conv

#endif
