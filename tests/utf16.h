#ifndef CONV_TESTS_UTF16_H
#define CONV_TESTS_UTF16_H

#include <string>

namespace conv {

// Byte orders of UTF-16.
enum class Endian { Little, Big };

// `units` as the bytes of a UTF-16 file, its byte-order mark first: a document as
// Notepad's "Unicode" (little-endian) or PowerShell 5.1's `>` saves it.
inline std::string Utf16File(const std::u16string& units, Endian order) {
    std::string bytes;
    for (const char16_t unit : u"\uFEFF" + units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += order == Endian::Big ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

}  // namespace conv

#endif
