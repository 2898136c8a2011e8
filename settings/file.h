#ifndef CONV_SETTINGS_FILE_H
#define CONV_SETTINGS_FILE_H

#include <cstdint>
#include <string>

#include "identity/file_version.h"

namespace conv {

// What came of reading a file.
enum class ReadOutcome { Read, Absent, Failed };

// Reads the whole file, byte for byte, into `bytes`, and into `version` which file
// it was (or that none was there) as it was opened, before any byte was read.
// Absent when nothing is at `path`; Failed when something is there that is no
// regular file, that holds more than `limit` bytes (told by its size, before a
// byte is read, or by a read that goes past it) or that cannot be opened or read
// to its end. A file being replaced at that moment reads as the old document or
// the new one.
ReadOutcome ReadFileContent(const std::string& path, std::uint64_t limit, std::string& bytes,
                            FileVersion& version);

// Writes `bytes` exactly to a new file of its own in the directory of `path`, then
// renames it over `path`, whatever is there, so that readers never see half a
// file. On POSIX the new file takes the permission bits of the file `like` names
// and, where the program runs as root, its owner and group (nothing of it where
// `like` found no file); on Windows it takes the folder's inherited permissions.
// True when the whole content was written, closed and put in place; on failure
// nothing is left behind.
bool ReplaceFileBytes(const std::string& path, const std::string& bytes, const FileVersion& like);

// Writes `text` with the platform's own line ends (CR LF on Windows) as
// ReplaceFileBytes writes bytes, taking what it takes of `like` from `expected`;
// but `path` is replaced only while it is still the file `expected` names (the
// same file, size and modification time, checked just before the rename). Where
// `expected` found nothing, `path` is only created, never put over a file that has
// appeared. On success `expected` becomes the version of the file put in place;
// otherwise `path` is left as it is and false returned.
bool ReplaceTextIfUnchanged(const std::string& path, const std::string& text,
                            FileVersion& expected);

}  // namespace conv

#endif
