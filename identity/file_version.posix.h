#ifndef CONV_IDENTITY_FILE_VERSION_POSIX_H
#define CONV_IDENTITY_FILE_VERSION_POSIX_H

#include <sys/stat.h>

#include "identity/file_version.h"

namespace conv {

// The version a file's status tells.
FileVersion VersionOf(const struct stat& facts);

}  // namespace conv

#endif
