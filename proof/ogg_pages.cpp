#include "proof/ogg_pages.h"

#include <ogg/ogg.h>

#include <cstring>
#include <string>

namespace conv {

namespace {

// The size of each read of the file.
constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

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
                    ogg_page_pageno(&page) == pages && (ogg_page_bos(&page) != 0) == (pages == 0);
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

}  // namespace conv
