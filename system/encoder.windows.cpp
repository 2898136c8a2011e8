#include <windows.h>

#include "system/encoder.h"
#include "system/process.windows.h"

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

    OwnedHandle job(JobThatEndsWithConv());
    ProcessStart start{"",
                       call.commandLine,
                       nowhere.get(),
                       nowhere.get(),
                       errorsWrite.valid() ? errorsWrite.get() : nowhere.get(),
                       job.get()};
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!StartProcess(start, &process, error)) return nullptr;
    return std::make_unique<WindowsRunningEncoder>(process, job.Release(), errorsRead.Release());
}

}  // namespace conv
