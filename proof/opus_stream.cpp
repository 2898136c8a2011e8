#include "proof/opus_stream.h"

#include <ogg/ogg.h>
#include <opusfile.h>

#include <cstring>
#include <string>

#include "proof/cursor.h"

namespace conv {

namespace {

// The size of each read of the file.
constexpr std::size_t kBlock = 64 * 1024;

// True when every byte of `file` lies in a page libogg accepts (its checksum
// included) and the pages form one stream, numbered from 0, that begins on the
// first and ends, marked so, on the last.
bool PagesWhole(ByteReader& file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    const std::uint64_t size = file.Size();
    std::string bytes;
    std::uint64_t at = 0;
    long pages = 0, serial = 0;
    bool ended = false, whole = true;
    while (whole) {
        ogg_page page;
        const long step = ogg_sync_pageseek(&sync, &page);
        if (step < 0) {
            whole = false;  // bytes that are no page, or a page whose checksum is wrong
        } else if (step > 0) {
            if (pages == 0) serial = ogg_page_serialno(&page);
            whole = !ended && ogg_page_serialno(&page) == serial &&
                    ogg_page_pageno(&page) == pages &&
                    (ogg_page_bos(&page) != 0) == (pages == 0);
            ended = ogg_page_eos(&page) != 0;
            ++pages;
        } else if (at < size) {
            if (!file.Read(at, kBlock, bytes) || bytes.empty()) {
                whole = false;
                break;
            }
            char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
            std::memcpy(buffer, bytes.data(), bytes.size());
            ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
            at += bytes.size();
        } else {
            // The end of the file: a part of a page left over means a cut-off one.
            whole = ended && sync.fill == sync.returned;
            break;
        }
    }
    ogg_sync_clear(&sync);
    return whole;
}

// libopusfile reads the file as a stream it seeks in.
int ReadCallback(void* stream, unsigned char* into, int count) {
    return count <= 0 ? 0 : static_cast<int>(static_cast<ByteCursor*>(stream)->Read(into, count));
}

int SeekCallback(void* stream, opus_int64 offset, int whence) {
    return static_cast<ByteCursor*>(stream)->Seek(offset, whence) ? 0 : -1;
}

opus_int64 TellCallback(void* stream) {
    return static_cast<opus_int64>(static_cast<ByteCursor*>(stream)->Tell());
}

}  // namespace

bool WholeOpusStream(ByteReader& file, std::int64_t& samples) {
    if (!PagesWhole(file)) return false;
    ByteCursor stream(file);
    const OpusFileCallbacks callbacks{ReadCallback, SeekCallback, TellCallback, nullptr};
    int error = 0;
    OggOpusFile* opus = op_open_callbacks(&stream, &callbacks, nullptr, 0, &error);
    if (opus == nullptr) return false;
    samples = op_pcm_total(opus, -1);
    const bool whole = op_link_count(opus) == 1 && samples >= 0;
    op_free(opus);
    return whole;
}

}  // namespace conv
