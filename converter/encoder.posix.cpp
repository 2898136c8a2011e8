#include "converter/system.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace conv {

namespace {

// The started encoder's process, reaped by Finish.
class PosixRunningEncoder : public RunningEncoder {
public:
    explicit PosixRunningEncoder(pid_t process) : process_(process) {}

    EncoderExit Finish() override {
        int status = 0;
        pid_t ended;
        do {
            ended = waitpid(process_, &status, 0);
        } while (ended < 0 && errno == EINTR);
        EncoderExit exit;
        if (ended != process_) return exit;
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
    pid_t process_;
};

}  // namespace

std::unique_ptr<RunningEncoder> SystemEncoder::Start(const EncoderCall& call, int& error) {
    std::vector<std::string> words{call.encoderPath};
    words.insert(words.end(), call.options.begin(), call.options.end());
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

    pid_t process = -1;
    error = posix_spawn(&process, call.encoderPath.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) return nullptr;
    return std::make_unique<PosixRunningEncoder>(process);
}

}  // namespace conv
