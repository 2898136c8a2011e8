#ifndef CONV_TESTS_BENCH_QUIET_RUN_H
#define CONV_TESTS_BENCH_QUIET_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace conv {

// How a program run by RunQuietly ended, and how long it took.
struct Ended {
    bool started;                // false: it could not be started at all
    double milliseconds;         // from the start of the process to its reaping
    int status;                  // exit status, or -1 when it did not exit
    double cpuMilliseconds = 0;  // its processor time, user and system, its threads' included
};

// Runs a program with all three standard streams on /dev/null, as a batch would.
inline Ended RunQuietly(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    const int error = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) return {false, 0, -1};
    int status = 0;
    rusage usage{};
    const bool reaped = wait4(child, &status, 0, &usage) == child;
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto milliseconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000.0 +
               static_cast<double>(time.tv_usec) / 1000.0;
    };
    return {true, elapsed, reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
}

}  // namespace conv

#endif
