#include <windows.h>

#include <algorithm>

#include "converter/file_bytes.h"
#include "converter/native_file.windows.h"
#include "converter/paths.h"
#include "converter/system.h"
#include "identity/file_version.windows.h"

namespace conv {

long long ReadAt(NativeFile file, std::uint64_t offset, char* into, std::size_t length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1 << 20));
    DWORD n = 0;
    if (!ReadFile(HandleOf(file), into, wanted, &n, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return n;
}

long long WriteAt(NativeFile file, std::uint64_t offset, const char* from, std::size_t length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1 << 20));
    DWORD n = 0;
    if (!WriteFile(HandleOf(file), from, wanted, &n, &at)) return -1;
    return n;
}

void CloseNativeFile(NativeFile file) { CloseHandle(HandleOf(file)); }

namespace {

FILETIME FileTimeOf(std::int64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(std::uint64_t(ticks) & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<DWORD>(std::uint64_t(ticks) >> 32);
    return time;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Deletes the file open as `entry` (opened with DELETE access): the file checked
// through a handle is the file removed. Where Windows offers it (Windows 10 1709
// on), its name goes at once, also while a reader that shares deleting still holds
// it; elsewhere once its last handle closes.
bool DeleteThrough(HANDLE entry) {
    // FileDispositionInfoEx, by its number: the headers name it only for builds
    // that require Windows 10, and older systems refuse it as a parameter.
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    FILE_DISPOSITION_INFO_EX now{};
    now.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
    if (SetFileInformationByHandle(entry, kDispositionInfoEx, &now, sizeof now)) return true;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

// The stream beside an output's data that names the recording it is made for,
// while its run works on it; a file system without streams (FAT, exFAT) keeps
// none, and there a cut-off run's output blocks the next as any other file would.
std::string MarkPathOf(const std::string& output) { return output + ":conv.recording"; }

void Mark(const std::string& output, const FileVersion& recording) {
    const HANDLE stream = CreateFileA(MarkPathOf(output).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE) return;
    const std::string mark = IdentityText(recording);
    DWORD written = 0;
    WriteFile(stream, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr);
    CloseHandle(stream);
}

// The recording the output at `output` is marked for; empty when unmarked.
std::string MarkOf(const std::string& output) {
    const HANDLE stream = CreateFileA(MarkPathOf(output).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stream == INVALID_HANDLE_VALUE) return std::string();
    char mark[128];
    DWORD got = 0;
    const bool read = ReadFile(stream, mark, sizeof mark, &got, nullptr) != FALSE;
    CloseHandle(stream);
    return read ? std::string(mark, got) : std::string();
}

bool Unmark(const std::string& output) {
    return DeleteFileA(MarkPathOf(output).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Removes the file at `path` when a run for the recording `source`, as it is now,
// made it and was cut off (killed, ended from the Task Manager, or the power lost)
// before it could keep or remove it: the file carries that recording's mark and
// no run holds it (a live run's handle shares no deleting, so this open fails).
// Anything else is left alone. True when removed.
bool RemoveCutOffOutput(const std::string& path, const FileVersion& source) {
    const HANDLE entry = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return false;
    FileVersion found;
    const bool removed = VersionOf(entry, found) && found.regular &&
                         MarkOf(path) == IdentityText(source) && Unmark(path) &&
                         DeleteThrough(entry);
    CloseHandle(entry);
    return removed;
}

// A reader over `file` when it is a file on a disk; closes `file` otherwise.
std::unique_ptr<ByteReader> BytesOf(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
    FileVersion version;
    if (GetFileType(file) != FILE_TYPE_DISK || !VersionOf(file, version) || !version.regular) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<FileBytes>(reinterpret_cast<NativeFile>(file), version.size);
}

// The output file, held open from its creation until the run ends.
class WindowsReservedOutput : public ReservedOutput {
public:
    WindowsReservedOutput(HANDLE file, std::string path, const FileVersion& reserved)
        : file_(file), path_(std::move(path)), reserved_(reserved) {}
    ~WindowsReservedOutput() override {
        CloseHandle(file_);
        if (!kept_) Discard();
    }
    WindowsReservedOutput(const WindowsReservedOutput&) = delete;
    WindowsReservedOutput& operator=(const WindowsReservedOutput&) = delete;

    bool StillReserved() override {
        FileVersion found;
        return VersionAt(path_, found) && found.regular && SameFile(found, reserved_) &&
               found.size > 0;
    }

    std::unique_ptr<ByteReader> Read() override {
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), file_, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            return nullptr;
        }
        return BytesOf(own);
    }

    std::unique_ptr<ByteWriter> Write() override {
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), file_, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            return nullptr;
        }
        return std::make_unique<FileWriter>(reinterpret_cast<NativeFile>(own));
    }

    bool Flush(const FileVersion& source) override {
        // Whole and about to be kept: no later run may take it for a cut-off one's.
        if (!Unmark(path_)) return false;
        // The recording's own dates; that they take is not worth failing for.
        const FILETIME created = FileTimeOf(source.created);
        const FILETIME modified = FileTimeOf(source.modified);
        SetFileTime(file_, &created, nullptr, &modified);
        return FlushFileBuffers(file_) != FALSE;
    }

    void Keep() override { kept_ = true; }

private:
    // Only the file conv made goes: the entry is opened, checked and deleted through
    // one handle, so whatever else has taken its name stays.
    void Discard() {
        const HANDLE entry = CreateFileA(
            path_.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (entry == INVALID_HANDLE_VALUE) return;
        FileVersion found;
        if (VersionOf(entry, found) && found.regular && SameFile(found, reserved_)) {
            Unmark(path_);
            DeleteThrough(entry);
        }
        CloseHandle(entry);
    }

    HANDLE file_;
    std::string path_;
    FileVersion reserved_;
    bool kept_ = false;
};

}  // namespace

std::string SystemFiles::LongName(const std::string& path, const PathStyle& style) {
    std::string named;
    for (const PathPart& part : PathParts(path, style)) {
        std::string name = part.name;
        // An 8.3 name has a tilde; one with wildcards would match other files.
        if (name.find('~') != std::string::npos && name.find_first_of("*?") == std::string::npos) {
            WIN32_FIND_DATAA found;
            const HANDLE search = FindFirstFileA((named + name).c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                if (lstrcmpiA(found.cAlternateFileName, name.c_str()) == 0) name = found.cFileName;
            }
        }
        named += name + part.separators;
    }
    return named;
}

bool SystemFiles::Inspect(const std::string& path, FileVersion* version, SystemError* error) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = file != INVALID_HANDLE_VALUE && VersionOf(file, *version);
    if (!known) *error = LastSystemError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return known;
}

Reservation SystemFiles::Reserve(const std::string& path, const FileVersion& source,
                                 std::unique_ptr<ReservedOutput>* output, SystemError* error) {
    // CREATE_NEW fails on any entry already there, a link included; only a file
    // this very recording's cut-off run left behind is taken away. The encoder
    // opens the file for writing beside this handle, so both share reading and
    // writing; nobody may delete or rename it while conv holds it.
    const auto create = [&] {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE file = create();
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        if (!RemoveCutOffOutput(path, source)) return Reservation::AlreadyThere;
        file = create();
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = LastSystemError();
        const DWORD code = static_cast<DWORD>(error->code);
        const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                           GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        return taken ? Reservation::AlreadyThere : Reservation::Failed;
    }
    FileVersion reserved;
    if (!VersionOf(file, reserved)) {
        *error = LastSystemError();
        CloseHandle(file);
        DeleteFileA(path.c_str());
        return Reservation::Failed;
    }
    Mark(path, source);
    *output = std::make_unique<WindowsReservedOutput>(file, path, reserved);
    return Reservation::Reserved;
}

bool SystemFiles::HeldForWriting(const std::string& path) {
    // Shared for reading only, the open fails while anyone has the file open for writing.
    const HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
    return false;
}

std::unique_ptr<ByteReader> SystemFiles::ReadSource(const std::string& path) {
    return BytesOf(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::unique_ptr<ByteReader> SystemFiles::ReadSourceIfUntouched(const std::string& path,
                                                               const FileVersion& converted) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    FileVersion now;
    if (file != INVALID_HANDLE_VALUE && (!VersionOf(file, now) || !Untouched(converted, now))) {
        CloseHandle(file);
        return nullptr;
    }
    return BytesOf(file);
}

Removal SystemFiles::RemoveSource(const std::string& path, const FileVersion& converted,
                                  SystemError* error) {
    // The handle that checks and deletes it shares reading only: from its open on,
    // no program can open the recording for writing until it is gone. Its open
    // fails while a writer holds the file, or a reader that shares no deleting
    // (a player, a virus scanner), which keeps it from going.
    // A program that opens and closes it again and again may hold it at each try:
    // the refusal is looked into, for about a tenth of a second.
    HANDLE entry = INVALID_HANDLE_VALUE;
    for (int attempt = 0; entry == INVALID_HANDLE_VALUE; ++attempt) {
        entry = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (entry != INVALID_HANDLE_VALUE) break;
        *error = LastSystemError();
        if (static_cast<DWORD>(error->code) != ERROR_SHARING_VIOLATION || attempt == 50) {
            return Removal::Failed;
        }
        if (HeldForWriting(path)) return Removal::InUse;
        Sleep(2);
    }
    FileVersion now;
    Removal removal = Removal::Removed;
    if (!VersionOf(entry, now) || !now.regular || !Untouched(converted, now)) {
        removal = Removal::Changed;
    } else if (!DeleteThrough(entry)) {
        *error = LastSystemError();
        removal = Removal::Failed;
    }
    CloseHandle(entry);
    return removal;
}

}  // namespace conv
