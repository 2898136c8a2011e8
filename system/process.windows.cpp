#include "system/process.windows.h"

#include <vector>

namespace conv {

namespace {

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

}  // namespace

bool StartProcess(const ProcessStart& start, PROCESS_INFORMATION* process, SystemError* error) {
    std::vector<HANDLE> inherited;
    for (const HANDLE handle : {start.input, start.output, start.errors}) {
        bool listed = false;
        for (const HANDLE other : inherited) listed |= other == handle;
        if (!listed) inherited.push_back(handle);
    }
    HANDLE job = start.job;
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
    startup.StartupInfo.hStdInput = start.input;
    startup.StartupInfo.hStdOutput = start.output;
    startup.StartupInfo.hStdError = start.errors;
    startup.lpAttributeList = attributes.list();
    // CreateProcessA may write into the line it is given, so it gets a copy.
    std::vector<char> line(start.commandLine.begin(), start.commandLine.end());
    line.push_back('\0');
    const DWORD flags =
        NORMAL_PRIORITY_CLASS | EXTENDED_STARTUPINFO_PRESENT | (suspended ? CREATE_SUSPENDED : 0);
    if (!CreateProcessA(start.program.empty() ? nullptr : start.program.c_str(), line.data(),
                        nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                        process)) {
        *error = LastSystemError();
        return false;
    }
    if (suspended) {
        AssignProcessToJobObject(job, process->hProcess);
        ResumeThread(process->hThread);
    }
    return true;
}

HANDLE JobThatEndsWithConv() {
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

}  // namespace conv
