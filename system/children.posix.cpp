#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <list>
#include <vector>

#include "system/children.h"
#include "system/process.posix.h"
#include "system/program.posix.h"

namespace conv {

namespace {

// One started child: its process and the read end of its standard output.
struct Child {
    pid_t process;
    int output;  // -1 once it has ended
    std::string written;
    bool reaped = false;
    int status = 0;

    // Keeps what the child has written so far (see ReadFromPipe).
    void Read(bool more) { written += ReadFromPipe(output, more); }
};

}  // namespace

// The running children, and the signals that stop the sweep as data.
struct SystemChildren::Running {
    std::list<Child> children;
    int signals = -1;
    int stoppedBy = 0;  // the first stop signal, passed on to the children
};

SystemChildren::SystemChildren() : running_(std::make_unique<Running>()) {
    running_->signals = signalfd(-1, &HeldBackSignals(), SFD_CLOEXEC | SFD_NONBLOCK);
}

SystemChildren::~SystemChildren() {
    for (Child& child : running_->children) {
        if (child.output >= 0) close(child.output);
    }
    if (running_->signals >= 0) close(running_->signals);
}

std::size_t SystemChildren::MostAtOnce() {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

bool SystemChildren::Start(const std::string& program, const std::string& argument,
                           SystemError* error) {
    ProcessStart start;
    start.words = {program, argument};
    int output[2];
    const int nowhere = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nowhere < 0 || pipe2(output, O_CLOEXEC) != 0) {
        *error = LastSystemError();
        if (nowhere >= 0) close(nowhere);
        return false;
    }
    start.input = nowhere;
    start.output = output[1];
    start.errors = STDERR_FILENO;
    // A sweep that ends, however it ends (SIGKILL included), stops its children as
    // a stop asked for would.
    start.endedBy = SIGTERM;
    start.keepsSignalsHeld = true;
    const pid_t process = StartProcess(start, error);
    close(nowhere);
    close(output[1]);
    if (process < 0) {
        close(output[0]);
        return false;
    }
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    running_->children.push_back(Child{process, output[0], {}});
    return true;
}

ChildEnd SystemChildren::WaitNext() {
    Running& r = *running_;
    ChildEnd end;
    for (;;) {
        auto ended = r.children.end();
        for (auto child = r.children.begin(); child != r.children.end(); ++child) {
            if (!child->reaped &&
                waitpid(child->process, &child->status, WNOHANG) == child->process)
                child->reaped = true;
            if (child->reaped && ended == r.children.end()) ended = child;
        }
        if (ended != r.children.end()) {
            // What is left in the pipe; a process of the child's own that kept it is not waited
            // for.
            while (ended->output >= 0) ended->Read(false);
            end.output = std::move(ended->written);
            if (WIFEXITED(ended->status)) {
                end.exited = true;
                end.status = static_cast<signed char>(WEXITSTATUS(ended->status));
            }
            r.children.erase(ended);
            break;
        }
        if (r.children.empty()) break;

        std::vector<pollfd> watched{{r.signals, POLLIN, 0}};
        for (const Child& child : r.children) {
            if (child.output >= 0) watched.push_back({child.output, POLLIN, 0});
        }
        // Without a signalfd the children's ends are looked for every 50 ms.
        if (poll(watched.data(), watched.size(), r.signals >= 0 ? -1 : 50) < 0 && errno != EINTR)
            usleep(50000);
        for (Child& child : r.children) {
            if (child.output >= 0) child.Read(true);
        }
        signalfd_siginfo signal;
        while (r.signals >= 0 && read(r.signals, &signal, sizeof signal) == sizeof signal) {
            if (signal.ssi_signo == SIGCHLD || r.stoppedBy != 0) continue;
            r.stoppedBy = static_cast<int>(signal.ssi_signo);
            for (const Child& child : r.children) {
                if (!child.reaped) kill(child.process, r.stoppedBy);
            }
        }
    }
    end.stopAsked = r.stoppedBy != 0;
    // Held back again, so that the program ends by it once the sweep is done.
    if (r.stoppedBy != 0) raise(r.stoppedBy);
    return end;
}

}  // namespace conv
