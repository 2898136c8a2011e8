#include "tags/id3.h"

#include <cstdint>
#include <vector>

#include "proof/numbers.h"
#include "tags/tag_text.h"

namespace conv {

namespace {

// The frames carried, and the comment each goes to.
struct FrameName {
    const char* frame;
    const char* name;
};

constexpr FrameName kFrameNames[] = {
    {"TIT2", "TITLE"},      {"TPE1", "ARTIST"},   {"TPE2", "ALBUMARTIST"}, {"TALB", "ALBUM"},
    {"TYER", "DATE"},       {"TDRC", "DATE"},     {"TCON", "GENRE"},       {"TRCK", "TRACKNUMBER"},
    {"TPOS", "DISCNUMBER"}, {"TCOM", "COMPOSER"}, {"TCOP", "COPYRIGHT"},   {"TSSE", "SOFTWARE"},
    {"COMM", "COMMENT"},
};

const char* NameOf(std::string_view frame) {
    for (const FrameName& known : kFrameNames)
        if (frame == known.frame) return known.name;
    return nullptr;
}

// A 28-bit size in four bytes of seven bits each; false where a high bit is set.
bool SyncSafe(std::string_view bytes, std::size_t at, std::uint32_t& size) {
    size = 0;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        if (byte & 0x80) return false;
        size = (size << 7) | byte;
    }
    return true;
}

// Bytes as they were before unsynchronisation put a 0 after each 0xFF.
std::string Resynchronised(std::string_view bytes) {
    std::string plain;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        plain.push_back(bytes[at]);
        if (static_cast<unsigned char>(bytes[at]) == 0xFF && at + 1 < bytes.size() &&
            bytes[at + 1] == '\0')
            ++at;
    }
    return plain;
}

// The strings of a text field in `encoding` (0 Latin-1, 1 UTF-16 after its byte
// order mark, 2 UTF-16 big-endian, 3 UTF-8), each ended by a NUL of its width.
std::vector<std::string> Strings(std::string_view bytes, int encoding) {
    std::vector<std::string> strings;
    const std::size_t width = encoding == 1 || encoding == 2 ? 2 : 1;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = at;
        while (end + width <= bytes.size() &&
               bytes.substr(end, width).find_first_not_of('\0') != std::string_view::npos)
            end += width;
        std::string_view string = bytes.substr(at, end - at);
        if (encoding == 0) {
            strings.push_back(Latin1Text(string));
        } else if (encoding == 3) {
            strings.push_back(UndeclaredText(string));
        } else {
            bool bigEndian = encoding == 2;
            if (encoding == 1 && string.size() >= 2) {
                const std::string_view mark = string.substr(0, 2);
                if (mark == "\xFF\xFE" || mark == "\xFE\xFF") {
                    bigEndian = mark == "\xFE\xFF";
                    string.remove_prefix(2);
                }
            }
            strings.push_back(Utf16Text(string, bigEndian));
        }
        at = end + width;
    }
    return strings;
}

}  // namespace

void ReadId3(std::string_view tag, const std::string& where, RecordingTags& into) {
    const auto skipped = [&](const std::string& why) {
        into.notes.push_back(where + " skipped: " + why);
    };
    std::uint32_t size = 0;
    if (tag.size() < 10 || tag.substr(0, 3) != "ID3" || !SyncSafe(tag, 6, size))
        return skipped("it does not begin as an ID3v2 tag");
    const int version = static_cast<unsigned char>(tag[3]);
    const int flags = static_cast<unsigned char>(tag[5]);
    if (version != 3 && version != 4)
        return skipped("ID3v2." + std::to_string(version) + " is not read, only 2.3 and 2.4");
    if (size > tag.size() - 10) return skipped("its size runs past the chunk's end");
    std::string frames(tag.substr(10, size));
    // In 2.3 the whole tag is unsynchronised; in 2.4 each frame says so itself.
    if (version == 3 && (flags & 0x80)) frames = Resynchronised(frames);
    std::size_t at = 0;
    if (flags & 0x40) {
        std::uint32_t extended = 0;
        if (frames.size() < 4 || (version == 4 && !SyncSafe(frames, 0, extended)))
            return skipped("its extended header does not read");
        at = version == 4 ? extended : BigEndian(frames, 0, 4) + 4;
        if (at > frames.size()) return skipped("its extended header runs past its end");
    }
    std::vector<Tag> read;
    std::string notCarried;
    // Frames up to the padding, which begins with a NUL.
    while (frames.size() - at >= 10 && frames[at] != '\0') {
        const std::string id = frames.substr(at, 4);
        std::uint32_t length = BigEndian(frames, at + 4, 4);
        if (version == 4 && !SyncSafe(frames, at + 4, length))
            return skipped("frame " + id + "'s size does not read");
        const int frameFlags = static_cast<int>(BigEndian(frames, at + 8, 2));
        for (const char c : id)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return skipped("a frame without a name at byte " + std::to_string(at + 10));
        if (length > frames.size() - at - 10) return skipped("frame " + id + " runs past its end");
        std::string data = frames.substr(at + 10, length);
        at += 10 + length;
        const char* name = NameOf(id);
        const bool packed = version == 3 ? (frameFlags & 0x00C0) != 0 : (frameFlags & 0x000C) != 0;
        if (name == nullptr || packed) {
            notCarried += (notCarried.empty() ? "" : ", ") + id +
                          (name != nullptr ? " (compressed or encrypted)" : "");
            continue;
        }
        // What stands before the text: a group's byte, in 2.4 the data length.
        std::size_t skip = 0;
        if (version == 3 && (frameFlags & 0x0020)) skip = 1;
        if (version == 4) skip = ((frameFlags & 0x0040) ? 1 : 0) + ((frameFlags & 0x0001) ? 4 : 0);
        if (data.size() < skip) return skipped("frame " + id + " is shorter than its flags say");
        data.erase(0, skip);
        if (version == 4 && ((frameFlags & 0x0002) || (flags & 0x80))) data = Resynchronised(data);
        if (data.empty()) continue;
        const int encoding = static_cast<unsigned char>(data[0]);
        if (encoding > 3 || (version == 3 && encoding > 1))
            return skipped("frame " + id + " is in a text encoding ID3v2." +
                           std::to_string(version) + " does not have");
        // A COMM frame's text follows its language, then a description.
        const bool comment = id == "COMM";
        const std::string_view text =
            comment ? (data.size() < 4 ? std::string_view() : std::string_view(data).substr(4))
                    : std::string_view(data).substr(1);
        std::vector<std::string> strings = Strings(text, encoding);
        if (comment) {
            // One with a description is some program's own note (iTunNORM and the
            // like), not the user's comment.
            if (!strings.empty() && !strings.front().empty()) {
                notCarried +=
                    (notCarried.empty() ? "" : ", ") + id + " \"" + strings.front() + "\"";
                continue;
            }
            if (!strings.empty()) strings.erase(strings.begin());
        }
        // Only 2.4 has several values to a frame; in 2.3 what follows the first is not text.
        if (version == 3 && strings.size() > 1) strings.resize(1);
        for (std::string& value : strings)
            if (!value.empty()) read.push_back(Tag{name, std::move(value)});
    }
    into.tags.insert(into.tags.end(), read.begin(), read.end());
    if (!notCarried.empty()) into.notes.push_back(where + ": not carried: " + notCarried);
}

}  // namespace conv
