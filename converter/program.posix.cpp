#include "converter/program.posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

namespace conv {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

const sigset_t& HeldBackSignals() {
    static const sigset_t held = [] {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kStopSignals) sigaddset(&set, signal);
        sigaddset(&set, SIGCHLD);
        return set;
    }();
    return held;
}

PosixProgram::PosixProgram(int argc, char** argv) : argc_(argc), argv_(argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // A caller that ignores SIGCHLD would have the encoder reaped unseen.
    std::signal(SIGCHLD, SIG_DFL);
    // A stop asked for while conv holds an output of its own waits until that
    // output is kept or removed, so that no half file is left behind.
    sigprocmask(SIG_BLOCK, &HeldBackSignals(), nullptr);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
    }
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
    for (const int signal : kStopSignals) {
        if (sigismember(&pending, signal) != 1) continue;
        std::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);  // delivered now: the program ends by it
    }
}

std::size_t PosixProgram::ArgumentCount() {
    std::size_t count = 0;
    for (int i = 1; i < argc_; ++i) count += argv_[i][0] != '\0';
    return count;
}

std::string PosixProgram::FirstArgument() {
    // An empty argument is skipped, as an empty quoted one is on Windows.
    for (int i = 1; i < argc_; ++i) {
        if (argv_[i][0] != '\0') return argv_[i];
    }
    return std::string();
}

void PosixProgram::Write(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace conv
