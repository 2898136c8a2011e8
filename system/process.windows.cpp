#include <windows.h>

#include <list>
#include <vector>

#include "system/process.h"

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

private:
    HANDLE handle_;
};

// The handles of conv's that a started process gets as its standard ones.
struct Streams {
    HANDLE input, output, errors;
};

// The attributes a child is created with: the handles it may inherit and, where
// Windows takes it (Windows 10 on), the job it starts in.
class StartAttributes {
public:
    explicit StartAttributes(DWORD count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        bytes_.resize(size);
        ready_ = InitializeProcThreadAttributeList(list(), count, 0, &size) != FALSE;
    }
    ~StartAttributes() {
        if (ready_) DeleteProcThreadAttributeList(list());
    }
    StartAttributes(const StartAttributes&) = delete;
    StartAttributes& operator=(const StartAttributes&) = delete;

    bool Set(DWORD_PTR attribute, void* value, SIZE_T size) {
        return ready_ && UpdateProcThreadAttribute(list(), 0, attribute, value, size, nullptr,
                                                   nullptr) != FALSE;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(bytes_.data());
    }

private:
    std::vector<char> bytes_;
    bool ready_ = false;
};

// Starts the process hidden, given `streams` as its three standard handles, the only
// ones it inherits, in `job` from its first instruction where the job is not null;
// false, with the reason in `error`, when it cannot be started.
bool StartHidden(const std::string& program, const std::string& commandLine, const Streams& streams,
                 HANDLE job, PROCESS_INFORMATION* process, SystemError* error) {
    std::vector<HANDLE> inherited;
    for (const HANDLE handle : {streams.input, streams.output, streams.errors}) {
        bool listed = false;
        for (const HANDLE other : inherited) listed |= other == handle;
        if (!listed) inherited.push_back(handle);
    }
    StartAttributes attributes(job != nullptr ? 2 : 1);
    if (!attributes.Set(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                        inherited.size() * sizeof(HANDLE))) {
        *error = LastSystemError();
        return false;
    }
    // Where Windows cannot start it in the job (before Windows 10), it is started
    // suspended and runs only once it is in it.
    const bool inJobAtStart =
        job != nullptr && attributes.Set(PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job);
    const bool suspended = job != nullptr && !inJobAtStart;

    STARTUPINFOEXA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = streams.input;
    startup.StartupInfo.hStdOutput = streams.output;
    startup.StartupInfo.hStdError = streams.errors;
    startup.lpAttributeList = attributes.list();
    // CreateProcessA may write into the line it is given, so it gets a copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    const DWORD flags =
        NORMAL_PRIORITY_CLASS | EXTENDED_STARTUPINFO_PRESENT | (suspended ? CREATE_SUSPENDED : 0);
    if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                        TRUE, flags, nullptr, nullptr, &startup.StartupInfo, process)) {
        *error = LastSystemError();
        return false;
    }
    if (suspended) {
        AssignProcessToJobObject(job, process->hProcess);
        ResumeThread(process->hThread);
    }
    return true;
}

// A job that ends every process in it when its last handle closes; null where none
// can be made.
HANDLE JobThatEndsWithConv() {
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// One started process: its handle, the read end of its captured stream, and the
// thread that reads that pipe to its end, which comes when the process ends.
struct Running {
    HANDLE process = nullptr;
    HANDLE captured = nullptr;
    HANDLE reader = nullptr;
    std::vector<std::string> words;
    std::size_t keptAtMost = 0;
    std::string written;

    ~Running() {
        for (const HANDLE handle : {reader, captured, process}) {
            if (handle != nullptr) CloseHandle(handle);
        }
    }
    // What its end is seen by: the reader's end where it has one.
    HANDLE Ends() const { return reader != nullptr ? reader : process; }
};

DWORD WINAPI ReadToTheEnd(void* started) {
    Running& running = *static_cast<Running*>(started);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(running.captured, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        running.written.append(buffer, got);
        if (running.written.size() > running.keptAtMost)
            running.written.erase(0, running.written.size() - running.keptAtMost);
    }
    return 0;
}

}  // namespace

// The running processes, and the job that ends every one of them with conv.
struct Processes::Watched {
    std::list<Running> running;
    HANDLE job = nullptr;
};

Processes::Processes() : watched_(std::make_unique<Watched>()) {
    watched_->job = JobThatEndsWithConv();
}

Processes::~Processes() {
    // The job's last handle: whatever still runs ends here, and the readers with it.
    if (watched_->job != nullptr) CloseHandle(watched_->job);
    for (const Running& running : watched_->running) {
        if (running.reader != nullptr) WaitForSingleObject(running.reader, INFINITE);
    }
}

std::size_t Processes::Processors() {
    const DWORD processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return processors > 0 ? processors : 1;
}

std::size_t Processes::MostWatched() { return MAXIMUM_WAIT_OBJECTS; }

bool Processes::Start(const ProcessStart& start, SystemError* error) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle nowhere(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool captures = start.captured != ProcessStart::Captured::Nothing;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!nowhere.valid() || (captures && !CreatePipe(&readEnd, &writeEnd, &inheritable, 0))) {
        *error = LastSystemError();
        return false;
    }
    OwnedHandle pipeWrite(writeEnd);
    if (readEnd != nullptr) SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    Running& running = watched_->running.emplace_back();
    running.captured = readEnd;
    running.words = start.words;
    running.keptAtMost = start.keptAtMost;

    Streams streams{nowhere.get(), nowhere.get(), nowhere.get()};
    if (start.captured == ProcessStart::Captured::Output) streams.output = pipeWrite.get();
    if (start.captured == ProcessStart::Captured::Errors) streams.errors = pipeWrite.get();
    // No Windows name holds a quote, so quotes alone keep each word whole.
    std::string program, line = start.commandLine;
    if (line.empty()) {
        program = start.words.front();
        for (const std::string& word : start.words)
            line += (line.empty() ? "\"" : " \"") + word + "\"";
    }
    PROCESS_INFORMATION process{};
    if (!StartHidden(program, line, streams, watched_->job, &process, error)) {
        watched_->running.pop_back();
        return false;
    }
    // The process holds the only write end once ours closes, so the pipe ends when it does.
    running.process = process.hProcess;
    CloseHandle(process.hThread);
    if (captures) running.reader = CreateThread(nullptr, 0, ReadToTheEnd, &running, 0, nullptr);
    if (captures && running.reader == nullptr) {
        *error = LastSystemError();
        TerminateProcess(running.process, 0xFFFFFFFF);
        WaitForSingleObject(running.process, INFINITE);
        watched_->running.pop_back();
        return false;
    }
    return true;
}

ProcessEnd Processes::WaitNext() {
    ProcessEnd end;
    std::vector<HANDLE> ends;
    for (const Running& running : watched_->running) ends.push_back(running.Ends());
    if (ends.empty()) return end;
    const DWORD waited =
        WaitForMultipleObjects(static_cast<DWORD>(ends.size()), ends.data(), FALSE, INFINITE);
    auto ended = watched_->running.begin();
    if (waited >= WAIT_OBJECT_0 && waited < WAIT_OBJECT_0 + ends.size()) {
        std::advance(ended, waited - WAIT_OBJECT_0);
    } else {
        WaitForSingleObject(ended->Ends(), INFINITE);
    }
    DWORD code = end.code;
    if (WaitForSingleObject(ended->process, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(ended->process, &code)) {
        end.known = end.exited = true;
        end.code = code;
        end.status = static_cast<int>(code);
    }
    end.captured = std::move(ended->written);
    end.words = std::move(ended->words);
    watched_->running.erase(ended);
    return end;
}

// No signal asks a Windows program to stop: it is ended, with its job.
int Processes::StoppedBy() { return 0; }

}  // namespace conv
