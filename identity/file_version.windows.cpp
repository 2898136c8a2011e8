#include "identity/file_version.windows.h"

namespace conv {

namespace {

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

}  // namespace

bool VersionOf(HANDLE file, FileVersion& version) {
    BY_HANDLE_FILE_INFORMATION facts;
    if (!GetFileInformationByHandle(file, &facts)) return false;
    version = FileVersion();
    version.exists = true;
    version.regular =
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    version.volume = facts.dwVolumeSerialNumber;
    version.index = (static_cast<std::uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
    version.size = (static_cast<std::uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    version.modified = Ticks(facts.ftLastWriteTime);
    version.created = Ticks(facts.ftCreationTime);
    // Windows keeps the time of the last change of any kind, which SetFileTime
    // cannot set: a write whose dates were put back still shows in it.
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        version.changed = basic.ChangeTime.QuadPart;
    }
    return true;
}

bool VersionAt(const std::string& path, FileVersion& version) {
    const HANDLE file = CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = VersionOf(file, version);
    CloseHandle(file);
    return known;
}

std::string FinalPath(const std::string& path) {
    // Asked of every file, not only of those marked as reparse points: Wine shows
    // a Unix symbolic link as a plain file, yet names its target here.
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::string target(MAX_PATH, '\0');
    DWORD length =
        GetFinalPathNameByHandleA(file, &target[0], static_cast<DWORD>(target.size()), flags);
    if (length >= target.size()) {  // too small: the length needed, its zero included
        target.resize(length);
        length =
            GetFinalPathNameByHandleA(file, &target[0], static_cast<DWORD>(target.size()), flags);
    }
    CloseHandle(file);
    if (length == 0 || length >= target.size()) return path;
    target.resize(length);
    return target;
}

}  // namespace conv
