#include "settings/file.h"

#include "identity/file_version.windows.h"
#include "settings/file_platform.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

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

std::string FinalPath(const std::string& path) {
    // Asked of every file, not only of those marked as reparse points: Wine shows
    // a Unix symbolic link as a plain file, yet names its target here.
    const HANDLE file = CreateFileA(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::string target(MAX_PATH, '\0');
    DWORD length = GetFinalPathNameByHandleA(file, &target[0], static_cast<DWORD>(target.size()), flags);
    if (length >= target.size()) {  // too small: the length needed, its zero included
        target.resize(length);
        length = GetFinalPathNameByHandleA(file, &target[0], static_cast<DWORD>(target.size()), flags);
    }
    CloseHandle(file);
    if (length == 0 || length >= target.size()) return path;
    target.resize(length);
    return target;
}

ReadOutcome ReadFileContent(const std::string& path, std::string& text, FileVersion& version) {
    text.clear();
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
    if (!VersionOf(file, version)) {
        CloseHandle(file);
        return ReadOutcome::Failed;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_TEXT);
    if (descriptor == -1) {
        CloseHandle(file);
        return ReadOutcome::Failed;
    }
    std::FILE* stream = _fdopen(descriptor, "rt");  // text mode: CR LF comes in as LF
    if (stream == nullptr) {
        _close(descriptor);
        return ReadOutcome::Failed;
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
    const bool whole = std::ferror(stream) == 0;
    std::fclose(stream);
    return whole ? ReadOutcome::Read : ReadOutcome::Failed;
}

// In text mode: LF goes out as CR LF.
bool WriteTemporary(const std::string& path, const std::string& text, std::string& temporaryPath,
                    FileVersion& version) {
    // A process id is unique among running processes, so a file of this name is
    // the leftover of an ended run and may be overwritten.
    temporaryPath = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    std::FILE* stream = std::fopen(temporaryPath.c_str(), "w");
    if (stream == nullptr) return false;
    // Flushed to the disk before the rename, so that a crash leaves the old file or the whole new one.
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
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
        FileVersion now;
        if (!VersionAt(path, now)) return false;
        if (!SameVersion(now, expected)) {
            SetLastError(ERROR_FILE_EXISTS);  // another file: no moment to wait out
            return false;
        }
        return MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    });
}

}  // namespace conv
