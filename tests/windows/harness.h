#ifndef CONV_TESTS_WINDOWS_HARNESS_H
#define CONV_TESTS_WINDOWS_HARNESS_H

// What the end-to-end tests of conv.exe share: files as bytes, a program started
// as a real caller starts it (CreateProcess, standard output on a pipe), and a
// fresh folder for each case with conv.exe and an encoder installed.
#include <windows.h>

// tlhelp32.h needs windows.h before it.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/windows/own_folder.h"

namespace conv {

inline bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadBytes(const std::wstring& path) {
    std::ifstream stream(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

inline void RemoveTree(const std::wstring& directory) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = directory + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(directory.c_str());
}

// How a started program ended: what it wrote to standard output and its
// full 32-bit exit code.
struct Outcome {
    std::string output;  // everything written to standard output, as bytes
    DWORD exitCode;
};

// Whether the caller reads standard output to its end, or has closed its end
// of the pipe before the program starts.
enum class Reader { Reads, Gone };

// Starts `commandLine` with standard output on a pipe and waits for its end.
// With Reader::Gone the pipe's read end is closed first, so every write fails.
inline Outcome RunProgram(const std::wstring& commandLine, const std::wstring& currentDirectory,
                          Reader reader = Reader::Reads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    Outcome outcome{std::string(), 0xDEADBEEF};
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        ADD_FAILURE() << "CreatePipe failed";
        return outcome;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    if (reader == Reader::Gone) {
        CloseHandle(readEnd);
        readEnd = nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    BOOL started = FALSE;
    // Wine, loaded by other builds, now and then fails a start with ERROR_INTERNAL_ERROR
    // before the program runs at all: the harness's start, not what is tested, is tried again.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                 currentDirectory.c_str(), &startup, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    CloseHandle(writeEnd);
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        if (readEnd != nullptr) CloseHandle(readEnd);
        return outcome;
    }
    // The encoder inherits no handle of conv.exe's, so the pipe ends with conv.exe.
    if (readEnd != nullptr) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            outcome.output.append(buffer, got);
        }
        CloseHandle(readEnd);
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "did not end within a minute";
        TerminateProcess(process.hProcess, 1);
    }
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return outcome;
}

// The encoder's command line as conv.exe forms it: what it shows and hands over.
inline std::string EncoderLine(const std::wstring& encoder, const std::string& params,
                               const std::wstring& input, const std::wstring& output) {
    return "\"" + Utf8(encoder) + "\" " + params + " \"" + Utf8(input) + "\" \"" + Utf8(output) +
           "\" ";
}

// The options of the settings file that conv.exe writes when there is none.
inline const std::string kDefaultParams = "--vbr --bitrate 32";

inline std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Copies conv.exe, and `encoder` (a program beside this one) as opusenc.exe,
// into `directory`.
inline void InstallConv(const std::wstring& directory, const std::wstring& encoder) {
    const std::wstring built = OwnFolder();
    ASSERT_TRUE(
        CopyFileW((built + L"\\conv.exe").c_str(), (directory + L"\\conv.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((built + L"\\" + encoder).c_str(), (directory + L"\\opusenc.exe").c_str(),
                          FALSE));
}

// The ids of the running processes, this one aside: those of the program `name`
// (conv.exe, opusenc.exe), or all of them where `name` is empty.
inline std::vector<DWORD> ProcessesOf(const std::wstring& name = L"") {
    std::vector<DWORD> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if ((name.empty() || lstrcmpiW(entry.szExeFile, name.c_str()) == 0) &&
            entry.th32ProcessID != GetCurrentProcessId()) {
            found.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Ends every process whose program lies in `directory`. A conv.exe ended outright in
// the middle of its own CreateProcess can leave, under Wine, whose process creation
// is not one step as Windows' is, its child created and suspended outside the job
// that would have ended it; such a child never runs, but it holds this test's
// standard output open, so that ctest would wait for it.
inline void EndProgramsOf(const std::wstring& directory) {
    const std::wstring prefix = directory + L"\\";
    for (const DWORD id : ProcessesOf()) {
        const HANDLE process = OpenProcess(
            PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process == nullptr) continue;
        wchar_t image[32768];
        DWORD length = sizeof image / sizeof image[0];
        if (QueryFullProcessImageNameW(process, 0, image, &length) &&
            _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
        }
        CloseHandle(process);
    }
}

// One case: a fresh folder of its own in the temporary folder, removed afterwards.
// The fixtures of both encoders build on it.
class CaseFolder : public ::testing::Test {
protected:
    void SetUp() override {
        static int cases = 0;
        wchar_t temporary[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temporary);
        folder_ = std::wstring(temporary) + L"conv-case-" + std::to_wstring(GetCurrentProcessId()) +
                  L"-" + std::to_wstring(++cases);
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    }

    void TearDown() override {
        EndProgramsOf(folder_);
        RemoveTree(folder_);
    }

    // conv.exe of `directory`, started as a caller does from the case folder,
    // with `arguments` after it.
    Outcome RunConv(const std::wstring& directory, const std::wstring& arguments,
                    Reader reader = Reader::Reads) const {
        return RunProgram(Quoted(directory + L"\\conv.exe") + arguments, folder_, reader);
    }

    std::wstring In(const std::wstring& name) const { return folder_ + L"\\" + name; }

    std::wstring folder_;
};

}  // namespace conv

#endif
