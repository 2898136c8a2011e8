#ifndef CONV_TAGS_ID3_H
#define CONV_TAGS_ID3_H

#include <string>
#include <string_view>

#include "tags/tag.h"

namespace conv {

// The text frames of an ID3v2.3 or ID3v2.4 tag (a WAV's "id3 " or "ID3 " chunk,
// an AIFF's "ID3 "), added to `into` under the comments' names; `where` names
// the chunk in the log. A tag that does not read whole adds nothing but a note.
void ReadId3(std::string_view tag, const std::string& where, RecordingTags& into);

}  // namespace conv

#endif
