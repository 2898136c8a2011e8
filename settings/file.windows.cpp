#include "settings/file.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace conv {

namespace {

// While one run replaces the settings file, Windows holds it for a moment, and
// opening or replacing it fails with one of these; the moment passes quickly.
bool Busy(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Tries `attempt` until it succeeds, fails for another reason, or about a second is over.
template <typename Attempt>
bool WhileBusy(Attempt attempt) {
    for (int tries = 0;; ++tries) {
        if (attempt()) return true;
        if (tries == 500 || !Busy(GetLastError())) return false;
        Sleep(2);
    }
}

}  // namespace

std::string ReadFileContent(const std::string& path) {
    // Every sharing is granted, delete included, so that a replace beside this
    // reader goes ahead while the reader keeps the document it opened.
    HANDLE file = INVALID_HANDLE_VALUE;
    WhileBusy([&] {
        file = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    if (file == INVALID_HANDLE_VALUE) return std::string();
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_TEXT);
    if (descriptor == -1) {
        CloseHandle(file);
        return std::string();
    }
    std::FILE* stream = _fdopen(descriptor, "rt");  // text mode: CR LF comes in as LF
    if (stream == nullptr) {
        _close(descriptor);
        return std::string();
    }
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
    std::fclose(stream);
    return text;
}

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
    if (written && closed && WhileBusy([&] {
            return MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        })) {
        return true;
    }
    DeleteFileA(temporaryPath.c_str());
    return false;
}

}  // namespace conv
