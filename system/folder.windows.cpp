#include <windows.h>

#include "system/file_bytes.h"
#include "system/folder.h"
#include "system/program.windows.h"

namespace conv {

bool SystemFolder::IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SystemFolder::Enter(const std::string& path, std::string* base, SystemError*) {
    *base = path;
    return true;
}

SystemFolder::~SystemFolder() {
    if (claim_ != -1) CloseHandle(reinterpret_cast<HANDLE>(claim_));
}

FolderClaim SystemFolder::Claim(const std::string& base) {
    // Shared with no one, so that a second sweep's open is refused while this one
    // holds it; deleted once closed, which Windows does however the program ends.
    const std::string path = InFolder(base, "conv-sweep.lock", SystemPathStyle());
    const HANDLE claim =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (claim != INVALID_HANDLE_VALUE) {
        claim_ = reinterpret_cast<std::intptr_t>(claim);
        return FolderClaim::Taken;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? FolderClaim::SweptByAnother
                                                     : FolderClaim::Failed;
}

bool SystemFolder::RegularFiles(const std::string& path, std::vector<std::string>* names,
                                SystemError* error) {
    const std::string pattern = InFolder(path, "*", SystemPathStyle());
    WIN32_FIND_DATAA entry;
    const HANDLE search =
        FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        *error = LastSystemError();
        return false;
    }
    // Folders, links and junctions (reparse points) and devices are not the recordings themselves.
    constexpr DWORD kNotAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    do {
        if ((entry.dwFileAttributes & kNotAFile) == 0) names->emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    const SystemError ended = LastSystemError();
    FindClose(search);
    if (ended.code == ERROR_NO_MORE_FILES) return true;
    *error = ended;
    return false;
}

bool SystemFolder::FirstBytes(const std::string& path, std::size_t length, std::string* bytes,
                              SystemError* error) {
    // Shared every way, as a recorder writing it or another run deleting it expects;
    // a link itself, never what it leads to.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const std::unique_ptr<ByteReader> read =
        RegularFileBytes(reinterpret_cast<NativeFile>(file), error);
    if (read == nullptr) return false;
    if (read->Read(0, length, *bytes)) return true;
    *error = LastSystemError();
    return false;
}

}  // namespace conv
