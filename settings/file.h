#ifndef CONV_SETTINGS_FILE_H
#define CONV_SETTINGS_FILE_H

#include <cstdint>
#include <string>

namespace conv {

// What came of reading a file.
enum class ReadOutcome { Read, Absent, Failed };

// Reads the whole file at `path` (links followed), byte for byte, into `bytes`.
// Absent when no entry is at `path`; Failed, with the reason in `why`, when what is
// there is no regular file (a folder, a link to nothing, a device), holds more than
// `limit` bytes (told by its size, before a byte is read, or by a read that goes
// past it), or cannot be opened or read to its end.
ReadOutcome ReadFileContent(const std::string& path, std::uint64_t limit, std::string& bytes,
                            std::string& why);

// Creates `path` holding `text` with the platform's own line ends (CR LF on
// Windows), only where no entry is at `path`: one that appears meanwhile is never
// replaced. The text is written whole and flushed under a name of this process's
// own first, then given its name, so that a reader never sees part of it. True
// when created; otherwise nothing is left behind.
bool CreateTextFile(const std::string& path, const std::string& text);

}  // namespace conv

#endif
