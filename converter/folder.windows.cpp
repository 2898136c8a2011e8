#include <windows.h>

#include "converter/folder.h"
#include "converter/program.windows.h"
#include "converter/sweep.h"

namespace conv {

bool SystemFolder::IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SystemFolder::Enter(const std::string& path, std::string* base, SystemError*) {
    *base = path;
    return true;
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
        // The entries "." and ".." carry the directory bit, so they drop out here too.
        if ((entry.dwFileAttributes & kNotAFile) == 0) names->emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    // Taken before FindClose, which may overwrite the last error.
    const SystemError ended = LastSystemError();
    FindClose(search);
    if (ended.code == ERROR_NO_MORE_FILES) return true;
    *error = ended;
    return false;
}

}  // namespace conv
