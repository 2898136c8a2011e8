#include <windows.h>

#include <vector>

#include "converter/system.h"

namespace conv {

namespace {

// A handle closed with its holder.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~OwnedHandle() {
        if (valid()) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Hands the handle over, to be closed by whoever takes it.
    HANDLE Release() {
        const HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    HANDLE handle_;
};

// The started encoder: its process and thread, the job that ends it with conv,
// and the read end of its standard error when kept.
class WindowsRunningEncoder : public RunningEncoder {
public:
    WindowsRunningEncoder(const PROCESS_INFORMATION& process, HANDLE job, HANDLE errors)
        : process_(process.hProcess), thread_(process.hThread), job_(job), errors_(errors) {}

    EncoderExit Finish() override {
        EncoderExit exit;
        // The pipe ends with the encoder, which holds its only write end.
        char buffer[4096];
        DWORD got = 0;
        while (errors_.valid() && ReadFile(errors_.get(), buffer, sizeof buffer, &got, nullptr) &&
               got > 0) {
            exit.KeepErrors(buffer, got);
        }
        DWORD code = exit.code;
        if (WaitForSingleObject(process_.get(), INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_.get(), &code)) {
            exit.known = true;
            exit.code = code;
        }
        return exit;
    }

private:
    OwnedHandle process_, thread_;
    OwnedHandle job_;  // closed when conv ends, however it ends: the encoder with it
    OwnedHandle errors_;
};

// A job that ends every process in it when its last handle closes.
HANDLE JobThatEndsWithConv() {
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

}  // namespace

std::unique_ptr<RunningEncoder> SystemEncoder::Start(const EncoderCall& call, SystemError* error) {
    // The encoder's standard handles, the only ones it inherits: nowhere, or its
    // standard error to conv when that is kept.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle nowhere(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!nowhere.valid() ||
        (call.keepErrors && !CreatePipe(&readEnd, &writeEnd, &inheritable, 0))) {
        *error = LastSystemError();
        return nullptr;
    }
    OwnedHandle errorsRead(readEnd), errorsWrite(writeEnd);
    if (errorsRead.valid()) SetHandleInformation(errorsRead.get(), HANDLE_FLAG_INHERIT, 0);

    HANDLE inherited[2] = {nowhere.get(), errorsWrite.get()};
    const DWORD inheritedCount = errorsWrite.valid() ? 2 : 1;
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inheritedCount * sizeof(HANDLE), nullptr, nullptr)) {
        *error = LastSystemError();
        return nullptr;
    }

    STARTUPINFOEXA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nowhere.get();
    startup.StartupInfo.hStdOutput = nowhere.get();
    startup.StartupInfo.hStdError = errorsWrite.valid() ? errorsWrite.get() : nowhere.get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    // CreateProcessA may write into the line it is given, so it gets a copy.
    std::vector<char> commandLine(call.commandLine.begin(), call.commandLine.end());
    commandLine.push_back('\0');
    // Suspended until it is in the job, so that nothing of it can outlive conv.
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, &process);
    if (!started) *error = LastSystemError();
    DeleteProcThreadAttributeList(list);
    if (!started) return nullptr;
    const HANDLE job = JobThatEndsWithConv();
    if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    return std::make_unique<WindowsRunningEncoder>(process, job, errorsRead.Release());
}

}  // namespace conv
