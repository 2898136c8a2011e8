#ifndef CONV_TESTS_RUN_PROGRAM_H
#define CONV_TESTS_RUN_PROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace conv {

// What a program run left: its standard output and exit status.
struct Finished {
    std::string output;  // everything written to standard output
    int status;          // the exit status, or -1 when the process did not exit
};

// How a program is started beside the test.
struct Start {
    std::string directory;    // the working directory, when not ours
    bool readerGone = false;  // standard output is a pipe nobody reads
    int errors = -1;          // standard error, when not ours
    int output = -1;          // standard output, when not the pipe read into `output`
};

inline Finished RunProgram(const std::vector<std::string>& words, const Start& how = {}) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {"", -1};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, how.output >= 0 ? how.output : pipeEnds[1],
                                     STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&files, pipeEnds[1]);
    if (how.errors >= 0) posix_spawn_file_actions_adddup2(&files, how.errors, STDERR_FILENO);
    if (!how.directory.empty()) posix_spawn_file_actions_addchdir_np(&files, how.directory.c_str());
    if (how.readerGone) close(pipeEnds[0]);

    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    pid_t child;
    const int error = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(pipeEnds[1]);
    Finished finished{"", -1};
    if (!how.readerGone) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            finished.output.append(buffer, n);
        close(pipeEnds[0]);
    }
    if (error != 0) return finished;
    int status;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
    return finished;
}

// A pipe already full that nobody reads, its write end blocking again, in `ends`: a
// standard output that takes nothing more. False when no pipe can be had.
inline bool FullPipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(ends[1], block.data(), block.size()) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
    return true;
}

// True once `process` waits, within a few seconds, in a poll with no time limit
// (as conv's write to a full pipe does), read from what the system shows of it.
inline bool WaitsInPoll(pid_t process) {
    for (int waited = 0; waited < 5000; waited += 10) {
        std::ifstream shown("/proc/" + std::to_string(process) + "/syscall");
        long call = -1;
        std::string watched, count, timeLimit;
        shown >> call >> watched >> count >> timeLimit;
        // poll's limit is an int, -1 for none; ppoll's a pointer, null for none.
        const unsigned long long limit =
            timeLimit.empty() ? 1 : std::stoull(timeLimit, nullptr, 16);
        if ((call == SYS_poll && static_cast<int>(limit) == -1) ||
            (call == SYS_ppoll && limit == 0))
            return true;
        usleep(10000);
    }
    return false;
}

}  // namespace conv

#endif
