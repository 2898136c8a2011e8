#include "converter/platform.windows.h"

#include <cstdio>
#include <vector>

namespace conv {

namespace {

bool IsLeadByteOfAnsiCodePage(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

PathStyle WindowsPlatform::Style() const { return WindowsStyle(IsLeadByteOfAnsiCodePage); }

std::string WindowsPlatform::ExecutablePath() {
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
        if (length + kWidestCharacter < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::string WindowsPlatform::FirstArgument() { return Argument(GetCommandLineA(), 1, Style()); }

void WindowsPlatform::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int WindowsPlatform::StartEncoder(const EncoderCall& call) {
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    ZeroMemory(&encoder_, sizeof encoder_);
    // CreateProcessA may write into the line it is given, so it gets a copy.
    std::vector<char> commandLine(call.commandLine.begin(), call.commandLine.end());
    commandLine.push_back('\0');
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &encoder_)) {
        return static_cast<int>(GetLastError());
    }
    return 0;
}

void WindowsPlatform::WaitForEncoder() { WaitForSingleObject(encoder_.hProcess, INFINITE); }

bool WindowsPlatform::EncoderExitCode(std::uint32_t& code) {
    DWORD exitCode = code;
    if (!GetExitCodeProcess(encoder_.hProcess, &exitCode)) return false;
    code = exitCode;
    return true;
}

void WindowsPlatform::CloseEncoder() {
    CloseHandle(encoder_.hProcess);
    CloseHandle(encoder_.hThread);
    ZeroMemory(&encoder_, sizeof encoder_);
}

bool WindowsPlatform::FileHasContent(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes)) return false;
    const bool directory = (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return !directory && (attributes.nFileSizeHigh != 0 || attributes.nFileSizeLow != 0);
}

bool WindowsPlatform::RemoveFile(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE;
}

}  // namespace conv
