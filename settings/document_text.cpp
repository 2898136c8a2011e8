#include "settings/document_text.h"

#include <cstdint>

#include "rules/utf8.h"

namespace conv {

namespace {

bool StartsWith(const std::string& bytes, const char* mark) {
    return bytes.compare(0, std::char_traits<char>::length(mark), mark) == 0;
}

// The UTF-16 code units after the two bytes of the mark, in the order it tells,
// as UTF-8.
bool FromUtf16(const std::string& bytes, bool bigEndian, std::string& text) {
    if (bytes.size() % 2 != 0) return false;
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::uint32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    text.clear();
    text.reserve(bytes.size());
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a trailing half alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            at += 2;
            const std::uint32_t low = at < bytes.size() ? unit(at) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return false;  // a leading half alone
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(text, code);
    }
    return true;
}

}  // namespace

bool DocumentText(const std::string& bytes, std::string& text, std::string& why) {
    why.clear();
    if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
        if (FromUtf16(bytes, bytes[0] == '\xFE', text)) return true;
        why = "it is marked as UTF-16, but its text is not";
        return false;
    }
    if (StartsWith(bytes, "\xEF\xBB\xBF")) {
        text = bytes.substr(3);
        if (IsUtf8(text)) return true;
        why = "it is marked as UTF-8, but its text is not";
        return false;
    }
    if (IsUtf8(bytes)) {
        text = bytes;
        return true;
    }
    return LegacyText(bytes, text, why);
}

}  // namespace conv
