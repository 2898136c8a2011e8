#ifndef CONV_TAGS_RECORDING_TAGS_H
#define CONV_TAGS_RECORDING_TAGS_H

#include "proof/bytes.h"
#include "tags/tag.h"

namespace conv {

// The tags a WAV carries in its LIST INFO, bext (Broadcast WAV) and "id3 " or
// "ID3 " chunks, or an AIFF or AIFF-C in its NAME, AUTH, "(c) ", ANNO and "ID3 "
// chunks, in the order the chunks come, under the comments' names (docs/tags.md
// has the table). A chunk that does not read whole is skipped with a note; any
// other recording has none.
RecordingTags ReadRecordingTags(ByteReader& source);

}  // namespace conv

#endif
