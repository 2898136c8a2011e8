#include "tests/fuzz/text_walk.h"

#include <algorithm>

#include "tests/shift_jis.h"

namespace conv {
namespace fuzz {

PathStyle StyleFor(std::uint8_t selector) {
    switch (selector % 3) {
        case 0:
            return PosixStyle();
        case 1:
            return WindowsStyle(nullptr);
        default:
            return WindowsStyle(ShiftJisLeadByte);
    }
}

std::vector<std::size_t> CharacterStarts(const std::string& text, const PathStyle& style) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at < text.size()) {
        starts.push_back(at);
        const bool lead =
            style.isLeadByte != nullptr && style.isLeadByte(static_cast<unsigned char>(text[at]));
        at += (lead && at + 1 < text.size()) ? 2 : 1;
    }
    starts.push_back(text.size());
    return starts;
}

bool IsSingleByte(const std::string& text, std::size_t offset, char byte,
                  const std::vector<std::size_t>& starts) {
    const auto start = std::lower_bound(starts.begin(), starts.end(), offset);
    if (start == starts.end() || *start != offset || offset >= text.size()) return false;
    return *(start + 1) == offset + 1 && text[offset] == byte;
}

}  // namespace fuzz
}  // namespace conv
