#include "identity/private_name.h"

#include <cstdint>

namespace conv {

namespace {

const std::string kMark = ".conv-removing";
constexpr std::size_t kHashDigits = 16;

// FNV-1a over the whole name, in kHashDigits hexadecimal digits.
std::string HashOf(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : name) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text(kHashDigits, '0');
    for (std::size_t at = kHashDigits; at-- > 0; hash >>= 4) text[at] = kDigits[hash & 15];
    return text;
}

}  // namespace

std::string PrivateNameFor(const std::string& name, long nameLimit, int attempt) {
    const std::string tail = kMark + (attempt == 0 ? std::string() : std::to_string(attempt));
    // Room for the longest tail, so that every attempt of a name takes the same form.
    const std::size_t limit = nameLimit > 0 ? static_cast<std::size_t>(nameLimit) : 0;
    if (name.size() + kMark.size() + 1 <= limit) return name + tail;
    const std::string hash = "~" + HashOf(name);
    std::size_t kept =
        limit > hash.size() + kMark.size() + 1 ? limit - hash.size() - kMark.size() - 1 : 0;
    if (kept > name.size()) kept = name.size();
    // Never half a UTF-8 character.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    return name.substr(0, kept) + hash + tail;
}

std::string RecordingNameLeftUnder(const std::string& name) {
    std::size_t end = name.size();
    if (end > 0 && name[end - 1] >= '1' && name[end - 1] <= '9') --end;
    if (end <= kMark.size() || name.compare(end - kMark.size(), kMark.size(), kMark) != 0)
        return std::string();
    const std::string recording = name.substr(0, end - kMark.size());
    // A name cut short ends in its hash.
    const std::size_t hashAt =
        recording.size() > kHashDigits ? recording.size() - kHashDigits - 1 : 0;
    if (hashAt > 0 && recording[hashAt] == '~' &&
        recording.find_first_not_of("0123456789abcdef", hashAt + 1) == std::string::npos)
        return std::string();
    return recording;
}

}  // namespace conv
