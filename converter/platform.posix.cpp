#include "converter/platform.posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace conv {

PosixPlatform::PosixPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
    }
}

PathStyle PosixPlatform::Style() const { return PosixStyle(); }

std::string PosixPlatform::ExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string PosixPlatform::FirstArgument() {
    // An empty argument is skipped, as an empty quoted one is on Windows.
    for (int i = 1; i < argc_; ++i) {
        if (argv_[i][0] != '\0') return argv_[i];
    }
    return std::string();
}

void PosixPlatform::Write(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

int PosixPlatform::StartEncoder(const EncoderCall& call) {
    std::vector<std::string> words{call.encoderPath};
    for (std::string& option : SplitCommandLine(call.params, Style())) {
        words.push_back(std::move(option));
    }
    words.push_back(call.inputPath);
    words.push_back(call.outputPath);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    // The encoder's console output is not ours to pass on, and it gets no descriptor but these.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);

    // Our SIGPIPE setting is ours alone.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const int error =
        posix_spawn(&encoder_, call.encoderPath.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) encoder_ = -1;
    return error;
}

void PosixPlatform::WaitForEncoder() {
    pid_t ended;
    do {
        ended = waitpid(encoder_, &waitStatus_, 0);
    } while (ended < 0 && errno == EINTR);
    waited_ = ended == encoder_;
}

bool PosixPlatform::EncoderExitCode(std::uint32_t& code) {
    if (!waited_) return false;
    if (WIFEXITED(waitStatus_)) {
        code = static_cast<std::uint32_t>(WEXITSTATUS(waitStatus_));
    } else if (WIFSIGNALED(waitStatus_)) {
        code = 128 + static_cast<std::uint32_t>(WTERMSIG(waitStatus_));
    } else {
        return false;
    }
    return true;
}

void PosixPlatform::CloseEncoder() {
    // Nothing stays open: waiting has already released the ended process.
    encoder_ = -1;
}

bool PosixPlatform::FileHasContent(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

bool PosixPlatform::RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace conv
