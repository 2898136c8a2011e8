#include <windows.h>

#include <algorithm>
#include <vector>

#include "identity/file_version.windows.h"
#include "rules/paths.h"
#include "system/file_bytes.h"
#include "system/files.h"
#include "system/native_file.windows.h"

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

bool KeepIfRegular(NativeFile file, std::uint64_t* size, SystemError* error) {
    const HANDLE handle = HandleOf(file);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        *error = LastSystemError();
        return false;
    }
    // A name Windows keeps for a device opens the device, which a read could wait on.
    FileVersion version;
    if (GetFileType(handle) != FILE_TYPE_DISK || !VersionOf(handle, version) || !version.regular) {
        *error = SystemError{0, "not a regular file"};
        CloseHandle(handle);
        return false;
    }
    *size = version.size;
    return true;
}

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

// `path` as Windows takes it at any length: in UTF-16, from the code page conv's
// names are in, made full and put after \\?\ (\\?\UNC\ for a share), so that the
// names conv forms beside a recording (its Opus file, that file's mark) work even
// where they pass the length a plain path may have.
std::wstring LongPathOf(const std::string& path) {
    const int length =
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0], length);
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
    if (needed == 0 || got == 0 || got >= needed) return wide;
    full.resize(got);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HANDLE OpenAt(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(LongPathOf(path).c_str(), access, share, nullptr, disposition, flags,
                       nullptr);
}

// Which file stands at `path` itself (a link there counts as itself), at any length.
bool VersionAtLongPath(const std::string& path, FileVersion& version) {
    const HANDLE file = OpenAt(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = VersionOf(file, version);
    CloseHandle(file);
    return known;
}

// The stream beside an output's data that names the recording it is made for
// (IdentityText), or that it is unwanted (kUnwantedMark), from the moment the
// output has its name until the run has done with the recording. A live run holds
// its output open sharing no deleting, so a mark on a file that can be opened for
// deleting is a cut-off run's. A file system without streams (FAT, exFAT) keeps
// none, and there a cut-off run's output blocks the next as any other file would.
std::string MarkPathOf(const std::string& output) { return output + ":conv.recording"; }

// Marks are at most this long; a mark is read whole in one read.
constexpr std::size_t kMarkBytes = 128;

// Writes the mark over the one already there in one write, never emptying it
// first: a run cut off in the middle leaves the old mark or the new one, never an
// empty one, which would leave its output blocking every later run. A shorter mark
// is padded with blanks to the old one's length, which MarkOf drops.
void Mark(const std::string& output, const std::string& mark) {
    const HANDLE stream = OpenAt(MarkPathOf(output), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL);
    if (stream == INVALID_HANDLE_VALUE) return;
    std::string bytes = mark;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(stream, &size) && size.QuadPart > static_cast<LONGLONG>(bytes.size()) &&
        size.QuadPart <= static_cast<LONGLONG>(kMarkBytes)) {
        bytes.append(static_cast<std::size_t>(size.QuadPart) - bytes.size(), ' ');
    }
    DWORD written = 0;
    WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(stream);
}

// The mark of the output at `output`; empty when unmarked.
std::string MarkOf(const std::string& output) {
    const HANDLE stream =
        OpenAt(MarkPathOf(output), GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (stream == INVALID_HANDLE_VALUE) return std::string();
    char mark[kMarkBytes];
    DWORD got = 0;
    const bool read = ReadFile(stream, mark, sizeof mark, &got, nullptr) != FALSE;
    CloseHandle(stream);
    std::string text = read ? std::string(mark, got) : std::string();
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void Unmark(const std::string& output) { DeleteFileW(LongPathOf(MarkPathOf(output)).c_str()); }

// The name of conv's own a new output is made and marked under, before it is
// moved to its own.
std::string AsidePathOf(const std::string& output) { return output + ".conv-new"; }

// Removes the file at `path`, and its mark, when no live run holds it (such a run's
// handle shares no deleting, so this open fails) and it is a plain file. True when
// removed.
bool RemoveUnheld(const std::string& path) {
    const HANDLE entry = OpenAt(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT);
    if (entry == INVALID_HANDLE_VALUE) return false;
    FileVersion found;
    const bool removed = VersionOf(entry, found) && found.regular && DeleteThrough(entry);
    CloseHandle(entry);
    if (removed) Unmark(path);
    return removed;
}

// Gives the file open as `file` (with DELETE access) the name `path`, only where no
// entry has it: the refusal is made by the rename itself.
bool MoveWhereNothingIs(HANDLE file, const std::string& path) {
    // The rename takes the system's own form of a path, \??\ where a long one has \\?\.
    std::wstring target = LongPathOf(path);
    target[1] = L'?';
    std::vector<char> bytes(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    const auto rename = reinterpret_cast<FILE_RENAME_INFO*>(bytes.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                      static_cast<DWORD>(bytes.size())) != FALSE;
}

// Creates `path` as a new file that has its mark from the moment it has its name:
// made and marked under a name of conv's own (AsidePathOf), then moved to `path`,
// which never replaces an entry. A file there under conv's own name that no live
// run holds is a cut-off run's, and goes first. The file, open as a live run holds
// its output: shared for reading and writing (the encoder writes it beside this
// handle), never for deleting. INVALID_HANDLE_VALUE, with the reason in `error`,
// when not made (ERROR_FILE_EXISTS: an entry has one of the names).
HANDLE CreateMarked(const std::string& path, const FileVersion& source, SystemError* error) {
    const std::string aside = AsidePathOf(path);
    const auto create = [&] {
        return OpenAt(aside, GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    };
    HANDLE made = create();
    if (made == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
        RemoveUnheld(aside)) {
        made = create();
    }
    if (made == INVALID_HANDLE_VALUE) {
        *error = LastSystemError();
        return INVALID_HANDLE_VALUE;
    }
    const std::string mark = IdentityText(source);
    Mark(aside, mark);
    FileVersion created;
    if (!VersionOf(made, created) || !MoveWhereNothingIs(made, path)) {
        *error = LastSystemError();
        DeleteThrough(made);
        CloseHandle(made);
        Unmark(aside);
        return INVALID_HANDLE_VALUE;
    }
    CloseHandle(made);
    // Where the mark did not move with the file (Wine keeps a stream as a file of
    // its own), it is made at the file's new name, and only then taken from the old:
    // a run cut off between leaves it where OpenLeftByCutOffRun looks.
    if (MarkOf(path) != mark) {
        Mark(path, mark);
        Unmark(aside);
    }
    // Open again without delete access, which the encoder's open would be refused
    // beside; the file found must be the one made.
    const HANDLE held =
        OpenAt(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    FileVersion found;
    if (held != INVALID_HANDLE_VALUE && VersionOf(held, found) && SameFile(found, created)) {
        return held;
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    *error = {static_cast<int>(ERROR_FILE_EXISTS), "another file took its name"};
    return INVALID_HANDLE_VALUE;
}

// The file at `path`, open, when a run made it and is gone: a plain file with a
// mark that no live run holds; INVALID_HANDLE_VALUE otherwise (another program's
// file, a link, a kept Opus file, a file a run still works on, and then `live`
// tells whether it is that). Its mark in `mark`. It is held as a live run holds
// its output, and more: shared for reading alone, so that no other run takes it
// meanwhile.
HANDLE OpenLeftByCutOffRun(const std::string& path, std::string* mark, bool* live) {
    *live = false;
    const HANDLE entry = OpenAt(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT);
    if (entry == INVALID_HANDLE_VALUE) {
        // A live run's output shares no deleting, and carries its mark.
        *live = GetLastError() == ERROR_SHARING_VIOLATION && !MarkOf(path).empty();
        return INVALID_HANDLE_VALUE;
    }
    FileVersion found;
    const bool regular = VersionOf(entry, found) && found.regular;
    CloseHandle(entry);
    *mark = MarkOf(path);
    if (!regular) return INVALID_HANDLE_VALUE;
    // A mark at conv's own name without its file is one that did not move with the
    // file's rename (a stream kept as a file of its own), left by a run cut off just
    // after it: it is this file's, and moves to it now.
    const std::string aside = AsidePathOf(path);
    if (mark->empty() && GetFileAttributesW(LongPathOf(aside).c_str()) == INVALID_FILE_ATTRIBUTES) {
        *mark = MarkOf(aside);
        if (!mark->empty()) {
            Mark(path, *mark);
            Unmark(aside);
        }
    }
    if (mark->empty()) return INVALID_HANDLE_VALUE;
    const HANDLE held = OpenAt(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT);
    FileVersion now;
    if (held != INVALID_HANDLE_VALUE && VersionOf(held, now) && SameFile(now, found)) return held;
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return INVALID_HANDLE_VALUE;
}

// A reader over `file`, just opened (RegularFileBytes).
std::unique_ptr<ByteReader> BytesOf(HANDLE file, SystemError* error) {
    return RegularFileBytes(reinterpret_cast<NativeFile>(file), error);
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
        return VersionAtLongPath(path_, found) && found.regular && SameFile(found, reserved_) &&
               found.size > 0;
    }

    std::unique_ptr<ByteReader> Read(SystemError* error) override {
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), file_, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            *error = LastSystemError();
            return nullptr;
        }
        return BytesOf(own, error);
    }

    std::unique_ptr<ByteWriter> Write() override {
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), file_, GetCurrentProcess(), &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            return nullptr;
        }
        return std::make_unique<FileWriter>(reinterpret_cast<NativeFile>(own));
    }

    bool Flush(const FileVersion& source, SystemError* error) override {
        // The recording's own dates; that they take is not worth failing for.
        const FILETIME created = FileTimeOf(source.created);
        const FILETIME modified = FileTimeOf(source.modified);
        SetFileTime(file_, &created, nullptr, &modified);
        if (FlushFileBuffers(file_)) return true;
        *error = LastSystemError();
        return false;
    }

    // A mark left by a kill before this is harmless: its recording is gone.
    void Keep() override {
        kept_ = true;
        Unmark(path_);
    }

private:
    // Only the file conv made goes: the entry is opened, checked and deleted through
    // one handle, so whatever else has taken its name stays. One that another
    // program holds, sharing no deleting, is marked as unwanted instead.
    void Discard() {
        const HANDLE entry = OpenAt(path_, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
        FileVersion found;
        if (entry == INVALID_HANDLE_VALUE) {
            if (VersionAtLongPath(path_, found) && SameFile(found, reserved_)) {
                Mark(path_, kUnwantedMark);
            }
            return;
        }
        const bool ours = VersionOf(entry, found) && found.regular && SameFile(found, reserved_);
        const bool removed = ours && DeleteThrough(entry);
        CloseHandle(entry);
        if (removed) {
            Unmark(path_);
        } else if (ours) {
            Mark(path_, kUnwantedMark);
        }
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

EntryKind SystemFiles::KindOf(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
    return EntryKind::Regular;
}

// The recording is deleted through one handle, never renamed: no name is left over.
Reclaim SystemFiles::ReclaimName(const std::string&, std::string*, SystemError*) {
    return Reclaim::NoneLeft;
}

Reservation SystemFiles::Reserve(const std::string& path, const FileVersion& source,
                                 std::unique_ptr<ReservedOutput>* output, SystemError* error) {
    const auto taken = [](const SystemError& refused) {
        const DWORD code = static_cast<DWORD>(refused.code);
        return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    };
    HANDLE file = CreateMarked(path, source, error);
    if (file == INVALID_HANDLE_VALUE && taken(*error)) {
        // Only a file a cut-off run left is taken: one for this recording as it is
        // now is handed over, an unwanted one goes; any other is left alone.
        std::string mark;
        bool live = false;
        const HANDLE left = OpenLeftByCutOffRun(path, &mark, &live);
        if (left == INVALID_HANDLE_VALUE)
            return live ? Reservation::HeldByLiveRun : Reservation::AlreadyThere;
        FileVersion found;
        if (mark == IdentityText(source) && VersionOf(left, found)) {
            *output = std::make_unique<WindowsReservedOutput>(left, path, found);
            return Reservation::LeftByCutOffRun;
        }
        CloseHandle(left);
        if (mark != kUnwantedMark || !RemoveUnheld(path)) return Reservation::AlreadyThere;
        file = CreateMarked(path, source, error);
    }
    if (file == INVALID_HANDLE_VALUE) {
        const bool there = GetFileAttributesW(LongPathOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
        return taken(*error) || there ? Reservation::AlreadyThere : Reservation::Failed;
    }
    FileVersion reserved;
    if (!VersionOf(file, reserved)) {
        *error = LastSystemError();
        CloseHandle(file);
        RemoveUnheld(path);
        return Reservation::Failed;
    }
    *output = std::make_unique<WindowsReservedOutput>(file, path, reserved);
    return Reservation::Reserved;
}

bool SystemFiles::HeldForWriting(const std::string& path, SystemError* error) {
    // Shared for reading only, the open fails while anyone has the file open for writing.
    const HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) return true;
        *error = LastSystemError();
        return false;
    }
    CloseHandle(probe);
    return false;
}

std::unique_ptr<ByteReader> SystemFiles::ReadSource(const std::string& path, SystemError* error) {
    return BytesOf(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr),
                   error);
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
    // A file that changed, or cannot be read, is the proof's to refuse, with its own reason.
    SystemError unread;
    return BytesOf(file, &unread);
}

Removal SystemFiles::RemoveSource(const std::string& path, const FileVersion& converted,
                                  Shortfalls*, SystemError* error) {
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
        if (HeldForWriting(path, error)) return Removal::InUse;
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
