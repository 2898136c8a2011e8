#include "system/program.windows.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace conv {

namespace {

bool IsLeadByteOfAnsiCodePage(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

PathStyle SystemPathStyle() { return WindowsStyle(IsLeadByteOfAnsiCodePage); }

PathStyle WindowsProgram::Style() const { return SystemPathStyle(); }

bool WindowsProgram::ExecutablePath(std::string* path, SystemError* error) {
    // Room for the classic path limit first; a longer path is asked for again in
    // more room, since a cut one would name the wrong settings file and encoder.
    // A path that does not fit may come back cut before its last whole character
    // with that shorter length (Wine does so), so a result that reaches into the
    // last character's width of the room counts as cut too.
    constexpr std::size_t kWidestCharacter = 4;  // bytes, in UTF-8
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            *error = LastSystemError();
            return false;
        }
        if (length + kWidestCharacter < buffer.size()) {
            path->assign(buffer.data(), length);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string WindowsProgram::FirstArgument() { return Argument(GetCommandLineA(), 1, Style()); }

std::vector<std::string> WindowsProgram::FurtherArguments() {
    std::vector<std::string> words = SplitCommandLine(GetCommandLineA(), Style());
    words.erase(words.begin(), words.begin() + std::min<std::size_t>(words.size(), 2));
    return words;
}

bool WindowsProgram::WorkingFolder(std::string* path, SystemError* error) {
    // The length needed, its zero included, when the room is too small; the
    // folder can change between the calls, so it is asked until it fits.
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            *error = LastSystemError();
            return false;
        }
        if (length < buffer.size()) {
            path->assign(buffer.data(), length);
            return true;
        }
        buffer.resize(length);
    }
}

void WindowsProgram::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void WindowsProgram::WriteAsIs(const std::string& bytes) {
    // Through the handle, past the C runtime's text mode, which would add a CR
    // before every LF of a CR LF.
    std::fflush(stdout);
    const HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(standardOutput, bytes.data() + written,
                       static_cast<DWORD>(bytes.size() - written), &n, nullptr) ||
            n == 0)
            return;
        written += n;
    }
}

}  // namespace conv
