#include "settings/file.h"

#include "identity/file_version.windows.h"
#include "settings/file_platform.h"

#include <io.h>
#include <cstdio>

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

ReadOutcome ReadFileContent(const std::string& path, std::uint64_t limit, std::string& bytes,
                            FileVersion& version) {
    bytes.clear();
    version = FileVersion();
    // Every sharing is granted, delete included, so that a replace beside this
    // reader goes ahead while the reader keeps the document it opened.
    HANDLE file = INVALID_HANDLE_VALUE;
    WhileBusy([&] {
        file = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::Absent
                                                                              : ReadOutcome::Failed;
    }
    // Read as it is on disk, through the handle: no C runtime's text mode turns
    // CR LF into LF or takes a 0x1A byte for the end of the file.
    bool whole = VersionOf(file, version) && version.size <= limit;
    if (whole) bytes.reserve(static_cast<std::size_t>(version.size));
    char buffer[65536];
    while (whole) {
        DWORD n = 0;
        whole = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != 0;
        if (!whole || n == 0) break;
        bytes.append(buffer, n);
        whole = bytes.size() <= limit;  // grown since its size was told
    }
    CloseHandle(file);
    return whole ? ReadOutcome::Read : ReadOutcome::Failed;
}

// `like` is for POSIX: a new file here takes the folder's inherited permissions.
bool WriteTemporary(const std::string& path, const std::string& content, Form form,
                    const FileVersion&, std::string& temporaryPath, FileVersion& version) {
    // A process id is unique among running processes, so a file of this name is
    // the leftover of an ended run and may be overwritten.
    temporaryPath = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    // Text mode turns each LF into CR LF; binary mode writes the bytes as they are.
    std::FILE* stream = std::fopen(temporaryPath.c_str(), form == Form::Text ? "w" : "wb");
    if (stream == nullptr) return false;
    // Flushed to the disk before the rename, so that a crash leaves the old file or the whole new
    // one.
    const bool written = std::fwrite(content.data(), 1, content.size(), stream) == content.size() &&
                         std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
    const bool closed = std::fclose(stream) == 0;
    // Asked after the close, which may still set the time of the last write.
    if (written && closed && VersionAt(temporaryPath, version)) return true;
    DeleteFileA(temporaryPath.c_str());
    return false;
}

void RemoveTemporary(const std::string& temporaryPath) { DeleteFileA(temporaryPath.c_str()); }

bool PlaceOver(const std::string& temporaryPath, const std::string& path) {
    return WhileBusy([&] {
        return MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    });
}

bool PlaceIfUnchanged(const std::string& temporaryPath, const std::string& path,
                      const FileVersion& expected) {
    // Checked again before every attempt: while the file is held, someone may be
    // saving it, and the save shows once they let go.
    return WhileBusy([&] {
        if (!expected.exists) {
            // Without MOVEFILE_REPLACE_EXISTING the move refuses a file that has
            // appeared since nothing was found.
            return MoveFileExA(temporaryPath.c_str(), path.c_str(), 0) != 0;
        }
        // Opened for reading, shared for reading and deleting only: the open waits
        // out a writer that still holds the file, so that a save in place can
        // neither be mid-way while it is checked nor land between the check and
        // the move.
        const HANDLE file = CreateFileA(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        FileVersion now;
        const bool known = VersionOf(file, now);
        CloseHandle(file);
        if (!known) return false;
        if (!SameVersion(now, expected)) {
            SetLastError(ERROR_FILE_EXISTS);  // another file: no moment to wait out
            return false;
        }
        return MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    });
}

}  // namespace conv
