#include <windows.h>

#include <list>
#include <vector>

#include "system/children.h"
#include "system/process.windows.h"

namespace conv {

namespace {

// One started child: its process, the read end of its standard output, and the
// thread that reads that pipe to its end, which comes when the child ends.
struct Child {
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    HANDLE reader = nullptr;
    std::string written;

    ~Child() {
        for (const HANDLE handle : {reader, output, process}) {
            if (handle != nullptr) CloseHandle(handle);
        }
    }
};

DWORD WINAPI ReadToTheEnd(void* started) {
    Child& child = *static_cast<Child*>(started);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(child.output, buffer, sizeof buffer, &got, nullptr) && got > 0)
        child.written.append(buffer, got);
    return 0;
}

}  // namespace

// The running children, and the job that ends every one of them with this program.
struct SystemChildren::Running {
    std::list<Child> children;
    HANDLE job = nullptr;
};

SystemChildren::SystemChildren() : running_(std::make_unique<Running>()) {
    running_->job = JobThatEndsWithConv();
}

SystemChildren::~SystemChildren() {
    // The job's last handle: whatever still runs ends here, and the readers with it.
    if (running_->job != nullptr) CloseHandle(running_->job);
    for (const Child& child : running_->children) WaitForSingleObject(child.reader, INFINITE);
}

std::size_t SystemChildren::MostAtOnce() {
    // One wait sees at most MAXIMUM_WAIT_OBJECTS children.
    const DWORD processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (processors == 0) return 1;
    return processors < MAXIMUM_WAIT_OBJECTS ? processors : MAXIMUM_WAIT_OBJECTS;
}

bool SystemChildren::Start(const std::string& program, const std::string& argument,
                           SystemError* error) {
    // The child's standard handles, the only ones it inherits: its input and its
    // errors nowhere, its output into a pipe of ours.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nowhere =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (nowhere == INVALID_HANDLE_VALUE) {
        *error = LastSystemError();
        return false;
    }
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        *error = LastSystemError();
        CloseHandle(nowhere);
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    Child& child = running_->children.emplace_back();
    child.output = readEnd;

    // No Windows name holds a quote, so quotes alone keep each one whole.
    const ProcessStart start{program, "\"" + program + "\" \"" + argument + "\"",
                             nowhere, writeEnd,
                             nowhere, running_->job};
    PROCESS_INFORMATION process{};
    const bool started = StartProcess(start, &process, error);
    // The child holds the only write end now, so the pipe ends when it does.
    CloseHandle(writeEnd);
    CloseHandle(nowhere);
    if (!started) {
        running_->children.pop_back();
        return false;
    }
    child.process = process.hProcess;
    child.reader = CreateThread(nullptr, 0, ReadToTheEnd, &child, 0, nullptr);
    CloseHandle(process.hThread);
    if (child.reader == nullptr) {
        *error = LastSystemError();
        TerminateProcess(child.process, 0xFFFFFFFF);
        WaitForSingleObject(child.process, INFINITE);
        running_->children.pop_back();
        return false;
    }
    return true;
}

ChildEnd SystemChildren::WaitNext() {
    ChildEnd end;
    std::vector<HANDLE> readers;
    for (const Child& child : running_->children) readers.push_back(child.reader);
    if (readers.empty()) return end;
    const DWORD waited =
        WaitForMultipleObjects(static_cast<DWORD>(readers.size()), readers.data(), FALSE, INFINITE);
    auto ended = running_->children.begin();
    if (waited >= WAIT_OBJECT_0 && waited < WAIT_OBJECT_0 + readers.size()) {
        std::advance(ended, waited - WAIT_OBJECT_0);
    } else {
        WaitForSingleObject(ended->reader, INFINITE);
    }
    DWORD code = 0;
    if (WaitForSingleObject(ended->process, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(ended->process, &code)) {
        end.exited = true;
        end.status = static_cast<int>(code);
    }
    end.output = std::move(ended->written);
    running_->children.erase(ended);
    return end;
}

}  // namespace conv
