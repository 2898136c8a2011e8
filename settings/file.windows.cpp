#include "settings/file.h"

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace conv {

bool ReplaceFileContent(const std::string& path, const std::string& text) {
    // A process id is unique among running processes, so a file of this name is
    // the leftover of an ended run and may be overwritten.
    const std::string temporaryPath = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    std::FILE* stream = std::fopen(temporaryPath.c_str(), "w");  // text mode: LF goes out as CR LF
    if (stream == nullptr) return false;
    // Flushed to the disk before the rename, so that a crash leaves the old file or the whole new one.
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                         std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
    const bool closed = std::fclose(stream) == 0;
    if (written && closed &&
        MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    DeleteFileA(temporaryPath.c_str());
    return false;
}

}  // namespace conv
