#include "proof/source_length.h"

#include <set>
#include <string_view>
#include <vector>

#include "proof/chunks.h"
#include "proof/cursor.h"
#include "proof/numbers.h"

namespace conv {

namespace {

// Where the file's last byte that is not zero lies, plus one, looking no further
// back than `start`: `start` where all from there on are zeros.
std::uint64_t EndOfNonZero(ByteCursor& file, std::uint64_t start) {
    constexpr std::size_t kBlock = 64 * 1024;
    std::string bytes;
    for (std::uint64_t end = file.Size(); end > start; end -= bytes.size()) {
        const std::uint64_t from = end - start > kBlock ? end - kBlock : start;
        if (!file.ReadRange(from, static_cast<std::size_t>(end - from), bytes)) return end;
        const std::size_t last = bytes.find_last_not_of('\0');
        if (last != std::string::npos) return from + last + 1;
    }
    return start;
}

// What lies at a place after the sound chunk.
enum class Tail {
    End,    // nothing the encoder or any reader takes for sound, from here to the end
    Chunk,  // a whole chunk, named in printable characters
    Sound,  // bytes that may be samples
};

Tail TailAt(ByteCursor& file, const ChunkFile& chunks, const Chunk& sound, std::uint64_t at,
            std::uint64_t nonZeroEnd, Chunk& chunk) {
    // Past the end, or zeros to it.
    if (at >= nonZeroEnd) return Tail::End;
    // A container that reaches past the sound chunk says where its chunks end; one
    // that ends with the sound may be a header mended as a recording went on.
    if (chunks.declaredEnd > sound.Next() && at >= chunks.declaredEnd) return Tail::End;
    std::string head;
    const std::uint64_t left = file.Size() - at;
    if (!file.ReadRange(at, left < 4 ? left : 4, head)) return Tail::Sound;
    // Tags, even cut short or with their size left out.
    if (head == "id3 " || head == "ID3 ") return Tail::End;
    if (ChunkAt(file, chunks, at, file.Size(), chunk) && chunk.UnpaddedNext() <= file.Size()) {
        bool printable = true;
        for (const char c : chunk.id) printable = printable && c >= ' ' && c <= '~';
        if (printable) return Tail::Chunk;
    }
    return Tail::Sound;
}

// True when nothing after `sound` is sound (see HeaderLength). Each chunk's
// successor is looked for past its pad byte and where a writer that left the pad
// byte out put it; each place is looked at once. Stores in `second` whether a
// chunk on the way is another audio chunk, which the encoder never reads.
bool NothingSoundAfter(ByteCursor& file, const ChunkFile& chunks, const Chunk& sound,
                       bool& second) {
    const std::uint64_t nonZeroEnd = EndOfNonZero(file, sound.UnpaddedNext());
    struct Place {
        std::uint64_t at;
        bool second;
    };
    std::vector<Place> toLook;
    std::set<std::uint64_t> looked;
    const auto after = [&](const Chunk& chunk, bool secondSoFar) {
        for (const std::uint64_t at : {chunk.Next(), chunk.UnpaddedNext()})
            if (looked.insert(at).second) toLook.push_back({at, secondSoFar});
    };
    after(sound, false);
    while (!toLook.empty() && !file.Failed()) {
        const Place place = toLook.back();
        toLook.pop_back();
        Chunk chunk;
        const Tail tail = TailAt(file, chunks, sound, place.at, nonZeroEnd, chunk);
        if (tail == Tail::End) {
            second = place.second;
            return true;
        }
        if (tail == Tail::Chunk) after(chunk, place.second || chunk.id == sound.id);
    }
    second = false;
    return false;
}

SourceLength Known(std::uint64_t frames, std::uint32_t rate, std::uint32_t channels) {
    SourceLength length;
    length.kind = SourceLength::Known;
    length.frames = frames;
    length.rate = rate;
    length.channels = channels;
    return length;
}

// Where the audio of a recording with a header lies, and how it is laid out.
struct Audio {
    std::uint64_t start = 0;       // its first byte
    std::uint64_t frameBytes = 0;  // bytes of one frame, every channel's sample
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    const std::uint64_t* frames = nullptr;  // as the header gives it; null: to the end
    Chunk sound;                            // the chunk it is in
};

// The audio from its start, up to the header's frames when they hold, else to
// the end of the file. A header that claims more than the file holds is a file
// cut short or still being copied, and proves nothing; bytes after the sound
// chunk that may be sound count; a second audio chunk would never be read.
SourceLength AudioFrom(ByteCursor& file, const ChunkFile& chunks, const Audio& audio) {
    const std::uint64_t toEnd =
        audio.start <= file.Size() ? (file.Size() - audio.start) / audio.frameBytes : 0;
    if (audio.frames == nullptr) return Known(toEnd, audio.rate, audio.channels);
    if (*audio.frames > toEnd) {
        return SourceLength::Of(SourceLength::Unproven,
                                "the header claims " + std::to_string(*audio.frames) +
                                    " frames, the file holds " + std::to_string(toEnd));
    }
    bool second = false;
    const bool nothingAfter = NothingSoundAfter(file, chunks, audio.sound, second);
    if (nothingAfter && second)
        return SourceLength::Of(SourceLength::Unproven, "the recording has a second audio chunk");
    return Known(nothingAfter ? *audio.frames : toEnd, audio.rate, audio.channels);
}

// A recording the encoder would read otherwise than its header lays it out.
SourceLength Misread(std::string why) {
    return SourceLength::Of(SourceLength::Misread, std::move(why));
}

SourceLength WaveLength(ByteCursor& file, const ChunkFile& chunks, const EncoderOptions& options) {
    Chunk format;
    std::string fields;
    if (!FindChunk(file, chunks, 12, "fmt ", format) || format.size < 16 ||
        !file.ReadRange(format.Body(), format.size < 40 ? 16 : 40, fields))
        return SourceLength{};
    std::uint32_t tag = LittleEndian(fields, 0, 2);
    const std::uint32_t channels = LittleEndian(fields, 2, 2);
    const std::uint32_t rate = LittleEndian(fields, 4, 4);
    const std::uint64_t byteRate = LittleEndian(fields, 8, 4);
    const std::uint64_t blockAlign = LittleEndian(fields, 12, 2);
    const std::uint32_t bits = LittleEndian(fields, 14, 2);
    std::uint32_t validBits = bits;
    if (tag == 0xFFFE) {
        if (format.size < 40) return SourceLength{};
        tag = LittleEndian(fields, 24, 2);
        const std::uint32_t valid = LittleEndian(fields, 18, 2);
        if (valid >= 1 && valid < bits) validBits = valid;
    }
    // The sample forms the encoder takes; it refuses the others.
    const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24);
    const bool ieeeFloat = tag == 3 && bits == 32;
    if (!(pcm || ieeeFloat) || channels == 0 || rate == 0 || rate > 0x7FFFFFFF)
        return SourceLength{};

    // The encoder reads each sample packed in bits / 8 bytes, whatever the block
    // align says; the header's frame is its block align where its byte rate agrees.
    const std::uint64_t frameBytes = std::uint64_t{channels} * (bits / 8);
    if (blockAlign != frameBytes) {
        if (blockAlign > frameBytes && blockAlign % channels == 0 && byteRate == rate * blockAlign)
            return Misread(std::to_string(validBits) + "-bit samples in " +
                           std::to_string(blockAlign / channels) +
                           "-byte slots, which the encoder misreads: `sox IN -b " +
                           std::to_string(bits) + " OUT` packs them");
        if (byteRate != rate * frameBytes)
            return Misread("a block align of " + std::to_string(blockAlign) +
                           " and a byte rate of " + std::to_string(byteRate) +
                           ", which do not say how its " + std::to_string(bits) +
                           "-bit samples lie: `sox IN -b " + std::to_string(bits) +
                           " OUT` writes them as the encoder reads them");
    }

    Audio audio;
    if (!FindChunk(file, chunks, format.Next(), "data", audio.sound)) return SourceLength{};
    const std::uint32_t dataSize = audio.sound.size;
    // The encoder reads to the end of the file when told to ignore the length,
    // and when the length is too small or too large to be meant.
    const bool meant = dataSize > frameBytes * 4 && dataSize < (1u << 31) - 65536;
    const std::uint64_t frames = dataSize / frameBytes;
    audio.start = audio.sound.Body(), audio.frameBytes = frameBytes, audio.rate = rate;
    audio.channels = channels;
    audio.frames = options.ignoreLength || !meant ? nullptr : &frames;
    return AudioFrom(file, chunks, audio);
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

SourceLength AiffLength(ByteCursor& file, const ChunkFile& chunks) {
    const bool compressedForm = chunks.form == "AIFC";
    Chunk common;
    std::string fields, offsets;
    if (!FindChunk(file, chunks, 12, "COMM", common) || common.size < 18 ||
        (compressedForm && common.size < 22) ||
        !file.ReadRange(common.Body(), compressedForm ? 22 : 18, fields))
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
    Audio audio;
    if (!FindChunk(file, chunks, 12, "SSND", audio.sound) || audio.sound.size < 8 ||
        !file.ReadRange(audio.sound.Body(), 8, offsets) || BigEndian(offsets, 4, 4) != 0)
        return SourceLength{};
    audio.start = audio.sound.Body() + 8 + BigEndian(offsets, 0, 4);
    audio.frameBytes = std::uint64_t{channels} * (bits / 8);
    audio.rate = rate, audio.channels = channels;
    // The encoder reads as many frames as the common chunk gives, past the sound
    // chunk's end if need be: bytes that are not its sound. A sound chunk that
    // runs past the end of the file is one cut short, told as such below.
    const std::uint64_t soundEnd = audio.sound.UnpaddedNext();
    const std::uint64_t held =
        audio.start <= soundEnd ? (soundEnd - audio.start) / audio.frameBytes : 0;
    if (soundEnd <= file.Size() && frames > held) {
        return SourceLength::Of(SourceLength::Unproven,
                                "the header claims " + std::to_string(frames) +
                                    " frames, its sound chunk holds " + std::to_string(held));
    }
    // No frame count (a header never finalised) means to the end of the file; the
    // encoder ignores only a WAV header's length when told to.
    audio.frames = frames == 0 ? nullptr : &frames;
    return AudioFrom(file, chunks, audio);
}

// How an audio container begins, and what it is called in the log.
struct ContainerMark {
    std::string_view bytes;
    const char* name;
};

// WAV, RF64 and BW64 (WAV's 64-bit forms), Wave64 ("riff" and the rest of its
// GUID), AIFF, FLAC, Ogg and CAF.
constexpr ContainerMark kContainerMarks[] = {
    {"RIFF", "RIFF"},
    {"RF64", "RF64"},
    {"BW64", "BW64"},
    {std::string_view("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16), "Wave64"},
    {"FORM", "FORM"},
    {"fLaC", "fLaC"},
    {"OggS", "OggS"},
    {"caff", "CAF"},
};

// Headerless samples as the raw options lay them out. A file that begins as any
// audio container would have its header read as sound; one that ends in part of
// a frame was cut short.
SourceLength RawLength(ByteCursor& file, const EncoderOptions& options, const std::string& head) {
    for (const ContainerMark& mark : kContainerMarks) {
        if (std::string_view(head).substr(0, mark.bytes.size()) == mark.bytes)
            return SourceLength::Of(
                SourceLength::Unproven,
                std::string("raw options for a recording that begins as ") + mark.name);
    }
    const std::uint64_t frameBytes = std::uint64_t{options.rawBits / 8} * options.rawChannels;
    if (frameBytes == 0 || options.rawRate == 0)
        return SourceLength::Of(SourceLength::Unproven, "raw options the encoder refuses");
    if (file.Size() % frameBytes != 0)
        return SourceLength::Of(SourceLength::Unproven,
                                "the raw recording ends in part of a frame");
    return Known(file.Size() / frameBytes, options.rawRate, options.rawChannels);
}

}  // namespace

SourceLength HeaderLength(ByteReader& source, const EncoderOptions& options) {
    ByteCursor file(source);
    std::string head;
    file.ReadRange(0, file.Size() < 16 ? file.Size() : 16, head);
    SourceLength length;
    if (options.raw) {
        length = RawLength(file, options, head);
    } else if (ChunkFile chunks; OpenChunkFile(file, chunks)) {
        if (!chunks.bigEndian && chunks.form == "WAVE")
            length = WaveLength(file, chunks, options);
        else if (chunks.bigEndian && (chunks.form == "AIFF" || chunks.form == "AIFC"))
            length = AiffLength(file, chunks);
    }
    if (file.Failed()) return SourceLength::Of(SourceLength::Unreadable);
    return length;
}

std::uint64_t At48kHz(std::uint64_t frames, std::uint32_t rate) {
    return frames / rate * 48000 + ((frames % rate) * 48000 + rate - 1) / rate;
}

}  // namespace conv
