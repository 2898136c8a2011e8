#include "tags/recording_tags.h"

#include <cstdint>
#include <string_view>

#include "proof/chunks.h"
#include "proof/numbers.h"
#include "tags/id3.h"
#include "tags/tag_text.h"

namespace conv {

namespace {

// A chunk, or an INFO item, and the comment it goes to.
struct ChunkName {
    const char* id;
    const char* name;
};

// A WAV's LIST INFO items.
constexpr ChunkName kInfoNames[] = {
    {"INAM", "TITLE"},     {"IART", "ARTIST"},   {"IPRD", "ALBUM"},       {"ICRD", "DATE"},
    {"IGNR", "GENRE"},     {"ICMT", "COMMENT"},  {"ITRK", "TRACKNUMBER"}, {"IPRT", "TRACKNUMBER"},
    {"ICOP", "COPYRIGHT"}, {"ISFT", "SOFTWARE"},
};

// An AIFF's text chunks.
constexpr ChunkName kAiffNames[] = {
    {"NAME", "TITLE"},
    {"AUTH", "ARTIST"},
    {"(c) ", "COPYRIGHT"},
    {"ANNO", "COMMENT"},
};

template <std::size_t N>
const char* NameOf(const ChunkName (&table)[N], std::string_view id) {
    for (const ChunkName& known : table)
        if (id == known.id) return known.name;
    return nullptr;
}

// More than this of tag chunks is no text a person wrote: what lies beyond is not
// read into memory.
constexpr std::uint64_t kMostTagBytes = 16 << 20;

// How the log names a chunk: its four characters in quotes.
std::string Named(const std::string& id) { return "the \"" + id + "\" chunk"; }

void Add(RecordingTags& into, const char* name, std::string value) {
    if (!value.empty()) into.tags.push_back(Tag{name, std::move(value)});
}

// A LIST chunk's INFO items, walked as the file's own chunks are.
void ReadInfo(ByteCursor& file, const ChunkFile& chunks, const Chunk& list, RecordingTags& into) {
    const std::string where = "the LIST INFO chunk";
    RecordingTags read;
    std::string notCarried;
    ChunkWalk walk(file, chunks, list.Body() + 4, list.UnpaddedNext());
    Chunk item;
    std::string bytes;
    while (walk.Next(item)) {
        if (item.UnpaddedNext() > list.UnpaddedNext()) {
            into.notes.push_back(where + " skipped: its item \"" + item.id +
                                 "\" runs past its end");
            return;
        }
        const char* name = NameOf(kInfoNames, item.id);
        if (name == nullptr) {
            notCarried += (notCarried.empty() ? "" : ", ") + item.id;
            continue;
        }
        if (!file.ReadRange(item.Body(), item.size, bytes)) return;
        Add(read, name, UndeclaredText(bytes));
    }
    into.tags.insert(into.tags.end(), read.tags.begin(), read.tags.end());
    if (!notCarried.empty()) into.notes.push_back(where + ": not carried: " + notCarried);
}

// Broadcast WAV's fields (EBU Tech 3285): the same 602 bytes in every version,
// the coding history after them.
void ReadBext(std::string_view body, RecordingTags& into) {
    constexpr std::size_t kFields = 602;
    if (body.size() < kFields) {
        into.notes.push_back(Named("bext") + " skipped: it holds " + std::to_string(body.size()) +
                             " bytes, fewer than its fields' " + std::to_string(kFields));
        return;
    }
    Add(into, "DESCRIPTION", UndeclaredText(body.substr(0, 256)));
    Add(into, "BWF_ORIGINATOR", UndeclaredText(body.substr(256, 32)));
    Add(into, "BWF_ORIGINATOR_REFERENCE", UndeclaredText(body.substr(288, 32)));
    Add(into, "BWF_ORIGINATION_DATE", UndeclaredText(body.substr(320, 10)));
    Add(into, "BWF_ORIGINATION_TIME", UndeclaredText(body.substr(330, 8)));
    // Samples since midnight, at the recording's rate: where in the day it began.
    Add(into, "BWF_TIME_REFERENCE", std::to_string(LittleEndian(body, 338, 8)));
    Add(into, "BWF_CODING_HISTORY", UndeclaredText(body.substr(kFields)));
}

}  // namespace

RecordingTags ReadRecordingTags(ByteReader& source) {
    RecordingTags tags;
    ByteCursor file(source);
    ChunkFile chunks;
    if (!OpenChunkFile(file, chunks)) return tags;
    const bool wave = chunks.form == "WAVE";
    if (!wave && chunks.form != "AIFF" && chunks.form != "AIFC") return tags;
    // Every chunk there is, as the encoder reads past a container size left unfinished.
    ChunkWalk walk(file, chunks, 12, file.Size());
    Chunk chunk;
    std::string body;
    std::uint64_t left = kMostTagBytes;
    while (walk.Next(chunk)) {
        const bool id3 = chunk.id == "ID3 " || (wave && chunk.id == "id3 ");
        const bool read = id3 || (wave && (chunk.id == "LIST" || chunk.id == "bext")) ||
                          (!wave && NameOf(kAiffNames, chunk.id) != nullptr);
        if (!read) continue;
        if (chunk.UnpaddedNext() > file.Size()) {
            tags.notes.push_back(Named(chunk.id) + " skipped: it runs past the end of the file");
            continue;
        }
        if (chunk.size > left) {
            tags.notes.push_back(Named(chunk.id) + " skipped: at " + std::to_string(chunk.size) +
                                 " bytes it would take the tags read past 16 MB");
            continue;
        }
        left -= chunk.size;
        if (chunk.id == "LIST") {
            if (chunk.size >= 4 && file.ReadRange(chunk.Body(), 4, body) && body == "INFO")
                ReadInfo(file, chunks, chunk, tags);
        } else if (file.ReadRange(chunk.Body(), chunk.size, body)) {
            if (id3)
                ReadId3(body, Named(chunk.id), tags);
            else if (chunk.id == "bext")
                ReadBext(body, tags);
            else
                Add(tags, NameOf(kAiffNames, chunk.id), UndeclaredText(body));
        }
    }
    if (file.Failed()) tags.notes.push_back("the recording could not be read for its tags");
    return tags;
}

}  // namespace conv
