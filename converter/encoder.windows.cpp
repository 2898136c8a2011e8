#include "converter/system.h"

#include <windows.h>

#include <vector>

namespace conv {

namespace {

// The process and thread handles of the started encoder, released once.
class WindowsRunningEncoder : public RunningEncoder {
public:
    explicit WindowsRunningEncoder(const PROCESS_INFORMATION& process) : process_(process) {}
    ~WindowsRunningEncoder() override { Release(); }
    WindowsRunningEncoder(const WindowsRunningEncoder&) = delete;
    WindowsRunningEncoder& operator=(const WindowsRunningEncoder&) = delete;

    EncoderExit Finish() override {
        EncoderExit exit;
        DWORD code = exit.code;
        if (WaitForSingleObject(process_.hProcess, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_.hProcess, &code)) {
            exit.known = true;
            exit.code = code;
        }
        Release();
        return exit;
    }

private:
    void Release() {
        if (process_.hProcess == nullptr) return;
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
        process_ = PROCESS_INFORMATION{};
    }

    PROCESS_INFORMATION process_;
};

}  // namespace

std::unique_ptr<RunningEncoder> SystemEncoder::Start(const EncoderCall& call, int& error) {
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    // CreateProcessA may write into the line it is given, so it gets a copy.
    std::vector<char> commandLine(call.commandLine.begin(), call.commandLine.end());
    commandLine.push_back('\0');
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    error = 0;
    return std::make_unique<WindowsRunningEncoder>(process);
}

}  // namespace conv
