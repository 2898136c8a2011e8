#ifndef CONV_SYSTEM_LOG_PLATFORM_H
#define CONV_SYSTEM_LOG_PLATFORM_H

// What each platform gives the log (log.posix.cpp, log.windows.cpp); log_file.cpp
// keeps its rules (the line, the size limit, the log kept aside) over these.
#include <cstdint>
#include <string>

#include "system/file_bytes.h"

namespace conv {

// The local time with its offset from UTC, to the second: "2026-12-22 07:31:13 +0100".
std::string LocalTime();

// How this platform's text files end a line: "\n", "\r\n" on Windows, as conv.json
// there does and as Notepad before Windows 10 (1809) alone reads.
extern const char kLineEnd[];

// This process's id.
unsigned long ProcessId();

// Stores the size of the open `file`; false when the system cannot tell it.
bool SizeOf(NativeFile file, std::uint64_t* size);

// True while `path` names the open `file` itself.
bool Names(const std::string& path, NativeFile file);

// Gives the file at `path` the name `aside`, replacing what had it.
void MoveAside(const std::string& path, const std::string& aside);

// Appends `line` to the open `file` in one write, and with `flush` makes it reach
// the disk before returning.
void AppendLine(NativeFile file, const std::string& line, bool flush);

}  // namespace conv

#endif
