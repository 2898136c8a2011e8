#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "converter/program.posix.h"
#include "converter/system.h"
#include "converter/system_error.h"

extern char** environ;

namespace conv {

namespace {

// The started encoder's process, and the end of its standard error if kept.
class PosixRunningEncoder : public RunningEncoder {
public:
    PosixRunningEncoder(pid_t process, int errors) : process_(process), errors_(errors) {}
    ~PosixRunningEncoder() override {
        if (errors_ >= 0) close(errors_);
    }
    PosixRunningEncoder(const PosixRunningEncoder&) = delete;
    PosixRunningEncoder& operator=(const PosixRunningEncoder&) = delete;

    EncoderExit Finish() override {
        EncoderExit exit;
        // The signals the program holds back arrive here as data: the encoder's
        // end, and a request to stop, which ends the encoder first.
        const int signals = signalfd(-1, &HeldBackSignals(), SFD_CLOEXEC | SFD_NONBLOCK);
        int status = 0;
        pid_t reaped;
        for (;;) {
            reaped = waitpid(process_, &status, WNOHANG);
            if (reaped != 0 && !(reaped < 0 && errno == EINTR)) break;
            pollfd watched[2] = {{signals, POLLIN, 0}, {errors_, POLLIN, 0}};
            if (poll(watched, errors_ >= 0 ? 2 : 1, signals >= 0 ? -1 : 50) < 0 && errno != EINTR) {
                reaped = waitpid(process_, &status, 0);
                break;
            }
            signalfd_siginfo signal;
            while (signals >= 0 && read(signals, &signal, sizeof signal) == sizeof signal) {
                if (signal.ssi_signo != SIGCHLD && exit.stoppedBy == 0) {
                    exit.stoppedBy = static_cast<int>(signal.ssi_signo);
                    kill(process_, SIGTERM);
                }
            }
            if (errors_ >= 0 && watched[1].revents != 0) ReadErrors(exit, true);
        }
        if (signals >= 0) close(signals);
        // What is left in the pipe; a process of the encoder's own that kept it is not waited for.
        while (errors_ >= 0) ReadErrors(exit, false);
        // Held back again, so that the program ends by it once its output is dealt with.
        if (exit.stoppedBy != 0) raise(exit.stoppedBy);
        if (reaped != process_) return exit;
        if (WIFEXITED(status)) {
            exit.known = true;
            exit.code = static_cast<std::uint32_t>(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            exit.known = true;
            exit.code = 128 + static_cast<std::uint32_t>(WTERMSIG(status));
        }
        return exit;
    }

private:
    // Reads what the encoder has written to its standard error so far, and closes
    // the pipe at its end, or when nothing is there and `more` says none will come.
    void ReadErrors(EncoderExit& exit, bool more) {
        char buffer[4096];
        const ssize_t n = read(errors_, buffer, sizeof buffer);
        if (n > 0) {
            exit.KeepErrors(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || !(errno == EINTR || (errno == EAGAIN && more))) {
            close(errors_);
            errors_ = -1;
        }
    }

    pid_t process_;
    int errors_;  // the read end of the encoder's standard error, or -1
};

// In the child between vfork and exec, which shares conv's memory and stack until
// the exec: it may only call functions safe after a fork (prctl, getppid, signal
// dispositions, sigprocmask, open, dup2, close_range, execve, write, _exit),
// change nothing but its own dispositions, mask and descriptors, and return
// never. Every signal is blocked in it from the vfork on (see Start), so no
// handler of conv's can run on the shared stack; the mask is emptied only once the
// dispositions are the encoder's own defaults.
[[noreturn]] void BecomeEncoder(const EncoderCall& call, char* const* argv, pid_t parent,
                                int errors, int report) {
    // Ended with conv, however conv ends (SIGKILL included); a parent gone already
    // would not send it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Every disposition conv set is its own; the encoder starts with the defaults.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The encoder's console output is not conv's to pass on, and it gets no descriptor but these.
    const int nowhere = open("/dev/null", O_RDWR);
    if (nowhere < 0 || dup2(nowhere, STDIN_FILENO) < 0 || dup2(nowhere, STDOUT_FILENO) < 0 ||
        dup2(errors >= 0 ? errors : nowhere, STDERR_FILENO) < 0) {
        _exit(127);
    }
    // Every other descriptor goes, but the one that reports a failed exec, which the exec closes.
    if (report > STDERR_FILENO + 1) close_range(STDERR_FILENO + 1, report - 1, 0);
    close_range(report + 1, ~0U, 0);
    execve(call.encoderPath.c_str(), argv, environ);
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

}  // namespace

std::unique_ptr<RunningEncoder> SystemEncoder::Start(const EncoderCall& call, SystemError* error) {
    std::vector<std::string> words{call.encoderPath};
    words.insert(words.end(), call.options.begin(), call.options.end());
    words.push_back(call.inputPath);
    words.push_back(call.outputPath);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int errors[2] = {-1, -1};
    int report[2];
    if ((call.keepErrors && pipe2(errors, O_CLOEXEC) != 0) || pipe2(report, O_CLOEXEC) != 0) {
        *error = LastSystemError();
        if (errors[0] >= 0) close(errors[0]), close(errors[1]);
        return nullptr;
    }
    const pid_t parent = getpid();
    // vfork, as posix_spawn does: no copy of conv's memory to make. Every signal
    // is blocked across it, so that none is handled in the child before its
    // dispositions are reset; the parent's mask is put back once it resumes.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t process = vfork();
    if (process == 0) BecomeEncoder(call, argv.data(), parent, errors[1], report[1]);
    const SystemError forkError = process < 0 ? LastSystemError() : SystemError();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    if (errors[1] >= 0) close(errors[1]);
    // The exec closes the report's pipe; a failed one sends its error first.
    int failed = 0;
    ssize_t got;
    do {
        got = process > 0 ? read(report[0], &failed, sizeof failed) : 0;
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (process < 0 || got == sizeof failed) {
        *error = process < 0 ? forkError : SystemError{failed, std::strerror(failed)};
        if (process > 0) waitpid(process, nullptr, 0);
        if (errors[0] >= 0) close(errors[0]);
        return nullptr;
    }
    if (errors[0] >= 0) fcntl(errors[0], F_SETFL, O_NONBLOCK);
    return std::make_unique<PosixRunningEncoder>(process, errors[0]);
}

}  // namespace conv
