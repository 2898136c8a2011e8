#ifndef CONV_TAGS_CARRY_TAGS_H
#define CONV_TAGS_CARRY_TAGS_H

#include <string>
#include <vector>

#include "proof/bytes.h"
#include "proof/encoder_options.h"

namespace conv {

// Puts the tags of the recording `source` into the comments of its Opus file
// `opus`, written through `into`: each beside the encoder's own, unless Params
// sets a comment of its name (which wins) or says --discard-comments (none), or
// the same comment is there already. Gives the lines for the log: what was
// carried, and each chunk or tag that could not be. No tag is a reason to fail.
std::vector<std::string> CarryTags(ByteReader& source, ByteReader& opus, ByteWriter& into,
                                   const EncoderOptions& options);

}  // namespace conv

#endif
