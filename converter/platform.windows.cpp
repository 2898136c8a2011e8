#include "converter/platform.windows.h"

#include "settings/file.windows.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace conv {

namespace {

bool IsLeadByteOfAnsiCodePage(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

FILETIME FileTimeOf(std::int64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(std::uint64_t(ticks) & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<DWORD>(std::uint64_t(ticks) >> 32);
    return time;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An open file's bytes; the handle is the reader's own.
class FileBytes : public ByteReader {
public:
    FileBytes(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    ~FileBytes() override { CloseHandle(file_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::uint64_t Size() override { return size_; }

    bool Read(std::uint64_t offset, std::size_t length, std::string& bytes) override {
        bytes.resize(length);
        std::size_t got = 0;
        while (got < length) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>((offset + got) & 0xFFFFFFFF);
            at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - got, 1 << 20));
            DWORD n = 0;
            if (!ReadFile(file_, &bytes[got], wanted, &n, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                return false;
            }
            if (n == 0) break;
            got += n;
        }
        bytes.resize(got);
        return true;
    }

private:
    HANDLE file_;
    std::uint64_t size_;
};

// A reader over `file` when it is a file on a disk; closes `file` otherwise.
std::unique_ptr<ByteReader> BytesOf(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
    FileVersion version;
    if (GetFileType(file) != FILE_TYPE_DISK || !VersionOf(file, version) ||
        !version.regular) {
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<FileBytes>(file, version.size);
}

}  // namespace

WindowsPlatform::~WindowsPlatform() { DiscardOutput(); }

PathStyle WindowsPlatform::Style() const { return WindowsStyle(IsLeadByteOfAnsiCodePage); }

int WindowsPlatform::ExecutablePath(std::string& path) {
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
        if (length == 0) return static_cast<int>(GetLastError());
        if (length + kWidestCharacter < buffer.size()) {
            path.assign(buffer.data(), length);
            return 0;
        }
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

bool WindowsPlatform::InspectFile(const std::string& path, FileVersion& facts) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = VersionOf(file, facts);
    CloseHandle(file);
    return known;
}

Reservation WindowsPlatform::ReserveOutput(const std::string& path, const FileVersion&) {
    // CREATE_NEW fails on any entry already there, a link included. The encoder
    // opens the file for writing beside this handle, so both share reading and
    // writing; nobody may delete or rename it while conv holds it.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        return taken ? Reservation::AlreadyThere : Reservation::Failed;
    }
    FileVersion reserved;
    if (!VersionOf(file, reserved)) {
        CloseHandle(file);
        DeleteFileA(path.c_str());
        return Reservation::Failed;
    }
    output_ = file;
    outputPath_ = path;
    reserved_ = reserved;
    return Reservation::Reserved;
}

bool WindowsPlatform::OutputIsReserved() {
    FileVersion found;
    return output_ != INVALID_HANDLE_VALUE && VersionAt(outputPath_, found) && found.regular &&
           SameFile(found, reserved_) && found.size > 0;
}

std::unique_ptr<ByteReader> WindowsPlatform::ReadOutput() {
    if (output_ == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), output_, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return BytesOf(own);
}

std::unique_ptr<ByteReader> WindowsPlatform::ReadSource(const std::string& path) {
    return BytesOf(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool WindowsPlatform::KeepOutput(const FileVersion& source) {
    if (output_ == INVALID_HANDLE_VALUE) return false;
    // The recording's own dates; that they take is not worth failing for.
    const FILETIME created = FileTimeOf(source.created);
    const FILETIME modified = FileTimeOf(source.modified);
    SetFileTime(output_, &created, nullptr, &modified);
    const bool flushed = FlushFileBuffers(output_) != FALSE;
    ReleaseOutput();
    return flushed;
}

void WindowsPlatform::DiscardOutput() {
    if (output_ == INVALID_HANDLE_VALUE) return;
    ReleaseOutput();
    // Only the file conv made goes: the entry is opened, checked and deleted
    // through one handle, so whatever else has taken its name stays.
    const HANDLE entry =
        CreateFileA(outputPath_.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                    nullptr);
    if (entry == INVALID_HANDLE_VALUE) return;
    FileVersion found;
    if (VersionOf(entry, found) && found.regular && SameFile(found, reserved_)) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(entry);
}

void WindowsPlatform::ReleaseOutput() {
    CloseHandle(output_);
    output_ = INVALID_HANDLE_VALUE;
}

bool WindowsPlatform::RemoveSource(const std::string& path) {
    return DeleteFileA(path.c_str()) != FALSE;
}

}  // namespace conv
