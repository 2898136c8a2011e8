#ifndef CONV_TAGS_OPUS_COMMENTS_H
#define CONV_TAGS_OPUS_COMMENTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proof/bytes.h"

namespace conv {

// An Ogg Opus stream's comment header (its OpusTags packet): the encoder's vendor
// string, the comments, and what follows them.
struct OpusComments {
    std::string vendor;
    std::vector<std::string> comments;  // each NAME=value
    // Data after the comments that editors keep (its first byte odd); empty where
    // what follows is padding, free to be used.
    std::string kept;
};

// False where `packet` is no OpusTags packet whose lengths all lie inside it.
bool ReadOpusComments(std::string_view packet, OpusComments& comments);

// The packet of `comments`, without padding.
std::string OpusCommentsPacket(const OpusComments& comments);

// An Ogg Opus file's comment header where it lies: on the pages after the first,
// each whole, its checksum right, the last of them its own.
struct CommentHeader {
    std::uint32_t serial = 0;
    std::vector<std::uint64_t> offsets;  // where each of its pages begins
    std::vector<std::string> pages;      // each page's bytes
    std::uint64_t end = 0;               // where the page after them begins
    std::string packet;
    OpusComments comments;
};

// Reads the comment header of the Ogg Opus file `file`; false, saying why in
// `why`, where it is not laid out as the format has it.
bool ReadCommentHeader(ByteReader& file, CommentHeader& header, std::string& why);

// How the new comment header went into the file.
enum class CommentsWritten {
    InPadding,  // in the old one's place: only its pages written
    Rewritten,  // the file rewritten from its comment header on
};

// Writes `comments` as the comment header of `file` (whose header is `header`)
// through `into`: in the old header's pages where it fits in them with their
// padding; else on pages of its own, every later page moved after them and, where
// their number changed, renumbered, a damaged page's checksum left wrong. False,
// saying why in `why`, on a read or write error, which may leave the file part
// written.
bool WriteComments(ByteReader& file, ByteWriter& into, const CommentHeader& header,
                   const OpusComments& comments, CommentsWritten& way, std::string& why);

}  // namespace conv

#endif
