#ifndef CONV_SETTINGS_FILE_PLATFORM_H
#define CONV_SETTINGS_FILE_PLATFORM_H

// What each platform gives the settings file's creation (file.posix.cpp,
// file.windows.cpp); file.cpp writes and places the new file over these.
#include <string>

namespace conv {

// Writes `text` with the platform's line ends to a new file of this process's own
// beside `path`, flushed to the disk, and tells its name; false, with nothing left
// behind, when it cannot be written whole.
bool WriteTemporary(const std::string& path, const std::string& text, std::string& temporaryPath);

// Removes a temporary file that was not placed.
void RemoveTemporary(const std::string& temporaryPath);

// Gives the temporary file the name `path` only where no entry has that name, the
// refusal made by the rename itself, and makes the new name durable.
bool PlaceWhereNothingIs(const std::string& temporaryPath, const std::string& path);

}  // namespace conv

#endif
