#ifndef CONV_SETTINGS_DOCUMENT_TEXT_H
#define CONV_SETTINGS_DOCUMENT_TEXT_H

#include <string>

namespace conv {

// The settings document's text, in UTF-8, from the bytes of its file, as the
// editors users have save it: after a UTF-8 byte-order mark (EF BB BF, Notepad's
// "UTF-8 with BOM"), the bytes that follow; after a UTF-16 one (FF FE, little-
// endian: Notepad's "Unicode" and what PowerShell 5.1 writes; FE FF, big-endian),
// the UTF-16 text that follows, converted; without a mark, the bytes as they are,
// where they are UTF-8, or else as the platform reads 8-bit text (LegacyText).
// False, with the reason in `why`, for text in none of these.
bool DocumentText(const std::string& bytes, std::string& text, std::string& why);

// 8-bit text that is not UTF-8, as UTF-8, read as this platform's programs read
// such a file: on Windows in the system's ANSI code page (what older Notepads
// save as "ANSI"); elsewhere not at all. False, with the reason in `why`, when it
// cannot be read so (document_text.posix.cpp, document_text.windows.cpp).
bool LegacyText(const std::string& bytes, std::string& text, std::string& why);

}  // namespace conv

#endif
