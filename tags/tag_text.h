#ifndef CONV_TAGS_TAG_TEXT_H
#define CONV_TAGS_TAG_TEXT_H

#include <string>
#include <string_view>

namespace conv {

// The text of a field whose code page no one declared (RIFF INFO, bext, AIFF's
// text chunks): UTF-8 where its bytes are valid UTF-8, Latin-1 otherwise; as for
// every tag, up to its first NUL, trailing blanks trimmed.
std::string UndeclaredText(std::string_view bytes);

// Latin-1 bytes as UTF-8, up to the first NUL, trailing blanks trimmed.
std::string Latin1Text(std::string_view bytes);

// UTF-16 code units (an unpaired surrogate read as U+FFFD) as UTF-8, up to the
// first NUL, trailing blanks trimmed.
std::string Utf16Text(std::string_view bytes, bool bigEndian);

}  // namespace conv

#endif
