#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "rules/encoder_call.h"
#include "system/encoder.h"
#include "system/process.posix.h"
#include "system/program.posix.h"
#include "system/system_error.h"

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
    // Keeps what the encoder has written to its standard error so far (see ReadFromPipe).
    void ReadErrors(EncoderExit& exit, bool more) {
        const std::string read = ReadFromPipe(errors_, more);
        exit.KeepErrors(read.data(), read.size());
    }

    pid_t process_;
    int errors_;  // the read end of the encoder's standard error, or -1
};

}  // namespace

std::unique_ptr<RunningEncoder> SystemEncoder::Start(const EncoderCall& call, SystemError* error) {
    ProcessStart start;
    start.words = {call.encoderPath};
    const std::vector<std::string> arguments = EncoderArguments(call, PosixStyle());
    start.words.insert(start.words.end(), arguments.begin(), arguments.end());
    // The encoder's console output is not conv's to pass on; its standard error
    // comes to conv when the call keeps it.
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    int errors[2] = {-1, -1};
    if (nowhere < 0 || (call.keepErrors && pipe2(errors, O_CLOEXEC) != 0)) {
        *error = LastSystemError();
        if (nowhere >= 0) close(nowhere);
        return nullptr;
    }
    start.input = start.output = nowhere;
    start.errors = errors[1] >= 0 ? errors[1] : nowhere;
    start.endedBy = SIGKILL;
    start.keepsSignalsHeld = false;
    const pid_t process = StartProcess(start, error);
    close(nowhere);
    if (errors[1] >= 0) close(errors[1]);
    if (process < 0) {
        if (errors[0] >= 0) close(errors[0]);
        return nullptr;
    }
    if (errors[0] >= 0) fcntl(errors[0], F_SETFL, O_NONBLOCK);
    return std::make_unique<PosixRunningEncoder>(process, errors[0]);
}

}  // namespace conv
