#ifndef CONV_TESTS_FUZZ_TEXT_WALK_H
#define CONV_TESTS_FUZZ_TEXT_WALK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/paths.h"

namespace conv {
namespace fuzz {

// The style a fuzz input asks for with its first byte: POSIX, Windows with a
// single-byte code page, or Windows with Shift-JIS, whose trail bytes include
// the backslash (0x5C) and the double quote (0x22).
PathStyle StyleFor(std::uint8_t selector);

// The offsets at which a character of `text` starts, walked from its first byte
// as the style reads it (a lead byte takes the byte after it along), plus the
// end of the text. A rule that cuts text anywhere else splits a character.
std::vector<std::size_t> CharacterStarts(const std::string& text, const PathStyle& style);

// True when the character of `text` starting at `offset` is the single byte `byte`.
bool IsSingleByte(const std::string& text, std::size_t offset, char byte,
                  const std::vector<std::size_t>& starts);

}  // namespace fuzz
}  // namespace conv

#endif
