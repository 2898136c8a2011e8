#ifndef CONV_PROOF_CHUNKS_H
#define CONV_PROOF_CHUNKS_H

#include <cstdint>
#include <string>

#include "proof/cursor.h"

namespace conv {

// A RIFF or FORM file as a list of chunks: a WAV ("RIFF", least significant
// byte first) or an AIFF or AIFF-C ("FORM", most significant byte first). The
// chunks begin after the 12-byte header and lie, as the file declares it, up to
// 8 bytes past its container size.
struct ChunkFile {
    std::string form;  // the form type: "WAVE", "AIFF" or "AIFC"
    bool bigEndian = false;
    std::uint64_t declaredEnd = 0;  // 8 + the container size the header declares
};

// True when `file` begins as a RIFF or FORM file, filling in `chunks`.
bool OpenChunkFile(ByteCursor& file, ChunkFile& chunks);

// One chunk's header: its four characters and the body size it declares.
struct Chunk {
    std::string id;
    std::uint32_t size = 0;
    std::uint64_t offset = 0;  // where its header begins

    std::uint64_t Body() const { return offset + 8; }
    // Where the body ends, and where the next chunk begins without the pad byte
    // an odd size is owed (which some writers leave out).
    std::uint64_t UnpaddedNext() const { return Body() + size; }
    // Where the next chunk begins, past the pad byte.
    std::uint64_t Next() const { return UnpaddedNext() + (size & 1); }
};

// Reads the chunk header at `at` into `chunk`: false where its 8 bytes do not
// lie before `end`, or on a read error (which `file` remembers).
bool ChunkAt(ByteCursor& file, const ChunkFile& chunks, std::uint64_t at, std::uint64_t end,
             Chunk& chunk);

// The chunks from `at` to `end`, each after the last one's padded end: how the
// encoder (and most readers) walk a file.
class ChunkWalk {
public:
    ChunkWalk(ByteCursor& file, const ChunkFile& chunks, std::uint64_t at, std::uint64_t end)
        : file_(file), chunks_(chunks), at_(at), end_(end) {}

    // Reads the next chunk's header into `chunk`: false once no header lies
    // before the end, or on a read error.
    bool Next(Chunk& chunk) {
        if (!ChunkAt(file_, chunks_, at_, end_, chunk)) return false;
        at_ = chunk.Next();
        return true;
    }

private:
    ByteCursor& file_;
    const ChunkFile& chunks_;
    std::uint64_t at_;
    std::uint64_t end_;
};

// The first chunk called `id` from `at` on, up to the end of the bytes present,
// the others skipped as the encoder skips them (it reads past a container's
// declared size, which a recorder still writing leaves unfinished).
bool FindChunk(ByteCursor& file, const ChunkFile& chunks, std::uint64_t at, const char* id,
               Chunk& chunk);

}  // namespace conv

#endif
