// The fake encoder's Windows part: the raw command line, as conv.exe hands it
// over, and the start-up flags and window state it was given.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstring>
#include <string>

#include "tests/fake_encoder.h"
#include "tests/windows/own_folder.h"

namespace {

using conv::fake::Base;
using conv::fake::Name;

std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

class Windows final : public conv::fake::Platform {
public:
    Windows() {
        STARTUPINFOW startup;
        GetStartupInfoW(&startup);
        started = std::to_string(startup.dwFlags) + " " + std::to_string(startup.wShowWindow);
        told = conv::Utf8(GetCommandLineW());
        folder_ = conv::OwnFolder() + L"\\";
        int count = 0;
        wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
        named = count >= 3;
        if (named) input_ = words[count - 2], output_ = words[count - 1];
        LocalFree(words);
    }

    std::FILE* Open(Name name, const char* mode) const override {
        return _wfopen(Path(name).c_str(), Wide(mode).c_str());
    }
    bool Move(Name from, Name to) const override {
        return MoveFileExW(Path(from).c_str(), Path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }

private:
    std::wstring Path(Name name) const {
        return (name.base == Base::Folder  ? folder_
                : name.base == Base::Input ? input_
                                           : output_) +
               Wide(name.rest);
    }

    std::wstring folder_, input_, output_;
};

}  // namespace

int main() { return static_cast<int>(std::stoul(conv::fake::Act(Windows()))); }
