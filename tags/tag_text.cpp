#include "tags/tag_text.h"

#include <cstdint>

#include "rules/utf8.h"

namespace conv {

namespace {

// The bytes up to the first NUL: a field is a C string padded out with NULs,
// and whatever follows its end is left over from something else.
std::string_view UpToNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

std::string TrimmedEnd(std::string text) {
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

}  // namespace

std::string Latin1Text(std::string_view bytes) {
    std::string text;
    for (const char c : UpToNul(bytes)) AppendUtf8(text, static_cast<unsigned char>(c));
    return TrimmedEnd(std::move(text));
}

std::string UndeclaredText(std::string_view bytes) {
    const std::string_view field = UpToNul(bytes);
    return IsUtf8(field) ? TrimmedEnd(std::string(field)) : Latin1Text(field);
}

std::string Utf16Text(std::string_view bytes, bool bigEndian) {
    const auto unit = [&](std::size_t at) -> std::uint32_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    };
    std::string text;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        if (code == 0) break;
        if (code >= 0xD800 && code <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(text, code);
    }
    return TrimmedEnd(std::move(text));
}

}  // namespace conv
