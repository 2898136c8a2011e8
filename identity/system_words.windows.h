#ifndef CONV_IDENTITY_SYSTEM_WORDS_WINDOWS_H
#define CONV_IDENTITY_SYSTEM_WORDS_WINDOWS_H

#include <windows.h>

#include <string>

namespace conv {

// The system's own words for the error code `error` (as GetLastError gives it),
// without the line end Windows puts after them; "error N" where it has none.
std::string SystemWords(DWORD error);

}  // namespace conv

#endif
