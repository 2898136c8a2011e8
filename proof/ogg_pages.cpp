#include "proof/ogg_pages.h"

#include <cstring>
#include <string>

namespace conv {

namespace {

// The size of each read of the file.
constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

OggPageCheck::OggPageCheck() { ogg_sync_init(&sync_); }

OggPageCheck::~OggPageCheck() { ogg_sync_clear(&sync_); }

bool OggPageCheck::Take(const char* bytes, std::size_t length,
                        const std::function<bool(ogg_page&)>& eachPage) {
    if (!whole_ || length == 0) return whole_;
    char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(length));
    std::memcpy(buffer, bytes, length);
    ogg_sync_wrote(&sync_, static_cast<long>(length));
    ogg_page page;
    long step;
    while (whole_ && (step = ogg_sync_pageseek(&sync_, &page)) != 0) {
        if (step < 0) {
            whole_ = false;  // bytes that are no page, or a page whose checksum is wrong
            break;
        }
        if (pages_ == 0) serial_ = ogg_page_serialno(&page);
        whole_ = !ended_ && ogg_page_serialno(&page) == serial_ &&
                 ogg_page_pageno(&page) == pages_ && (ogg_page_bos(&page) != 0) == (pages_ == 0);
        ended_ = ogg_page_eos(&page) != 0;
        ++pages_;
        if (whole_ && eachPage) whole_ = eachPage(page);
    }
    return whole_;
}

bool OggPageCheck::WholeAtEnd() {
    // A part of a page left over means a cut-off one.
    return whole_ && ended_ && sync_.fill == sync_.returned;
}

bool PagesWhole(ByteReader& file) {
    OggPageCheck check;
    const std::uint64_t size = file.Size();
    std::string bytes;
    for (std::uint64_t at = 0; at < size; at += bytes.size()) {
        if (!file.Read(at, kBlock, bytes) || bytes.empty() ||
            !check.Take(bytes.data(), bytes.size()))
            return false;
    }
    return check.WholeAtEnd();
}

}  // namespace conv
