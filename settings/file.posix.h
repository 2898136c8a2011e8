#ifndef CONV_SETTINGS_FILE_POSIX_H
#define CONV_SETTINGS_FILE_POSIX_H

#include <sys/stat.h>

#include "settings/file.h"

namespace conv {

// The version a file's status tells, for every part of the program that asks.
FileVersion VersionOf(const struct stat& facts);

}  // namespace conv

#endif
