#ifndef CONV_IDENTITY_FILE_VERSION_WINDOWS_H
#define CONV_IDENTITY_FILE_VERSION_WINDOWS_H

#include <windows.h>

#include <string>

#include "identity/file_version.h"

namespace conv {

// Stores the version of the open `file` and returns true; false when the system
// cannot tell it.
bool VersionOf(HANDLE file, FileVersion& version);

// Which file stands at `path` itself (a link there counts as itself, not as its
// target); false when nothing can be opened there. Asking for attributes only
// conflicts with no other opener's sharing.
bool VersionAt(const std::string& path, FileVersion& version);

}  // namespace conv

#endif
