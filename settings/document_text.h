#ifndef CONV_SETTINGS_DOCUMENT_TEXT_H
#define CONV_SETTINGS_DOCUMENT_TEXT_H

#include <string>

namespace conv {

// The settings document's text, in UTF-8, from the bytes of its file, as the
// editors users have save it: after a UTF-8 byte-order mark (EF BB BF, Notepad's
// "UTF-8 with BOM"), the bytes that follow; after a UTF-16 one (FF FE, little-
// endian: Notepad's "Unicode" and what PowerShell 5.1 writes; FE FF, big-endian),
// the UTF-16 text that follows, converted; without a mark, the bytes as they are.
// False for UTF-16 that no editor writes, an odd number of bytes or a surrogate
// without its pair: such a file holds no document.
bool DocumentText(const std::string& bytes, std::string& text);

}  // namespace conv

#endif
