#include "settings/document_text.h"

#include <cstdint>

namespace conv {

namespace {

bool StartsWith(const std::string& bytes, const char* mark) {
    return bytes.compare(0, std::char_traits<char>::length(mark), mark) == 0;
}

void AppendUtf8(std::uint32_t code, std::string& text) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | code >> 18);
        text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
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
        AppendUtf8(code, text);
    }
    return true;
}

}  // namespace

bool IsUtf8(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length;
        std::uint32_t code;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - at < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        const std::uint32_t least = length == 3 ? 0x800 : 0x10000;
        if ((length > 2 && code < least) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        at += length;
    }
    return true;
}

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
