#include "proof/flac_length.h"

#include <FLAC/metadata.h>

#include <cstdio>
#include <cstring>

namespace conv {

namespace {

// A read position over a ByteReader, as libFLAC's metadata reader moves through a file.
struct Cursor {
    ByteReader& reader;
    std::uint64_t size;
    std::uint64_t at = 0;
    bool failed = false;
    std::string bytes;
};

std::size_t ReadCallback(void* into, std::size_t size, std::size_t count, FLAC__IOHandle handle) {
    Cursor& cursor = *static_cast<Cursor*>(handle);
    if (size == 0 || cursor.at >= cursor.size) return 0;
    const std::uint64_t left = cursor.size - cursor.at;
    const std::size_t wanted = count > left / size ? static_cast<std::size_t>(left / size) : count;
    if (!cursor.reader.Read(cursor.at, wanted * size, cursor.bytes)) {
        cursor.failed = true;
        return 0;
    }
    const std::size_t whole = cursor.bytes.size() / size;
    std::memcpy(into, cursor.bytes.data(), whole * size);
    cursor.at += whole * size;
    return whole;
}

int SeekCallback(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
    Cursor& cursor = *static_cast<Cursor*>(handle);
    const FLAC__int64 base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<FLAC__int64>(cursor.at)
                                                  : static_cast<FLAC__int64>(cursor.size);
    if (offset < -base) return -1;
    cursor.at = static_cast<std::uint64_t>(base + offset);
    return 0;
}

FLAC__int64 TellCallback(FLAC__IOHandle handle) {
    return static_cast<FLAC__int64>(static_cast<Cursor*>(handle)->at);
}

int EofCallback(FLAC__IOHandle handle) {
    const Cursor& cursor = *static_cast<Cursor*>(handle);
    return cursor.at >= cursor.size ? 1 : 0;
}

}  // namespace

SourceLength FlacLength(ByteReader& source) {
    Cursor cursor{source, source.Size(), 0, false, {}};
    // The encoder takes a FLAC file only when it begins with its marker.
    if (!source.Read(0, 4, cursor.bytes)) return SourceLength{SourceLength::Unreadable};
    if (cursor.bytes != "fLaC") return SourceLength{};

    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    if (chain == nullptr) return SourceLength{SourceLength::Unreadable};
    const FLAC__IOCallbacks callbacks{ReadCallback, nullptr, SeekCallback,
                                      TellCallback, EofCallback, nullptr};
    SourceLength length;
    if (FLAC__metadata_chain_read_with_callbacks(chain, &cursor, callbacks)) {
        FLAC__Metadata_Iterator* blocks = FLAC__metadata_iterator_new();
        if (blocks != nullptr) {
            FLAC__metadata_iterator_init(blocks, chain);
            const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(blocks);
            if (block != nullptr && block->type == FLAC__METADATA_TYPE_STREAMINFO) {
                const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
                if (info.total_samples != 0 && info.sample_rate != 0) {
                    length.kind = SourceLength::Known;
                    length.frames = info.total_samples;
                    length.rate = info.sample_rate;
                }
            }
            FLAC__metadata_iterator_delete(blocks);
        }
    }
    FLAC__metadata_chain_delete(chain);
    if (cursor.failed) return SourceLength{SourceLength::Unreadable};
    return length;
}

}  // namespace conv
