#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

#include "identity/file_version.windows.h"
#include "system/log.h"
#include "system/log_platform.h"
#include "system/native_file.windows.h"
#include "system/program.windows.h"

namespace conv {

std::string LocalTime() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    TIME_ZONE_INFORMATION zone;
    LONG bias = 0;  // minutes to add to the local time for UTC
    switch (GetTimeZoneInformation(&zone)) {
        case TIME_ZONE_ID_DAYLIGHT:
            bias = zone.Bias + zone.DaylightBias;
            break;
        case TIME_ZONE_ID_STANDARD:
            bias = zone.Bias + zone.StandardBias;
            break;
        default:
            bias = zone.Bias;
            break;
    }
    const LONG offset = -bias;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u %c%02ld%02ld", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

const char kLineEnd[] = "\r\n";

unsigned long ProcessId() { return GetCurrentProcessId(); }

bool SizeOf(NativeFile file, std::uint64_t* size) {
    FileVersion version;
    if (!VersionOf(HandleOf(file), version)) return false;
    *size = version.size;
    return true;
}

bool Names(const std::string& path, NativeFile file) {
    FileVersion named, open;
    return VersionAt(path, named) && VersionOf(HandleOf(file), open) && SameFile(named, open);
}

void MoveAside(const std::string& path, const std::string& aside) {
    MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void AppendLine(NativeFile file, const std::string& line, bool flush) {
    DWORD written = 0;
    WriteFile(HandleOf(file), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (flush) FlushFileBuffers(HandleOf(file));
}

bool SystemLog::OpenAt(const std::string& path, bool create, SystemError* error) {
    // Appending only: every write goes to the end, whoever else appends.
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = LastSystemError();
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *error = SystemError{0, "not a file on a disk"};
        CloseHandle(file);
        return false;
    }
    file_ = reinterpret_cast<NativeFile>(file);
    path_ = FinalPath(path);
    return true;
}

void SystemLog::MakeFoldersFor(const std::string& path) {
    CreateDirectoryA(DirectoryOf(path, SystemPathStyle()).c_str(), nullptr);
}

std::string SystemLog::UserPath() const {
    // Asked of the system, not of %LOCALAPPDATA%: a caller may have left that out
    // of the environment, and a folder named after nothing lies at a drive's root.
    // Its libraries are loaded only here, from the system's own folder: a run that
    // writes its log beside the program never pays for them.
    using KnownFolder = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
    using Free = void(WINAPI*)(LPVOID);
    const HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE com = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto knownFolder = shell != nullptr
                                 ? reinterpret_cast<KnownFolder>(reinterpret_cast<void*>(
                                       GetProcAddress(shell, "SHGetKnownFolderPath")))
                                 : nullptr;
    const auto free =
        com != nullptr
            ? reinterpret_cast<Free>(reinterpret_cast<void*>(GetProcAddress(com, "CoTaskMemFree")))
            : nullptr;
    std::string folder;
    wchar_t* known = nullptr;
    if (knownFolder != nullptr && free != nullptr &&
        SUCCEEDED(knownFolder(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known))) {
        // In UTF-8, the code page conv.exe runs in, so that the A functions take it.
        const int size = WideCharToMultiByte(CP_UTF8, 0, known, -1, nullptr, 0, nullptr, nullptr);
        if (size > 1) {
            folder.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, known, -1, &folder[0], size, nullptr, nullptr);
            folder.resize(folder.size() - 1);  // its zero
        }
    }
    if (free != nullptr) free(known);
    if (com != nullptr) FreeLibrary(com);
    if (shell != nullptr) FreeLibrary(shell);
    return folder.empty() ? folder : folder + "\\conv\\conv.log";
}

}  // namespace conv
