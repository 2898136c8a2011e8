#include "tags/opus_comments.h"

#include <ogg/ogg.h>

#include "proof/cursor.h"
#include "proof/numbers.h"

namespace conv {

namespace {

// Where an Ogg page's header keeps its fields.
constexpr std::size_t kFlags = 5, kGranule = 6, kSerial = 14, kSequence = 18, kChecksum = 22,
                      kSegments = 26, kHeader = 27;
constexpr int kContinued = 1, kFirst = 2;

// The size of each read of the file as it is moved.
constexpr std::size_t kBlock = 64 * 1024;

std::uint32_t Little32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(LittleEndian(bytes, at, 4));
}

void PutLittle32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void AppendLittle32(std::string& bytes, std::uint32_t value) {
    bytes.append(4, '\0');
    PutLittle32(bytes, bytes.size() - 4, value);
}

// The page at `at` of `bytes`: its header's size (with the lacing values) and its
// whole size; false where no whole page begins there.
bool PageIn(std::string_view bytes, std::size_t at, std::size_t& header, std::size_t& size) {
    if (bytes.size() - at < kHeader || bytes.substr(at, 4) != "OggS" || bytes[at + 4] != 0)
        return false;
    header = kHeader + static_cast<unsigned char>(bytes[at + kSegments]);
    if (bytes.size() - at < header) return false;
    size = header;
    for (std::size_t i = at + kHeader; i < at + header; ++i)
        size += static_cast<unsigned char>(bytes[i]);
    return bytes.size() - at >= size;
}

// Sets the checksum of the page of `size` bytes at `at` of `bytes`, as libogg
// works it out; gives whether the one it had was right.
bool Stamp(std::string& bytes, std::size_t at, std::size_t header, std::size_t size) {
    const std::string before = bytes.substr(at + kChecksum, 4);
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(&bytes[at]);
    page.header_len = static_cast<long>(header);
    page.body = page.header + header;
    page.body_len = static_cast<long>(size - header);
    ogg_page_checksum_set(&page);
    return bytes.compare(at + kChecksum, 4, before) == 0;
}

bool ChecksumRight(std::string page) {
    std::size_t header, size;
    return PageIn(page, 0, header, size) && Stamp(page, 0, header, size);
}

// Reads the whole page at `at` into `page`.
bool ReadPage(ByteCursor& file, std::uint64_t at, std::string& page) {
    std::string head;
    if (!file.ReadRange(at, kHeader, head) || head.compare(0, 4, "OggS") != 0) return false;
    const std::size_t header = kHeader + static_cast<unsigned char>(head[kSegments]);
    if (!file.ReadRange(at, header, head)) return false;
    std::size_t size = header;
    for (std::size_t i = kHeader; i < header; ++i) size += static_cast<unsigned char>(head[i]);
    std::size_t ignored;
    return file.ReadRange(at, size, page) && PageIn(page, 0, ignored, size);
}

// `packet` on pages of their own, numbered from 1, as a comment header is: each
// but the first continuing the packet, the last (where it ends) at granule 0,
// the others at -1, since no packet ends on them.
std::vector<std::string> Paginate(const std::string& packet, std::uint32_t serial) {
    std::vector<std::string> pages;
    const std::size_t segments = packet.size() / 255 + 1;
    std::size_t from = 0;
    for (std::size_t segment = 0; segment < segments; segment += 255) {
        const std::size_t count = std::min<std::size_t>(255, segments - segment);
        const bool last = segment + count == segments;
        std::string page("OggS\0", 5);
        page.push_back(static_cast<char>(segment == 0 ? 0 : kContinued));
        page.append(8, last ? '\0' : '\xFF');
        AppendLittle32(page, serial);
        AppendLittle32(page, static_cast<std::uint32_t>(pages.size() + 1));
        AppendLittle32(page, 0);
        page.push_back(static_cast<char>(count));
        std::size_t body = 0;
        for (std::size_t i = segment; i < segment + count; ++i) {
            const std::size_t lacing = i + 1 < segments ? 255 : packet.size() % 255;
            page.push_back(static_cast<char>(lacing));
            body += lacing;
        }
        page += packet.substr(from, body);
        from += body;
        Stamp(page, 0, kHeader + count, page.size());
        pages.push_back(std::move(page));
    }
    return pages;
}

// Moves every byte from `from` to the end of `file` on by `by` bytes, adding
// `renumber` to each page's number (and setting its checksum anew where it was
// right) when it is not 0. Each block is read before anything is written over it.
bool MoveOn(ByteReader& file, ByteWriter& into, std::uint64_t from, std::uint64_t by,
            std::uint32_t renumber, std::uint32_t serial, std::string& why) {
    const std::uint64_t size = file.Size();
    std::string pending, block;  // read and not yet written, from `pendingAt`
    std::uint64_t pendingAt = from, readTo = from;
    std::size_t patched = 0;       // how much of `pending` is whole pages renumbered
    bool onPages = renumber != 0;  // where the pages are still known
    while (readTo < size) {
        if (!file.Read(readTo, kBlock, block) || block.empty()) {
            why = "it could not be read";
            return false;
        }
        pending += block;
        readTo += block.size();
        std::size_t header, length;
        while (onPages && PageIn(pending, patched, header, length)) {
            if (Little32(pending, patched + kSerial) == serial) {
                const std::string stored = pending.substr(patched + kChecksum, 4);
                const bool right = Stamp(pending, patched, header, length);
                PutLittle32(pending, patched + kSequence,
                            Little32(pending, patched + kSequence) + renumber);
                if (right)
                    Stamp(pending, patched, header, length);
                else
                    pending.replace(patched + kChecksum, 4, stored);
            }
            patched += length;
        }
        // Bytes that are no page are moved as they are, for the proof to refuse.
        if (pending.size() - patched >= 5 && pending.compare(patched, 5, "OggS\0", 5) != 0)
            onPages = false;
        if (!onPages) patched = pending.size();
        // Written only where what it lands on has been read.
        std::size_t ready = patched;
        if (readTo < size) {
            const std::uint64_t safe = readTo > pendingAt + by ? readTo - by - pendingAt : 0;
            if (safe < ready) ready = static_cast<std::size_t>(safe);
        } else {
            ready = pending.size();
        }
        if (ready == 0) continue;
        if (!into.Write(pendingAt + by, pending.substr(0, ready))) {
            why = "it could not be written";
            return false;
        }
        pending.erase(0, ready);
        pendingAt += ready;
        patched -= std::min(patched, ready);
    }
    return true;
}

}  // namespace

bool ReadOpusComments(std::string_view packet, OpusComments& comments) {
    if (packet.size() < 16 || packet.substr(0, 8) != "OpusTags") return false;
    std::size_t at = 8;
    const auto text = [&](std::string& into) {
        if (packet.size() - at < 4) return false;
        const std::uint32_t length = Little32(packet, at);
        at += 4;
        if (packet.size() - at < length) return false;
        into = packet.substr(at, length);
        at += length;
        return true;
    };
    if (!text(comments.vendor) || packet.size() - at < 4) return false;
    const std::uint32_t count = Little32(packet, at);
    at += 4;
    // Each comment takes at least its four bytes of length.
    if (count > (packet.size() - at) / 4) return false;
    comments.comments.assign(count, std::string());
    for (std::string& comment : comments.comments)
        if (!text(comment)) return false;
    const std::string_view rest = packet.substr(at);
    comments.kept = !rest.empty() && (rest[0] & 1) ? std::string(rest) : std::string();
    return true;
}

std::string OpusCommentsPacket(const OpusComments& comments) {
    std::string packet = "OpusTags";
    AppendLittle32(packet, static_cast<std::uint32_t>(comments.vendor.size()));
    packet += comments.vendor;
    AppendLittle32(packet, static_cast<std::uint32_t>(comments.comments.size()));
    for (const std::string& comment : comments.comments) {
        AppendLittle32(packet, static_cast<std::uint32_t>(comment.size()));
        packet += comment;
    }
    return packet + comments.kept;
}

bool ReadCommentHeader(ByteReader& file, CommentHeader& header, std::string& why) {
    ByteCursor cursor(file);
    std::string first;
    std::size_t headerSize, size;
    if (!ReadPage(cursor, 0, first) || !PageIn(first, 0, headerSize, size) ||
        !(first[kFlags] & kFirst) || first.compare(headerSize, 8, "OpusHead") != 0 ||
        static_cast<unsigned char>(first[headerSize - 1]) == 255) {
        why = "does not begin with an Opus header page of its own";
        return false;
    }
    header.serial = Little32(first, kSerial);
    std::uint64_t at = first.size();
    for (bool ended = false; !ended;) {
        std::string page;
        const std::size_t number = header.pages.size() + 1;
        if (!ReadPage(cursor, at, page)) {
            why = "has no whole comment header after its Opus header";
            return false;
        }
        PageIn(page, 0, headerSize, size);
        const bool continued = (page[kFlags] & kContinued) != 0;
        if (Little32(page, kSerial) != header.serial || Little32(page, kSequence) != number ||
            continued != (number > 1)) {
            why = "has no comment header on the pages after its first";
            return false;
        }
        if (!ChecksumRight(page)) {
            why = "is damaged in its comment header";
            return false;
        }
        // The packet ends where a lacing value under 255 stands; the first audio
        // packet begins a page of its own.
        for (std::size_t i = kHeader; i < headerSize && !ended; ++i) {
            ended = static_cast<unsigned char>(page[i]) < 255;
            if (ended && i + 1 < headerSize) {
                why = "shares the last page of its comment header with audio";
                return false;
            }
        }
        header.packet += page.substr(headerSize);
        header.offsets.push_back(at);
        at += page.size();
        header.pages.push_back(std::move(page));
    }
    header.end = at;
    if (!ReadOpusComments(header.packet, header.comments)) {
        why = "has a comment header that does not read as one";
        return false;
    }
    return true;
}

bool WriteComments(ByteReader& file, ByteWriter& into, const CommentHeader& header,
                   const OpusComments& comments, CommentsWritten& way, std::string& why) {
    std::string packet = OpusCommentsPacket(comments);
    if (comments.kept.empty() && packet.size() <= header.packet.size()) {
        // Padding after the comments, as the encoder leaves it: zeros.
        packet.resize(header.packet.size(), '\0');
        way = CommentsWritten::InPadding;
        std::size_t from = 0;
        for (std::size_t i = 0; i < header.pages.size(); ++i) {
            std::string page = header.pages[i];
            std::size_t headerSize, size;
            PageIn(page, 0, headerSize, size);
            page.replace(headerSize, size - headerSize, packet, from, size - headerSize);
            from += size - headerSize;
            Stamp(page, 0, headerSize, size);
            if (!into.Write(header.offsets[i], page)) {
                why = "it could not be written";
                return false;
            }
        }
        return true;
    }
    way = CommentsWritten::Rewritten;
    const std::vector<std::string> pages = Paginate(packet, header.serial);
    std::string head;
    for (const std::string& page : pages) head += page;
    const std::uint64_t start = header.offsets.front();
    if (start + head.size() < header.end) {
        why = "its comment header's pages are laid out more loosely than conv writes them";
        return false;
    }
    const auto renumber = static_cast<std::uint32_t>(pages.size() - header.pages.size());
    if (!MoveOn(file, into, header.end, start + head.size() - header.end, renumber, header.serial,
                why))
        return false;
    if (!into.Write(start, head)) {
        why = "it could not be written";
        return false;
    }
    return true;
}

}  // namespace conv
