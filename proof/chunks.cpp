#include "proof/chunks.h"

#include "proof/numbers.h"

namespace conv {

namespace {

// An unsigned 32-bit number at `at` in the file's byte order.
std::uint32_t Number(const std::string& bytes, std::size_t at, bool bigEndian) {
    return static_cast<std::uint32_t>(bigEndian ? BigEndian(bytes, at, 4)
                                                : LittleEndian(bytes, at, 4));
}

}  // namespace

bool OpenChunkFile(ByteCursor& file, ChunkFile& chunks) {
    std::string head;
    if (!file.ReadRange(0, 12, head)) return false;
    const std::string mark = head.substr(0, 4);
    if (mark != "RIFF" && mark != "FORM") return false;
    chunks.form = head.substr(8, 4);
    chunks.bigEndian = mark == "FORM";
    chunks.declaredEnd = 8 + std::uint64_t{Number(head, 4, chunks.bigEndian)};
    return true;
}

bool ChunkAt(ByteCursor& file, const ChunkFile& chunks, std::uint64_t at, std::uint64_t end,
             Chunk& chunk) {
    std::string header;
    if (at > end || end - at < 8 || !file.ReadRange(at, 8, header)) return false;
    chunk.id = header.substr(0, 4);
    chunk.size = Number(header, 4, chunks.bigEndian);
    chunk.offset = at;
    return true;
}

bool FindChunk(ByteCursor& file, const ChunkFile& chunks, std::uint64_t at, const char* id,
               Chunk& chunk) {
    ChunkWalk walk(file, chunks, at, file.Size());
    while (walk.Next(chunk))
        if (chunk.id == id) return true;
    return false;
}

}  // namespace conv
