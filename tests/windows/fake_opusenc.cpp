// Stands in for opusenc.exe beside conv.exe in the end-to-end tests. It records
// the command line it was given, copies the input to the output (so a wrong or
// mangled file name shows as a failed conversion), and exits with the code the
// test chose. All its files lie beside it:
//   opusenc.control   "<exit code> write" or "<exit code> skip"; none: "0 write"
//   opusenc.received  the command line received, as UTF-8
//   opusenc.startup   the start-up flags and window state it was given: "<flags> <show>"
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Exit code when the input named could not be read: no test chooses it.
constexpr unsigned kInputUnreadable = 3;

std::wstring OwnDirectory() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size,
                        nullptr, nullptr);
    return result;
}

void Record(const std::wstring& path, const std::string& bytes) {
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

}  // namespace

int main() {
    const std::wstring directory = OwnDirectory();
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
    if (action == "write" && count >= 3) {
        std::ifstream input(words[count - 2], std::ios::binary);
        if (!input) return static_cast<int>(kInputUnreadable);
        const std::string content((std::istreambuf_iterator<char>(input)),
                                  std::istreambuf_iterator<char>());
        Record(words[count - 1], content);
    }
    LocalFree(words);
    return static_cast<int>(exitCode);
}
