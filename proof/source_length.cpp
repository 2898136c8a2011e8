#include "proof/source_length.h"

#include <cstring>

#include "proof/cursor.h"

namespace conv {

namespace {

// The encoder's long options, in its order, and whether each takes a value: its
// option parser accepts any prefix and takes the first match when all matches
// agree on that, so the table is needed whole to tell which word is which.
struct LongOption {
    const char* name;
    bool takesValue;
};
constexpr LongOption kEncoderOptions[] = {
    {"quiet", false}, {"bitrate", true}, {"hard-cbr", false}, {"vbr", false},
    {"cvbr", false}, {"music", false}, {"speech", false}, {"comp", true},
    {"complexity", true}, {"framesize", true}, {"expect-loss", true},
    {"downmix-mono", false}, {"downmix-stereo", false}, {"no-downmix", false},
    {"no-phase-inv", false}, {"max-delay", true}, {"serial", true}, {"save-range", true},
    {"set-ctl-int", true}, {"help", false}, {"help-picture", false}, {"raw", false},
    {"raw-bits", true}, {"raw-rate", true}, {"raw-chan", true}, {"raw-endianness", true},
    {"ignorelength", false}, {"version", false}, {"version-short", false},
    {"comment", true}, {"artist", true}, {"title", true}, {"album", true},
    {"tracknumber", true}, {"date", true}, {"genre", true}, {"picture", true},
    {"padding", true}, {"discard-comments", false}, {"discard-pictures", false},
};

// The option a word names: an exact name, else the first of the names it begins,
// provided they agree on taking a value. Null when it names none, or several that differ.
const LongOption* OptionNamed(const std::string& name) {
    const LongOption* found = nullptr;
    for (const LongOption& option : kEncoderOptions) {
        if (name == option.name) return &option;
        if (name.empty() || std::strncmp(option.name, name.c_str(), name.size()) != 0) continue;
        if (found == nullptr)
            found = &option;
        else if (found->takesValue != option.takesValue)
            return nullptr;
    }
    return found;
}

// An unsigned number of `width` bytes at `at`, least significant byte first (WAV).
std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The same, most significant byte first (AIFF).
std::uint32_t BigEndian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A chunk's header: four characters and a length in the file's byte order.
struct Chunk {
    std::string id;
    std::uint32_t length = 0;
    std::uint64_t start = 0;  // where its body begins
    std::uint64_t next = 0;   // where the chunk after it begins (past its pad byte)
};

bool ChunkAt(ByteCursor& file, std::uint64_t at, bool bigEndian, Chunk& chunk) {
    std::string header;
    if (!file.ReadRange(at, 8, header)) return false;
    chunk.id = header.substr(0, 4);
    chunk.length = bigEndian ? BigEndian(header, 4, 4) : LittleEndian(header, 4, 4);
    chunk.start = at + 8;
    chunk.next = chunk.start + chunk.length + (chunk.length & 1);
    return true;
}

// The first chunk called `id` from `at` on, the others skipped as the encoder skips them.
bool FindChunk(ByteCursor& file, std::uint64_t at, bool bigEndian, const char* id, Chunk& chunk) {
    while (ChunkAt(file, at, bigEndian, chunk)) {
        if (chunk.id == id) return true;
        at = chunk.next;
    }
    return false;
}

// True when the bytes from `at` to the end are whole chunks with names of printable
// characters (the last one's pad byte may be missing): metadata, not audio.
bool OnlyChunksFrom(ByteCursor& file, std::uint64_t at, bool bigEndian) {
    Chunk chunk;
    while (at < file.Size()) {
        if (!ChunkAt(file, at, bigEndian, chunk)) return false;
        for (const char c : chunk.id)
            if (c < ' ' || c > '~') return false;
        if (chunk.start + chunk.length > file.Size()) return false;
        at = chunk.next;
    }
    return true;
}

SourceLength Known(std::uint64_t frames, std::uint32_t rate) {
    SourceLength length;
    length.kind = SourceLength::Known;
    length.frames = frames;
    length.rate = rate;
    return length;
}

// The audio from `start` on, up to `frames` when the header's length holds, else
// to the end of the file: what the header claims past the end, and any bytes after
// its audio that are not chunks, were recorded and count.
SourceLength AudioFrom(ByteCursor& file, std::uint64_t start, std::uint64_t frameBytes,
                       std::uint32_t rate, const std::uint64_t* frames, std::uint64_t chunksFrom,
                       bool bigEndian) {
    const std::uint64_t toEnd = start <= file.Size() ? (file.Size() - start) / frameBytes : 0;
    if (frames == nullptr || *frames > toEnd) return Known(toEnd, rate);
    return Known(OnlyChunksFrom(file, chunksFrom, bigEndian) ? *frames : toEnd, rate);
}

SourceLength WaveLength(ByteCursor& file, const EncoderReading& reading) {
    Chunk format;
    std::string fields;
    if (!FindChunk(file, 12, false, "fmt ", format) || format.length < 16 ||
        !file.ReadRange(format.start, format.length < 40 ? 16 : 40, fields))
        return SourceLength{};
    std::uint32_t tag = LittleEndian(fields, 0, 2);
    const std::uint32_t channels = LittleEndian(fields, 2, 2);
    const std::uint32_t rate = LittleEndian(fields, 4, 4);
    const std::uint32_t bits = LittleEndian(fields, 14, 2);
    if (tag == 0xFFFE) {
        if (format.length < 40) return SourceLength{};
        tag = LittleEndian(fields, 24, 2);
    }
    // The sample forms the encoder takes; it refuses the others.
    const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24);
    const bool ieeeFloat = tag == 3 && bits == 32;
    if (!(pcm || ieeeFloat) || channels == 0 || rate == 0 || rate > 0x7FFFFFFF)
        return SourceLength{};

    Chunk data;
    if (!FindChunk(file, format.next, false, "data", data)) return SourceLength{};
    const std::uint64_t frameBytes = std::uint64_t{channels} * (bits / 8);
    // The encoder reads to the end of the file when told to ignore the length,
    // and when the length is too small or too large to be meant.
    const bool meant = data.length > frameBytes * 4 && data.length < (1u << 31) - 65536;
    const std::uint64_t frames = data.length / frameBytes;
    return AudioFrom(file, data.start, frameBytes, rate,
                     reading.ignoreLength || !meant ? nullptr : &frames, data.next, false);
}

// The 80-bit extended float of an AIFF sample rate, rounded as the encoder rounds
// it; 0 when it is not one the encoder takes.
std::uint32_t AiffRate(const std::string& bytes, std::size_t at) {
    const int exponent = static_cast<int>(BigEndian(bytes, at, 2) & 0x7FFF) - 16383 - 63;
    const std::uint64_t mantissa =
        (std::uint64_t{BigEndian(bytes, at + 2, 4)} << 32) | BigEndian(bytes, at + 6, 4);
    if ((bytes[at] & 0x80) != 0 || mantissa == 0 || exponent >= 0 || exponent < -64) return 0;
    // mantissa * 2^exponent + 0.5, truncated.
    const int shift = -exponent;
    const std::uint64_t whole = shift == 64 ? 0 : mantissa >> shift;
    const bool half = (mantissa >> (shift - 1)) & 1;
    const std::uint64_t rounded = whole + (half ? 1 : 0);
    return rounded >= 1 && rounded <= 0x7FFFFFFF ? static_cast<std::uint32_t>(rounded) : 0;
}

SourceLength AiffLength(ByteCursor& file, bool compressedForm) {
    Chunk common, sound;
    std::string fields, offsets;
    if (!FindChunk(file, 12, true, "COMM", common) || common.length < 18 ||
        (compressedForm && common.length < 22) ||
        !file.ReadRange(common.start, compressedForm ? 22 : 18, fields))
        return SourceLength{};
    const std::uint32_t channels = BigEndian(fields, 0, 2);
    const std::uint64_t frames = BigEndian(fields, 2, 4);
    const std::uint32_t bits = BigEndian(fields, 6, 2);
    const std::uint32_t rate = AiffRate(fields, 8);
    if (compressedForm) {
        const std::string compression = fields.substr(18, 4);
        if (compression != "NONE" && compression != "sowt") return SourceLength{};
    }
    if (channels == 0 || channels > 0x7FFF || (bits != 8 && bits != 16) || rate == 0)
        return SourceLength{};
    if (!FindChunk(file, 12, true, "SSND", sound) || sound.length < 8 ||
        !file.ReadRange(sound.start, 8, offsets) || BigEndian(offsets, 4, 4) != 0)
        return SourceLength{};
    const std::uint64_t start = sound.start + 8 + BigEndian(offsets, 0, 4);
    // No frame count (a header never finalised) means to the end of the file.
    return AudioFrom(file, start, std::uint64_t{channels} * (bits / 8), rate,
                     frames == 0 ? nullptr : &frames, sound.next, true);
}

}  // namespace

EncoderReading ReadingOf(const std::vector<std::string>& encoderOptions) {
    EncoderReading reading;
    for (std::size_t i = 0; i < encoderOptions.size(); ++i) {
        const std::string& word = encoderOptions[i];
        if (word == "--") break;
        if (word.size() <= 2 || word.compare(0, 2, "--") != 0) continue;
        const std::size_t equals = word.find('=');
        const LongOption* option = OptionNamed(word.substr(2, equals - 2));
        if (option == nullptr) continue;
        const std::string name = option->name;
        if (name == "ignorelength") reading.ignoreLength = true;
        if (name.compare(0, 3, "raw") == 0) reading.raw = true;
        if (option->takesValue && equals == std::string::npos) ++i;
    }
    return reading;
}

SourceLength HeaderLength(ByteReader& source, const EncoderReading& reading) {
    if (reading.raw) return SourceLength{};
    ByteCursor file(source);
    std::string head;
    SourceLength length;
    if (file.ReadRange(0, 12, head)) {
        if (head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0)
            length = WaveLength(file, reading);
        else if (head.compare(0, 4, "FORM") == 0 &&
                 (head.compare(8, 4, "AIFF") == 0 || head.compare(8, 4, "AIFC") == 0))
            length = AiffLength(file, head[11] == 'C');
    }
    if (file.Failed()) return SourceLength{SourceLength::Unreadable};
    return length;
}

std::uint64_t At48kHz(std::uint64_t frames, std::uint32_t rate) {
    return frames / rate * 48000 + ((frames % rate) * 48000 + rate - 1) / rate;
}

}  // namespace conv
