#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <list>

#include "system/process.h"
#include "system/program.posix.h"

extern char** environ;

namespace conv {

namespace {

// The descriptors of conv's that a started process gets as its standard streams.
struct Streams {
    int input, output, errors;
};

// In the child between vfork and exec, which shares conv's memory and stack until
// the exec: it may only call functions safe after a fork (prctl, getppid,
// sigaction, sigprocmask, dup2, close_range, execve, write, _exit), change nothing
// but its own dispositions, mask and descriptors, and never return. Every signal
// is blocked in it from the vfork on (see StartProcess), so no handler of conv's
// can run on the shared stack; the mask is changed only once the dispositions
// are the defaults.
[[noreturn]] void Become(const ProcessStart& start, const Streams& streams, char* const* argv,
                         pid_t parent, int report, const sigset_t& mask) {
    // Ended with conv, however conv ends (SIGKILL included); a parent gone already
    // would not send it. A conv run is stopped as a stop asked for would, so that
    // it deals with its recording; any other program is ended outright.
    prctl(PR_SET_PDEATHSIG, start.isConv ? SIGTERM : SIGKILL);
    if (getppid() != parent) _exit(127);
    // Every disposition conv set is its own; a program that is not conv starts
    // with the defaults.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG && !start.isConv; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &fallback, nullptr);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (dup2(streams.input, STDIN_FILENO) < 0 || dup2(streams.output, STDOUT_FILENO) < 0 ||
        dup2(streams.errors, STDERR_FILENO) < 0) {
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

// Starts the process by vfork and exec with `streams` as its standard ones. Its id;
// or -1, with the reason in `error`, when it cannot be started.
pid_t StartProcess(const ProcessStart& start, const Streams& streams, SystemError* error) {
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
        Become(start, streams, argv.data(), parent, report[1], start.isConv ? before : none);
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

// Reads once from the pipe `fd`, which never blocks, and keeps what came (nothing
// when nothing is there yet), at most its last `keptAtMost` bytes. At its end, or
// when nothing is there and `more` says none will come, closes it and sets `fd` to -1.
void ReadFromPipe(int& fd, bool more, std::size_t keptAtMost, std::string* kept) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        kept->append(buffer, static_cast<std::size_t>(n));
        if (kept->size() > keptAtMost) kept->erase(0, kept->size() - keptAtMost);
        return;
    }
    if (n == 0 || !(errno == EINTR || (errno == EAGAIN && more))) {
        close(fd);
        fd = -1;
    }
}

// One started process: its id, the read end of its captured stream, and what came.
struct Running {
    pid_t process;
    std::vector<std::string> words;
    bool isConv;
    int captured;  // -1 when nothing is captured, or once the pipe has ended
    std::size_t keptAtMost;
    std::string written;
    bool reaped = false;
    bool lost = false;  // reaped by a wait that failed: its end is not known
    int status = 0;

    void Read(bool more) { ReadFromPipe(captured, more, keptAtMost, &written); }
};

}  // namespace

// The running processes, and the signals that stop conv as data.
struct Processes::Watched {
    std::list<Running> running;
    int signals = -1;
    int stoppedBy = 0;  // the first stop signal, passed on to every process
};

Processes::Processes() : watched_(std::make_unique<Watched>()) {
    // The signals conv holds back arrive here as data: a process's end, and a stop.
    watched_->signals = signalfd(-1, &HeldBackSignals(), SFD_CLOEXEC | SFD_NONBLOCK);
}

Processes::~Processes() {
    for (const Running& running : watched_->running) {
        if (running.captured >= 0) close(running.captured);
    }
    if (watched_->signals >= 0) close(watched_->signals);
}

std::size_t Processes::Processors() {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

std::size_t Processes::MostWatched() { return std::numeric_limits<std::size_t>::max(); }

bool Processes::Start(const ProcessStart& start, SystemError* error) {
    const bool captures = start.captured != ProcessStart::Captured::Nothing;
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    int pipe[2] = {-1, -1};
    if (nowhere < 0 || (captures && pipe2(pipe, O_CLOEXEC) != 0)) {
        *error = LastSystemError();
        if (nowhere >= 0) close(nowhere);
        return false;
    }
    Streams streams{nowhere, nowhere, start.isConv ? STDERR_FILENO : nowhere};
    if (start.captured == ProcessStart::Captured::Output) streams.output = pipe[1];
    if (start.captured == ProcessStart::Captured::Errors) streams.errors = pipe[1];
    const pid_t process = StartProcess(start, streams, error);
    close(nowhere);
    if (pipe[1] >= 0) close(pipe[1]);
    if (process < 0) {
        if (pipe[0] >= 0) close(pipe[0]);
        return false;
    }
    if (pipe[0] >= 0) fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    watched_->running.push_back(
        Running{process, start.words, start.isConv, pipe[0], start.keptAtMost, {}});
    return true;
}

ProcessEnd Processes::WaitNext() {
    Watched& w = *watched_;
    ProcessEnd end;
    for (;;) {
        auto ended = w.running.end();
        for (auto running = w.running.begin(); running != w.running.end(); ++running) {
            if (!running->reaped) {
                const pid_t reaped = waitpid(running->process, &running->status, WNOHANG);
                // A wait that fails for good ends it, its end not known.
                if (reaped == running->process || (reaped < 0 && errno != EINTR)) {
                    running->reaped = true;
                    running->lost = reaped < 0;
                }
            }
            if (running->reaped && ended == w.running.end()) ended = running;
        }
        if (ended != w.running.end()) {
            // What is left in the pipe; a process of its own that kept it is not waited for.
            while (ended->captured >= 0) ended->Read(false);
            end.captured = std::move(ended->written);
            end.words = std::move(ended->words);
            const int status = ended->status;
            if (!ended->lost && WIFEXITED(status)) {
                end.known = end.exited = true;
                end.code = static_cast<std::uint32_t>(WEXITSTATUS(status));
                end.status = static_cast<signed char>(WEXITSTATUS(status));
            } else if (!ended->lost && WIFSIGNALED(status)) {
                end.known = true;
                end.code = 128 + static_cast<std::uint32_t>(WTERMSIG(status));
            }
            w.running.erase(ended);
            break;
        }
        if (w.running.empty()) break;

        std::vector<pollfd> watched{{w.signals, POLLIN, 0}};
        for (const Running& running : w.running) {
            if (running.captured >= 0) watched.push_back({running.captured, POLLIN, 0});
        }
        // Without a signalfd the processes' ends are looked for every 50 ms.
        if (poll(watched.data(), watched.size(), w.signals >= 0 ? -1 : 50) < 0 && errno != EINTR)
            usleep(50000);
        for (Running& running : w.running) {
            if (running.captured >= 0) running.Read(true);
        }
        TakeSignals();
    }
    end.stoppedBy = w.stoppedBy;
    // Held back again, so that conv ends by it once it has dealt with what is left.
    if (w.stoppedBy != 0) raise(w.stoppedBy);
    return end;
}

int Processes::StoppedBy() {
    TakeSignals();
    // Held back again, as after a wait.
    if (watched_->stoppedBy != 0) raise(watched_->stoppedBy);
    return watched_->stoppedBy;
}

void Processes::TakeSignals() {
    Watched& w = *watched_;
    signalfd_siginfo signal;
    while (w.signals >= 0 && read(w.signals, &signal, sizeof signal) == sizeof signal) {
        if (signal.ssi_signo == SIGCHLD || w.stoppedBy != 0) continue;
        w.stoppedBy = static_cast<int>(signal.ssi_signo);
        for (const Running& running : w.running) {
            if (!running.reaped) kill(running.process, running.isConv ? w.stoppedBy : SIGTERM);
        }
    }
}

}  // namespace conv
