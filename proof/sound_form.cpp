#include "proof/sound_form.h"

#include <cstdint>
#include <cstdio>

#include "proof/bytes.h"
#include "proof/chunks.h"
#include "proof/cursor.h"
#include "proof/numbers.h"

namespace conv {

namespace {

// The first bytes as a file of their own.
class FirstBytes : public ByteReader {
public:
    explicit FirstBytes(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t Size() override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::size_t length, std::string& bytes) override {
        bytes = offset < bytes_.size() ? bytes_.substr(offset, length) : std::string();
        return true;
    }

private:
    const std::string& bytes_;
};

SoundForm Other(std::string name) { return SoundForm{false, std::move(name)}; }

// A WAV format tag's name; empty for PCM and float, which the encoder reads, and
// for 0, which no writer means (a damaged header).
std::string WaveFormatName(std::uint32_t tag) {
    switch (tag) {
        case 0x0000:
        case 0x0001:
        case 0x0003:
            return "";
        case 0x0002:
            return "MS ADPCM in a WAV file";
        case 0x0006:
            return "A-law in a WAV file";
        case 0x0007:
            return "mu-law in a WAV file";
        case 0x0011:
            return "IMA ADPCM in a WAV file";
        case 0x0031:
            return "GSM 6.10 in a WAV file";
        case 0x0050:
            return "MPEG audio in a WAV file";
        case 0x0055:
            return "MP3 in a WAV file";
        default: {
            char name[48];
            std::snprintf(name, sizeof name, "format 0x%04X in a WAV file",
                          static_cast<unsigned>(tag));
            return name;
        }
    }
}

SoundForm ChunkFileForm(ByteCursor& file, const ChunkFile& chunks) {
    Chunk chunk;
    std::string fields;
    if (!chunks.bigEndian && chunks.form == "WAVE") {
        if (!FindChunk(file, chunks, 12, "fmt ", chunk) || chunk.size < 16 ||
            !file.ReadRange(chunk.Body(), 2, fields))
            return SoundForm{};
        auto tag = static_cast<std::uint32_t>(LittleEndian(fields, 0, 2));
        if (tag == 0xFFFE) {
            if (chunk.size < 40 || !file.ReadRange(chunk.Body() + 24, 2, fields))
                return SoundForm{};
            tag = static_cast<std::uint32_t>(LittleEndian(fields, 0, 2));
        }
        const std::string name = WaveFormatName(tag);
        return name.empty() ? SoundForm{} : Other(name);
    }
    if (chunks.bigEndian && chunks.form == "AIFC") {
        if (!FindChunk(file, chunks, 12, "COMM", chunk) || chunk.size < 22 ||
            !file.ReadRange(chunk.Body() + 18, 4, fields) || fields == "NONE" || fields == "sowt")
            return SoundForm{};
        return Other("AIFF-C compressed as '" + fields + "'");
    }
    return SoundForm{};
}

// The codec an Ogg file's first packet opens, where it is one the encoder does
// not read.
SoundForm OggForm(const std::string& head) {
    if (head.size() < 27) return SoundForm{};
    const std::size_t packet = 27 + static_cast<unsigned char>(head[26]);
    if (packet > head.size()) return SoundForm{};
    static const struct {
        std::string mark;
        const char* name;
    } kCodecs[] = {
        {"\x01vorbis", "Ogg Vorbis"},
        {"OpusHead", "Ogg Opus"},
        {"Speex   ", "Ogg Speex"},
        {"\x80theora", "Ogg Theora"},
    };
    for (const auto& codec : kCodecs) {
        if (head.compare(packet, codec.mark.size(), codec.mark) == 0) return Other(codec.name);
    }
    return SoundForm{};
}

}  // namespace

SoundForm FormOf(const std::string& firstBytes) {
    if (firstBytes.compare(0, 4, "OggS") == 0) return OggForm(firstBytes);
    FirstBytes bytes(firstBytes);
    ByteCursor file(bytes);
    ChunkFile chunks;
    if (OpenChunkFile(file, chunks)) return ChunkFileForm(file, chunks);
    return SoundForm{};
}

}  // namespace conv
