#ifndef CONV_PROOF_OGG_PAGES_H
#define CONV_PROOF_OGG_PAGES_H

#include "proof/bytes.h"

namespace conv {

// True when every byte of `file` lies in a page libogg accepts (its checksum
// included) and the pages form one stream, numbered from 0, that begins on the
// first and ends, marked so, on the last: an Ogg file neither cut short nor
// damaged. A read error is never whole.
bool PagesWhole(ByteReader& file);

}  // namespace conv

#endif
