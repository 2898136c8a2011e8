#include "settings/file.h"

#include <io.h>

#include <cstdio>

#include "identity/system_words.windows.h"
#include "settings/file_platform.h"

namespace conv {

namespace {

// While another program holds the settings file for a moment (an editor saving
// it, a scanner), opening it fails with one of these; the moment passes quickly.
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
                            std::string& why) {
    bytes.clear();
    why.clear();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "it is a folder";
        return ReadOutcome::Failed;
    }
    // Every sharing is granted, delete included, so that a save beside this reader
    // goes ahead while the reader keeps the document it opened.
    HANDLE file = INVALID_HANDLE_VALUE;
    WhileBusy([&] {
        file = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // What stands at the path itself now, a link not followed.
        const DWORD entry = GetFileAttributesA(path.c_str());
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            if (entry == INVALID_FILE_ATTRIBUTES || !(entry & FILE_ATTRIBUTE_REPARSE_POINT)) {
                return ReadOutcome::Absent;  // or just being removed
            }
            why = "it is a link to nothing";
        } else {
            why = "it cannot be opened: " + SystemWords(error);
        }
        return ReadOutcome::Failed;
    }
    // Read as it is on disk, through the handle: no C runtime's text mode turns
    // CR LF into LF or takes a 0x1A byte for the end of the file.
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        why = "it is no regular file";
    } else if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
        why = "it is larger than " + std::to_string(limit) + " bytes";
    } else {
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[65536];
    while (why.empty()) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            why = "it cannot be read: " + SystemWords(GetLastError());
        } else if (n == 0) {
            break;
        } else {
            bytes.append(buffer, n);
            // Grown since its size was told.
            if (bytes.size() > limit) why = "it is larger than " + std::to_string(limit) + " bytes";
        }
    }
    CloseHandle(file);
    if (why.empty()) return ReadOutcome::Read;
    bytes.clear();
    return ReadOutcome::Failed;
}

bool WriteTemporary(const std::string& path, const std::string& text, std::string& temporaryPath) {
    // A process id is unique among running processes, so a file of this name is
    // the leftover of an ended run and may be overwritten.
    temporaryPath = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    // Text mode turns each LF into CR LF, the line ends of Windows' editors.
    std::FILE* stream = std::fopen(temporaryPath.c_str(), "w");
    if (stream == nullptr) return false;
    // Flushed to the disk before the move, so that a crash leaves no file or the whole new one.
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
                         std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
    if (std::fclose(stream) == 0 && written) return true;
    DeleteFileA(temporaryPath.c_str());
    return false;
}

void RemoveTemporary(const std::string& temporaryPath) { DeleteFileA(temporaryPath.c_str()); }

bool PlaceWhereNothingIs(const std::string& temporaryPath, const std::string& path) {
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a file that has appeared
    // since nothing was found; with MOVEFILE_WRITE_THROUGH it is on disk when it returns.
    return MoveFileExA(temporaryPath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace conv
