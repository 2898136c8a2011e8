#include "system/program.posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

namespace conv {

namespace {

// Every signal whose default action ends a process, but KILL and STOP, which
// cannot be held back, and PIPE, which conv ignores: a closed standard output must
// not end a run. The real-time signals end a process too.
std::vector<int> EndingSignals() {
    std::vector<int> signals{SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                             SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

// The signals that ask conv to stop: those that would end it, but the ones its
// caller set to be ignored, which it leaves ignored (nohup's HUP, a shell's INT
// and QUIT for a job in the background). Told once, before conv changes any.
const sigset_t& StopSet() {
    static const sigset_t stops = [] {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : EndingSignals()) {
            struct sigaction now;
            if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
                sigaddset(&set, signal);
            }
        }
        return set;
    }();
    return stops;
}

}  // namespace

const sigset_t& HeldBackSignals() {
    static const sigset_t held = [] {
        sigset_t set = StopSet();
        sigaddset(&set, SIGCHLD);
        return set;
    }();
    return held;
}

PosixProgram::PosixProgram(int argc, char** argv) : argc_(argc), argv_(argv) {
    StopSet();  // told before SIGPIPE is ignored below
    std::signal(SIGPIPE, SIG_IGN);
    // A caller that ignores SIGCHLD would have the encoder reaped unseen.
    std::signal(SIGCHLD, SIG_DFL);
    // A stop asked for while conv holds an output of its own waits until that
    // output is kept or removed, so that no half file is left behind.
    sigprocmask(SIG_BLOCK, &HeldBackSignals(), nullptr);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
    }
    // A pipe or a terminal is written through a description of conv's own that
    // never blocks, a socket by sends that never block, so that a reader who stops
    // reading (or a terminal whose output is suspended) cannot hold a run that
    // holds its signals back: a stop asked for meanwhile ends the wait (Write).
    struct stat status;
    const bool seen = fstat(STDOUT_FILENO, &status) == 0;
    if (seen && (S_ISFIFO(status.st_mode) || isatty(STDOUT_FILENO) == 1)) {
        const int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) output_ = own;
    }
    toSocket_ = seen && S_ISSOCK(status.st_mode);
}

PosixProgram::~PosixProgram() {
    if (output_ != STDOUT_FILENO) close(output_);
    if (stops_ >= 0) close(stops_);
}

PathStyle PosixProgram::Style() const { return PosixStyle(); }

bool PosixProgram::ExecutablePath(std::string* path, SystemError* error) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            *error = LastSystemError();
            return false;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            path->assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void PosixProgram::EndAsAsked() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&StopSet(), signal) != 1 || sigismember(&pending, signal) != 1) continue;
        std::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);  // delivered now: the program ends by it
    }
}

std::string PosixProgram::FirstArgument() {
    // An empty argument is skipped, as an empty quoted one is on Windows.
    for (int i = 1; i < argc_; ++i) {
        if (argv_[i][0] != '\0') return argv_[i];
    }
    return std::string();
}

std::vector<std::string> PosixProgram::FurtherArguments() {
    std::vector<std::string> further;
    bool first = true;
    for (int i = 1; i < argc_; ++i) {
        if (argv_[i][0] == '\0') continue;
        if (!first) further.emplace_back(argv_[i]);
        first = false;
    }
    return further;
}

bool PosixProgram::WorkingFolder(std::string* path, SystemError* error) {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            *error = LastSystemError();
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    path->assign(buffer.data());
    return true;
}

namespace {

// Standard error is told once, whether that worked never looked at.
void WriteToErrors(const std::string& text) {
    ssize_t written;
    do {
        written = write(STDERR_FILENO, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

}  // namespace

void PosixProgram::Explain(const std::string& line) {
    if (!Explains()) return;
    const std::string text = (lineOpen_ && isatty(STDOUT_FILENO) == 1 ? "\n" : "") + line + "\n";
    lineOpen_ = false;
    WriteToErrors(text);
}

bool PosixProgram::Explains() { return isatty(STDERR_FILENO) == 1; }

void PosixProgram::ShowProgress(const std::string& line) {
    if (!Explains()) return;
    progressShown_ = !line.empty();
    // Back to the line's start, and everything after the new text erased.
    WriteToErrors("\r" + line + "\033[K");
}

void PosixProgram::Write(const std::string& text) {
    if (progressShown_ && isatty(STDOUT_FILENO) == 1) ShowProgress("");
    if (!text.empty()) lineOpen_ = text.back() != '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const char* const rest = text.data() + written;
        const ssize_t n =
            toSocket_ ? send(output_, rest, text.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL)
                      : write(output_, rest, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitToWrite()) return;
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

bool PosixProgram::WaitToWrite() {
    // The stop signals stay pending for whoever deals with them; this only watches.
    if (stops_ < 0 && !stopAsked_) stops_ = signalfd(-1, &StopSet(), SFD_CLOEXEC | SFD_NONBLOCK);
    for (;;) {
        int limit = -1;
        if (stopAsked_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  lastWrites_ - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            limit = static_cast<int>(left);
        }
        // Once a stop is seen, only the output is watched: the signal stays pending.
        pollfd watched[2] = {{output_, POLLOUT, 0}, {stops_, POLLIN, 0}};
        const int ready = poll(watched, stopAsked_ || stops_ < 0 ? 1 : 2, limit);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && watched[0].revents != 0) return true;
        if (!stopAsked_ && ready > 0 && watched[1].revents != 0) {
            stopAsked_ = true;
            lastWrites_ = std::chrono::steady_clock::now() + kMomentAfterStop;
        }
    }
}

}  // namespace conv
