// Stands in for opusenc in the end-to-end tests. It is told what to do through
// its environment, which it inherits from conv:
//   FAKE_ENCODER_LOG     file to which it appends its arguments (each ended by a
//                        zero byte), then "sigpipe=default|ignored" and the
//                        descriptors above 2 it found open, one record per run
//   FAKE_ENCODER_OUTPUT  what becomes of the output file, its last argument:
//                        "write" (the default) a whole Opus stream of one second,
//                        "junk" bytes that are no Opus stream, "empty", or "skip"
//   FAKE_ENCODER_EXIT    the exit code (default 0), or "kill" to die by SIGKILL
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "tests/tone.h"

namespace {

std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// Descriptors open above standard error, before this program opens any.
std::string InheritedDescriptors() {
    std::string found;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return "?";
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != own) found += std::to_string(fd) + " ";
    }
    closedir(fds);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string inherited = InheritedDescriptors();
    struct sigaction pipeAction;
    sigaction(SIGPIPE, nullptr, &pipeAction);

    const std::string log = Setting("FAKE_ENCODER_LOG", "");
    if (!log.empty()) {
        if (FILE* out = std::fopen(log.c_str(), "ab")) {
            for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
            std::fprintf(out, "sigpipe=%s\nfds=%s\n",
                         pipeAction.sa_handler == SIG_DFL ? "default" : "ignored",
                         inherited.c_str());
            std::fclose(out);
        }
    }
    std::printf("fake encoder talking on standard output\n");
    std::fprintf(stderr, "and on standard error\n");

    const std::string output = Setting("FAKE_ENCODER_OUTPUT", "write");
    if (argc > 1 && output != "skip") {
        if (FILE* out = std::fopen(argv[argc - 1], "wb")) {
            const std::string bytes = output == "write" ? conv::ToneOpus()
                                      : output == "junk"  ? "OggS fake opus data"
                                                          : "";
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    const std::string exitCode = Setting("FAKE_ENCODER_EXIT", "0");
    if (exitCode == "kill") raise(SIGKILL);
    return std::atoi(exitCode.c_str());
}
