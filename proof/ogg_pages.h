#ifndef CONV_PROOF_OGG_PAGES_H
#define CONV_PROOF_OGG_PAGES_H

#include <ogg/ogg.h>

#include <cstddef>
#include <functional>

#include "proof/bytes.h"

namespace conv {

// An Ogg file's pages checked as its bytes arrive, in order, so that a reader of
// the stream (libFLAC) and the check can share one read of the file.
class OggPageCheck {
public:
    OggPageCheck();
    ~OggPageCheck();
    OggPageCheck(const OggPageCheck&) = delete;
    OggPageCheck& operator=(const OggPageCheck&) = delete;

    // Takes the file's next bytes, and hands each page they complete, once it is
    // known to be in its place, to `eachPage` where one is given; false once the
    // bytes so far show that the file is not whole (see PagesWhole), or once
    // `eachPage` has returned false, from then on.
    bool Take(const char* bytes, std::size_t length,
              const std::function<bool(ogg_page&)>& eachPage = nullptr);

    // Told that the file has no more bytes: true when it was whole.
    bool WholeAtEnd();

private:
    ogg_sync_state sync_;
    long pages_ = 0;
    long serial_ = 0;
    bool ended_ = false;
    bool whole_ = true;
};

// True when every byte of `file` lies in a page libogg accepts (its checksum
// included) and the pages form one stream, numbered from 0, that begins on the
// first and ends, marked so, on the last: an Ogg file neither cut short nor
// damaged. A read error is never whole.
bool PagesWhole(ByteReader& file);

}  // namespace conv

#endif
