#ifndef CONV_PROOF_NUMBERS_H
#define CONV_PROOF_NUMBERS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace conv {

// The unsigned numbers of the formats conv reads, `width` bytes (at most 8) at `at`:
// least significant byte first (WAV, Ogg, Vorbis comments) ...
inline std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// ... or most significant byte first (AIFF, ID3, FLAC).
inline std::uint64_t BigEndian(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace conv

#endif
