#ifndef CONV_SETTINGS_FILE_PLATFORM_H
#define CONV_SETTINGS_FILE_PLATFORM_H

// What each platform gives the settings file's replace (file.posix.cpp,
// file.windows.cpp); file.cpp writes and places the new file over these.
#include <string>

#include "identity/file_version.h"

namespace conv {

// How a new file's bytes come from what it is given: exactly, or as text, where
// the platform's editors expect their own line ends (CR LF on Windows).
enum class Form { Bytes, Text };

// Writes `content` in `form` to a new file of this process's own beside `path`,
// flushed to the disk, and tells its name and version; false, with nothing left
// behind, when it cannot be written whole. The file takes from `like` what
// ReplaceFileBytes (file.h) promises, before a byte of it is written.
bool WriteTemporary(const std::string& path, const std::string& content, Form form,
                    const FileVersion& like, std::string& temporaryPath, FileVersion& version);

// Removes a temporary file that was not placed.
void RemoveTemporary(const std::string& temporaryPath);

// Puts the temporary file in `path`'s place, whatever is there.
bool PlaceOver(const std::string& temporaryPath, const std::string& path);

// Puts the temporary file in `path`'s place only while `path` is still the file
// `expected` names; where `expected` found nothing, only where nothing has appeared.
bool PlaceIfUnchanged(const std::string& temporaryPath, const std::string& path,
                      const FileVersion& expected);

}  // namespace conv

#endif
