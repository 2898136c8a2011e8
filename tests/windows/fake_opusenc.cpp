// Stands in for opusenc.exe beside conv.exe in the end-to-end tests. It records
// the command line it was given, copies the input to the output (so a wrong or
// mangled file name shows as a failed conversion), and exits with the code the
// test chose. All its files lie beside it:
//   opusenc.control   "<exit code> <action>"; none: "0 write". The actions:
//                     write    copy the input to the output
//                     skip     write no output
//                     stream   write opusenc.stream to the output
//                     replace  copy, then put a new file in the input's place
//   opusenc.received  the command line received, as UTF-8
//   opusenc.startup   the start-up flags and window state it was given: "<flags> <show>"
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/windows/own_folder.h"

namespace {

using conv::OwnFolder;
using conv::Utf8;

// Exit code when the input named could not be read: no test chooses it.
constexpr unsigned kInputUnreadable = 3;

void Record(const std::wstring& path, const std::string& bytes) {
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

}  // namespace

int main() {
    const std::wstring directory = OwnFolder() + L"\\";
    Record(directory + L"opusenc.received", Utf8(GetCommandLineW()));
    STARTUPINFOW startup;
    GetStartupInfoW(&startup);
    Record(directory + L"opusenc.startup",
           std::to_string(startup.dwFlags) + " " + std::to_string(startup.wShowWindow));

    unsigned exitCode = 0;
    std::string action = "write";
    std::ifstream control((directory + L"opusenc.control").c_str());
    control >> exitCode >> action;

    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (action != "skip" && count >= 3) {
        const std::wstring source = action == "stream" ? directory + L"opusenc.stream" : words[count - 2];
        std::ifstream input(source.c_str(), std::ios::binary);
        if (!input) return static_cast<int>(kInputUnreadable);
        const std::string content((std::istreambuf_iterator<char>(input)),
                                  std::istreambuf_iterator<char>());
        input.close();
        Record(words[count - 1], content);
        if (action == "replace") {
            const std::wstring fresh = std::wstring(words[count - 2]) + L".new";
            Record(fresh, "a new take");
            MoveFileExW(fresh.c_str(), words[count - 2], MOVEFILE_REPLACE_EXISTING);
        }
    }
    LocalFree(words);
    return static_cast<int>(exitCode);
}
