#include "proof/flac_length.h"

#include <FLAC/metadata.h>

#include <string>

#include "proof/cursor.h"

namespace conv {

namespace {

// libFLAC's metadata reader moves through the file as through a stdio stream.
std::size_t ReadCallback(void* into, std::size_t size, std::size_t count, FLAC__IOHandle handle) {
    ByteCursor& cursor = *static_cast<ByteCursor*>(handle);
    if (size == 0 || cursor.AtEnd()) return 0;
    // Whole items only, and no more than the file holds.
    const std::uint64_t left = cursor.Size() - cursor.Tell();
    const std::size_t wanted = count > left / size ? static_cast<std::size_t>(left / size) : count;
    const long long got = cursor.Read(into, wanted * size);
    return got < 0 ? 0 : static_cast<std::size_t>(got) / size;
}

int SeekCallback(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
    return static_cast<ByteCursor*>(handle)->Seek(offset, whence) ? 0 : -1;
}

FLAC__int64 TellCallback(FLAC__IOHandle handle) {
    return static_cast<FLAC__int64>(static_cast<ByteCursor*>(handle)->Tell());
}

int EofCallback(FLAC__IOHandle handle) { return static_cast<ByteCursor*>(handle)->AtEnd() ? 1 : 0; }

}  // namespace

SourceLength FlacLength(ByteReader& source) {
    // The encoder takes a FLAC file only when it begins with its marker.
    std::string marker;
    if (!source.Read(0, 4, marker)) return SourceLength{SourceLength::Unreadable};
    if (marker != "fLaC") return SourceLength{};
    ByteCursor cursor(source);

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
    if (cursor.Failed()) return SourceLength{SourceLength::Unreadable};
    return length;
}

}  // namespace conv
