// The fake encoder's POSIX part: its words as argv brings them, and what it
// inherited from conv, the SIGPIPE disposition and any descriptor above standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fake_encoder.h"

namespace {

using conv::fake::Base;
using conv::fake::Name;

// Descriptors open above standard error, before this program opens any.
std::string InheritedDescriptors() {
    std::string found;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return "?";
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != own)
            found += (found.empty() ? "" : " ") + std::to_string(fd);
    }
    closedir(fds);
    return found;
}

class Posix final : public conv::fake::Platform {
public:
    Posix(int argc, char** argv) {
        struct sigaction pipeAction;
        sigaction(SIGPIPE, nullptr, &pipeAction);
        started = std::string("sigpipe=") +
                  (pipeAction.sa_handler == SIG_DFL ? "default" : "ignored") +
                  " fds=" + InheritedDescriptors();
        char own[4096];
        const ssize_t length = readlink("/proc/self/exe", own, sizeof own);
        if (length <= 0) std::abort();  // no folder to find the control file in
        folder_.assign(own, static_cast<std::size_t>(length));
        folder_.erase(folder_.rfind('/') + 1);
        for (int i = 0; i < argc; ++i) told += argv[i] + std::string(1, '\0');
        named = argc >= 3;
        if (named) input_ = argv[argc - 2], output_ = argv[argc - 1];
    }

    std::FILE* Open(Name name, const char* mode) const override {
        return std::fopen(Path(name).c_str(), mode);
    }
    bool Move(Name from, Name to) const override {
        return std::rename(Path(from).c_str(), Path(to).c_str()) == 0;
    }
    bool RewriteKeepingDates(Name name) const override {
        const int fd = open(Path(name).c_str(), O_RDWR);
        if (fd < 0) return false;
        struct stat status;
        bool done = fstat(fd, &status) == 0 && status.st_size > 200;
        if (done) {
            const std::string other(64, '\x55');
            const timespec dates[2] = {status.st_atim, status.st_mtim};
            done = pwrite(fd, other.data(), other.size(), status.st_size / 2) ==
                       static_cast<ssize_t>(other.size()) &&
                   futimens(fd, dates) == 0;
        }
        close(fd);
        return done;
    }

private:
    std::string Path(Name name) const {
        return (name.base == Base::Folder  ? folder_
                : name.base == Base::Input ? input_
                                           : output_) +
               name.rest;
    }

    std::string folder_, input_, output_;
};

}  // namespace

int main(int argc, char** argv) {
    // A real encoder talks too; none of it may reach conv's caller. (Under Wine the
    // encoder writes into conv.exe's own standard output, which the Windows tests
    // compare byte for byte, so the Windows part keeps quiet.)
    std::printf("fake encoder talking on standard output\n");
    std::fprintf(stderr, "and on standard error\n");
    const std::string exit = conv::fake::Act(Posix(argc, argv));
    if (exit == "kill") raise(SIGKILL);
    return std::atoi(exit.c_str());
}
