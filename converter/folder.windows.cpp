#include <windows.h>

#include "converter/folder.h"
#include "converter/sweep.h"
#include "identity/system_words.windows.h"

namespace conv {

namespace {

bool IsLeadByteOfAnsiCodePage(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

bool SystemFolder::IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FolderListing SystemFolder::RegularFiles(const std::string& path) {
    FolderListing listing;
    const std::string pattern = InFolder(path, "*", WindowsStyle(IsLeadByteOfAnsiCodePage));
    WIN32_FIND_DATAA entry;
    const HANDLE search =
        FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        listing.error = SystemWords(GetLastError());
        return listing;
    }
    // Folders, links and junctions (reparse points) and devices are not the recordings themselves.
    constexpr DWORD kNotAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    do {
        if ((entry.dwFileAttributes & kNotAFile) == 0) listing.files.emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        listing.error = SystemWords(error);
        listing.files.clear();
    }
    return listing;
}

}  // namespace conv
