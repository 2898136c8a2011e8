#include "system/process.posix.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace conv {

namespace {

// In the child between vfork and exec, which shares conv's memory and stack until
// the exec: it may only call functions safe after a fork (prctl, getppid,
// sigaction, sigprocmask, dup2, close_range, execve, write, _exit), change nothing
// but its own dispositions, mask and descriptors, and never return. Every signal
// is blocked in it from the vfork on (see StartProcess), so no handler of conv's
// can run on the shared stack; the mask is changed only once the dispositions
// are the defaults.
[[noreturn]] void Become(const ProcessStart& start, char* const* argv, pid_t parent, int report,
                         const sigset_t& mask) {
    // Ended with conv, however conv ends (SIGKILL included); a parent gone already
    // would not send it.
    prctl(PR_SET_PDEATHSIG, start.endedBy);
    if (getppid() != parent) _exit(127);
    // Every disposition conv set is its own; a program that is not conv starts
    // with the defaults.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG && !start.keepsSignalsHeld; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &fallback, nullptr);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (dup2(start.input, STDIN_FILENO) < 0 || dup2(start.output, STDOUT_FILENO) < 0 ||
        dup2(start.errors, STDERR_FILENO) < 0) {
        _exit(127);
    }
    // Every other descriptor goes, but the one that reports a failed exec, which the exec closes.
    if (report > STDERR_FILENO + 1) close_range(STDERR_FILENO + 1, report - 1, 0);
    close_range(report + 1, ~0U, 0);
    execve(argv[0], argv, environ);
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

}  // namespace

pid_t StartProcess(const ProcessStart& start, SystemError* error) {
    std::vector<std::string> words = start.words;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = LastSystemError();
        return -1;
    }
    const pid_t parent = getpid();
    // vfork, as posix_spawn does: no copy of conv's memory to make. Every signal
    // is blocked across it, so that none is handled in the child before its
    // dispositions are reset; the parent's mask is put back once it resumes.
    sigset_t all, before, none;
    sigfillset(&all);
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t process = vfork();
    if (process == 0)
        Become(start, argv.data(), parent, report[1], start.keepsSignalsHeld ? before : none);
    const SystemError forkError = process < 0 ? LastSystemError() : SystemError();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    // The exec closes the report's pipe; a failed one sends its error first.
    int failed = 0;
    ssize_t got;
    do {
        got = process > 0 ? read(report[0], &failed, sizeof failed) : 0;
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (process < 0) {
        *error = forkError;
        return -1;
    }
    if (got == sizeof failed) {
        *error = SystemError{failed, std::strerror(failed)};
        waitpid(process, nullptr, 0);
        return -1;
    }
    return process;
}

std::string ReadFromPipe(int& fd, bool more) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
    if (n == 0 || !(errno == EINTR || (errno == EAGAIN && more))) {
        close(fd);
        fd = -1;
    }
    return std::string();
}

}  // namespace conv
