#include "proof/flac_length.h"

#include <ogg/ogg.h>

#include <array>
#include <cstring>
#include <string>

#include "proof/cursor.h"
#include "proof/numbers.h"
#include "proof/ogg_pages.h"

namespace conv {

namespace {

// The size of each read of the file, and so of each step.
constexpr std::size_t kBlock = 64 * 1024;

// The longest frame header: sync and codes (4), a sample number (7), a block
// size (2), a rate (2) and its CRC-8 (1).
constexpr std::size_t kLongestHeader = 16;

// The checksums a FLAC frame carries, most significant bit first from 0: CRC-8
// (x^8 + x^2 + x + 1) over its header, CRC-16 (x^16 + x^15 + x^2 + 1) over all
// of it, the latter eight bytes at a time: crc16[k][b] is the CRC-16 of the byte
// b followed by k zeros.
struct CrcTables {
    std::array<std::uint8_t, 256> crc8{};
    std::array<std::array<std::uint16_t, 256>, 8> crc16{};

    CrcTables() {
        for (unsigned n = 0; n < 256; ++n) {
            unsigned c8 = n, c16 = n << 8;
            for (int bit = 0; bit < 8; ++bit) {
                c8 = (c8 & 0x80) != 0 ? (c8 << 1) ^ 0x07 : c8 << 1;
                c16 = (c16 & 0x8000) != 0 ? (c16 << 1) ^ 0x8005 : c16 << 1;
            }
            crc8[n] = static_cast<std::uint8_t>(c8);
            crc16[0][n] = static_cast<std::uint16_t>(c16);
        }
        for (std::size_t k = 1; k < crc16.size(); ++k)
            for (unsigned n = 0; n < 256; ++n) {
                const unsigned before = crc16[k - 1][n];
                crc16[k][n] = static_cast<std::uint16_t>((before << 8) ^ crc16[0][before >> 8]);
            }
    }
};

const CrcTables kCrc;

std::uint16_t Crc16(std::uint16_t crc, const unsigned char* bytes, std::size_t length) {
    const auto& t = kCrc.crc16;
    for (; length >= 8; bytes += 8, length -= 8) {
        crc = t[7][bytes[0] ^ (crc >> 8)] ^ t[6][bytes[1] ^ (crc & 0xFF)] ^ t[5][bytes[2]] ^
              t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; length > 0; ++bytes, --length)
        crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ *bytes]);
    return crc;
}

// STREAMINFO's fields as a frame header is read against them.
struct StreamInfo {
    std::uint32_t maxBlock = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    std::uint64_t total = 0;  // 0 where not given
};

// STREAMINFO's 34-byte body; false where it gives no stream the encoder takes.
bool ReadStreamInfo(const std::string& body, StreamInfo& info) {
    if (body.size() < 34) return false;
    const auto byte = [&](std::size_t at) -> std::uint64_t {
        return static_cast<unsigned char>(body[at]);
    };
    info.maxBlock = static_cast<std::uint32_t>(byte(2) << 8 | byte(3));
    info.rate = static_cast<std::uint32_t>(byte(10) << 12 | byte(11) << 4 | byte(12) >> 4);
    info.channels = static_cast<std::uint32_t>(((byte(12) >> 1) & 7) + 1);
    info.bits = static_cast<std::uint32_t>(((byte(12) & 1) << 4 | byte(13) >> 4) + 1);
    info.total =
        (byte(13) & 0x0F) << 32 | byte(14) << 24 | byte(15) << 16 | byte(16) << 8 | byte(17);
    return info.rate != 0 && info.maxBlock >= 16;
}

// A frame's header as read.
struct FrameHeader {
    bool variable = false;     // numbered by its first sample, not by itself
    std::uint64_t number = 0;  // the frame's or its first sample's
    std::uint32_t blockSize = 0;
    std::size_t length = 0;  // its bytes, the CRC-8 included
};

// True when `bytes` begin with a frame header whose CRC-8 holds, of the stream
// `info` describes: its channels, and its rate and sample size where it gives them.
bool ReadFrameHeader(const unsigned char* bytes, std::size_t available, const StreamInfo& info,
                     FrameHeader& header) {
    if (available < 6 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8) return false;
    header.variable = (bytes[1] & 1) != 0;
    const unsigned sizeCode = bytes[2] >> 4, rateCode = bytes[2] & 0x0F;
    const unsigned channelCode = bytes[3] >> 4, bitsCode = (bytes[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || bitsCode == 3 || (bytes[3] & 1) != 0)
        return false;
    const std::uint32_t channels = channelCode < 8 ? channelCode + 1 : 2;
    static const std::uint32_t kBits[] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (channels != info.channels || (bitsCode != 0 && kBits[bitsCode] != info.bits)) return false;
    // The number, coded as UTF-8 codes its characters, in up to 7 bytes.
    std::size_t at = 4;
    unsigned first = bytes[at++];
    int more = 0;
    std::uint64_t number;
    if (first < 0x80) {
        number = first;
    } else if (first >= 0xC0 && first < 0xFE) {
        while ((first << (more + 1)) & 0x80) ++more;
        number = first & (0x3F >> more);
    } else {
        return false;
    }
    if (more > (header.variable ? 6 : 5) || available < at + more + 1) return false;
    for (int i = 0; i < more; ++i) {
        if ((bytes[at] & 0xC0) != 0x80) return false;
        number = number << 6 | (bytes[at++] & 0x3F);
    }
    header.number = number;
    const std::size_t extra = (sizeCode == 6   ? 1
                               : sizeCode == 7 ? 2
                                               : 0) +
                              (rateCode == 12                     ? 1
                               : rateCode == 13 || rateCode == 14 ? 2
                                                                  : 0);
    if (available < at + extra + 1) return false;
    if (sizeCode == 1)
        header.blockSize = 192;
    else if (sizeCode <= 5)
        header.blockSize = 576u << (sizeCode - 2);
    else if (sizeCode == 6)
        header.blockSize = bytes[at++] + 1u;
    else if (sizeCode == 7)
        header.blockSize = (bytes[at] << 8 | bytes[at + 1]) + 1u, at += 2;
    else
        header.blockSize = 256u << (sizeCode - 8);
    static const std::uint32_t kRates[] = {0,     88200, 176400, 192000, 8000,  16000,
                                           22050, 24000, 32000,  44100,  48000, 96000};
    std::uint32_t rate = rateCode < 12 ? kRates[rateCode] : 0;
    if (rateCode == 12) rate = bytes[at++] * 1000u;
    if (rateCode == 13) rate = bytes[at] << 8 | bytes[at + 1], at += 2;
    if (rateCode == 14) rate = (bytes[at] << 8 | bytes[at + 1]) * 10u, at += 2;
    if (rateCode != 0 && rate != info.rate) return false;
    // The encoder stops at a block larger than STREAMINFO allows.
    if (header.blockSize > info.maxBlock) return false;
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < at; ++i) crc = kCrc.crc8[crc ^ bytes[i]];
    if (crc != bytes[at]) return false;
    header.length = at + 1;
    return true;
}

// True when `next` is the frame after `last`: numbered one on, or by its first
// sample, a block on, as the stream began.
bool Follows(const FrameHeader& last, const FrameHeader& next) {
    const std::uint64_t expected = last.number + (last.variable ? last.blockSize : 1);
    return next.variable == last.variable && next.number == expected;
}

}  // namespace

// What reading the stream found, and where it is.
struct FlacDecode::State {
    explicit State(ByteReader& source) : cursor(source) {}
    ~State() {
        if (streamOpen) ogg_stream_clear(&stream);
    }

    ByteCursor cursor;
    SourceLength length;  // the result once done
    bool native = false;
    bool inOgg = false;
    bool counted = false;  // the frames are counted, not taken from STREAMINFO
    bool done = false;
    std::atomic<bool> stopped{false};
    bool damaged = false;  // a frame, a packet or the metadata is not whole
    StreamInfo info;
    bool infoRead = false;
    std::uint64_t samples = 0;  // in the whole frames found

    // A native stream's frames, found in its bytes: each one ends where the next
    // one's header begins and the CRC-16 over it holds, the last at the end.
    std::string window;  // bytes from the current frame on, not yet taken
    std::string block;   // an Ogg FLAC's last read
    bool inFrame = false;
    FrameHeader current;
    std::uint64_t frameBytes = 0;  // taken of the current frame
    std::uint16_t crc = 0;         // over them

    // An Ogg FLAC's pages and packets.
    OggPageCheck pages;
    bool pagesBroken = false;
    ogg_stream_state stream;
    bool streamOpen = false;
    bool anyFrame = false;
    FrameHeader last;  // the last frame's header

    bool ReadMetadata();
    void TakeNativeBytes(bool atEnd);
    bool TakePage(ogg_page& page);
    void TakePacket(const ogg_packet& packet);
    void Finish();
};

// The metadata blocks after "fLaC", STREAMINFO first; the cursor is left at the
// first frame. False where they are not whole.
bool FlacDecode::State::ReadMetadata() {
    std::uint64_t at = 4;
    std::string header, body;
    for (bool lastBlock = false; !lastBlock;) {
        if (!cursor.ReadRange(at, 4, header)) return false;
        const unsigned type = static_cast<unsigned char>(header[0]) & 0x7F;
        lastBlock = (static_cast<unsigned char>(header[0]) & 0x80) != 0;
        const std::uint64_t size = BigEndian(header, 1, 3);
        if (type == 127 || (at == 4) != (type == 0)) return false;
        if (type == 0 &&
            (size != 34 || !cursor.ReadRange(at + 4, 34, body) || !ReadStreamInfo(body, info)))
            return false;
        at += 4 + size;
        if (at > cursor.Size()) return false;
    }
    infoRead = true;
    cursor.Seek(static_cast<std::int64_t>(at), SEEK_SET);
    return true;
}

void FlacDecode::State::TakeNativeBytes(bool atEnd) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
    const std::size_t size = window.size();
    if (!inFrame) {
        if (!atEnd && size < kLongestHeader) return;
        // The first frame begins where the metadata ends, numbered from anything.
        damaged = !ReadFrameHeader(bytes, size, info, current);
        if (damaged) return;
        inFrame = true;
    }
    const std::size_t limit = atEnd ? size : size > kLongestHeader ? size - kLongestHeader : 0;
    std::uint16_t sum = crc;
    std::uint64_t inThisFrame = frameBytes;
    std::size_t at = 0;
    while (at < limit) {
        // Every frame begins with 0xFF; the bytes up to the next one only add to the CRC-16.
        const void* found = std::memchr(bytes + at, 0xFF, limit - at);
        const std::size_t to =
            found != nullptr
                ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - bytes)
                : limit;
        sum = Crc16(sum, bytes + at, to - at);
        inThisFrame += to - at;
        at = to;
        if (at == limit) break;
        // A header where the frame so far ends in a CRC-16 that holds begins the
        // next frame, which must be the one after it: whole frames run together
        // also end in a CRC-16 that holds, so a frame missing or repeated shows
        // only in the numbers.
        FrameHeader next;
        if (sum == 0 && inThisFrame >= current.length + 3 &&
            ReadFrameHeader(bytes + at, size - at, info, next)) {
            damaged = !Follows(current, next);
            if (damaged) return;
            samples += current.blockSize;
            current = next;
            inThisFrame = 0;
        }
        sum = Crc16(sum, bytes + at, 1);
        ++inThisFrame;
        ++at;
    }
    crc = sum;
    frameBytes = inThisFrame;
    window.erase(0, at);
    if (atEnd) {
        damaged = !(crc == 0 && frameBytes >= current.length + 3);
        if (!damaged) samples += current.blockSize;
    }
}

bool FlacDecode::State::TakePage(ogg_page& page) {
    if (!streamOpen) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        streamOpen = true;
    }
    damaged = damaged || ogg_stream_pagein(&stream, &page) != 0;
    ogg_packet packet;
    int got;
    while (!damaged && (got = ogg_stream_packetout(&stream, &packet)) != 0) {
        damaged = got < 0;  // a packet lost
        if (!damaged) TakePacket(packet);
    }
    return !damaged;
}

// The first packet maps the stream (0x7F "FLAC", its version, the number of
// header packets, "fLaC" and STREAMINFO), the next ones are metadata blocks, and
// each after them is one frame, whole: its header and its CRC-16.
void FlacDecode::State::TakePacket(const ogg_packet& packet) {
    const unsigned char* bytes = packet.packet;
    const auto size = static_cast<std::size_t>(packet.bytes);
    if (!infoRead) {
        const std::string head(reinterpret_cast<const char*>(bytes), size < 51 ? size : 51);
        damaged = size < 51 ||
                  head.compare(0, 5,
                               "\x7F"
                               "FLAC") != 0 ||
                  head[5] != 1 || head.compare(9, 4, "fLaC") != 0 || (head[13] & 0x7F) != 0 ||
                  !ReadStreamInfo(head.substr(17), info);
        infoRead = !damaged;
        return;
    }
    if (size == 0 || bytes[0] != 0xFF) {
        damaged = anyFrame;  // metadata, which comes before the frames only
        return;
    }
    FrameHeader frame;
    damaged = !ReadFrameHeader(bytes, size, info, frame) || size < frame.length + 3 ||
              Crc16(0, bytes, size) != 0 || (anyFrame && !Follows(last, frame));
    if (damaged) return;
    samples += frame.blockSize;
    anyFrame = true;
    last = frame;
}

FlacDecode::FlacDecode(ByteReader& source) : state_(std::make_unique<State>(source)) {
    State& state = *state_;
    state.done = true;
    std::string head;
    if (!source.Read(0, 33, head)) {
        state.length = SourceLength::Of(SourceLength::Unreadable);
        return;
    }
    state.native = head.compare(0, 4, "fLaC") == 0;
    // The encoder's own test for Ogg FLAC: a first page that opens a FLAC stream.
    state.inOgg = head.size() == 33 && head.compare(0, 4, "OggS") == 0 &&
                  head.compare(28, 5,
                               "\x7F"
                               "FLAC") == 0;
    if (!state.native && !state.inOgg) return;  // Unknown
    // A native stream's total is what the encoder reads, and a stream short of it
    // shows in the Opus file's length. Without a total, and in Ogg, only the
    // stream itself tells: its frames are found and counted, each checked whole
    // by its CRC-16, without decoding their samples.
    const bool metadata = !state.native || state.ReadMetadata();
    state.counted = !state.native || (metadata && state.info.total == 0);
    state.damaged = !metadata;
    state.done = !state.counted;
    if (state.done) state.Finish();
}

FlacDecode::~FlacDecode() = default;

bool FlacDecode::DecodesWhole() const { return state_->counted && !state_->done; }

bool FlacDecode::Step() {
    State& state = *state_;
    if (state.done) return false;
    // A native stream's bytes go straight after what is left of the window.
    std::string& into = state.native ? state.window : state.block;
    const std::size_t kept = state.native ? state.window.size() : 0;
    into.resize(kept + kBlock);
    const long long got =
        state.stopped.load(std::memory_order_relaxed) ? 0 : state.cursor.Read(&into[kept], kBlock);
    into.resize(kept + static_cast<std::size_t>(got > 0 ? got : 0));
    const bool atEnd = got <= 0;
    std::string& block = into;
    if (state.native) {
        if (!state.cursor.Failed() && !state.stopped.load(std::memory_order_relaxed))
            state.TakeNativeBytes(atEnd);
    } else if (got > 0) {
        // Each page whole first, then its packets; a page cut off or damaged ends the check.
        state.pagesBroken = !state.pages.Take(block.data(), block.size(),
                                              [&](ogg_page& page) { return state.TakePage(page); });
        state.pagesBroken = state.pagesBroken && !state.damaged;
    } else if (!state.cursor.Failed() && !state.stopped.load(std::memory_order_relaxed)) {
        state.pagesBroken = !state.pages.WholeAtEnd();
    }
    if (!atEnd && !state.damaged && !state.pagesBroken) return true;
    state.done = true;
    state.Finish();
    return false;
}

void FlacDecode::Stop() { state_->stopped.store(true, std::memory_order_relaxed); }

SourceLength FlacDecode::Length() const { return state_->length; }

void FlacDecode::State::Finish() {
    length.kind = SourceLength::Unproven;
    if (cursor.Failed()) {
        length = SourceLength::Of(SourceLength::Unreadable);
    } else if (stopped.load(std::memory_order_relaxed)) {
        length.why = "the reading of the recording's frames was stopped";
    } else if (pagesBroken) {
        length.why = "the Ogg FLAC stream is cut short or damaged";
    } else if (damaged || !infoRead || (counted && !native && !anyFrame)) {
        length.why = "the FLAC stream is damaged or cut short";
    } else if (counted && info.total != 0 && info.total != samples) {
        length.why = "the FLAC header claims " + std::to_string(info.total) +
                     " samples, its stream holds " + std::to_string(samples);
    } else {
        length.kind = SourceLength::Known;
        length.frames = counted ? samples : info.total;
        length.rate = info.rate;
        length.channels = info.channels;
    }
}

SourceLength FlacLength(ByteReader& source) {
    FlacDecode decode(source);
    while (decode.Step()) {
    }
    return decode.Length();
}

}  // namespace conv
