#ifndef CONV_RULES_UTF8_H
#define CONV_RULES_UTF8_H

#include <cstdint>
#include <string>
#include <string_view>

namespace conv {

// UTF-8 as RFC 3629 has it: the settings file's text and a recording's tags are
// read as UTF-8 where they are, and everything else is made into it.

// True when `bytes` are UTF-8: no byte that cannot start or continue a character,
// no overlong form, surrogate or code point past U+10FFFF.
bool IsUtf8(std::string_view bytes);

// Appends the character `code` (at most U+10FFFF) to `text` in UTF-8.
void AppendUtf8(std::string& text, std::uint32_t code);

}  // namespace conv

#endif
