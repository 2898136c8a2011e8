#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "converter/paths.h"
#include "converter/system.h"

namespace conv {

namespace {

// The local time with its offset from UTC, to the second.
std::string LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

}  // namespace

bool SystemLog::OpenAt(const std::string& path, bool create) {
    const int fd = open(
        path.c_str(), O_WRONLY | O_APPEND | (create ? O_CREAT : 0) | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return false;
    }
    path_ = FinalPath(path);
    file_ = fd;
    return true;
}

void SystemLog::Append(const std::string& what) {
    if (file_ == kNoFile) return;
    const int fd = static_cast<int>(file_);
    const std::string line = LogLine(LocalTime(), static_cast<unsigned long>(getpid()), what);
    struct stat status;
    if (fstat(fd, &status) == 0 && LogIsFull(status.st_size, line.size(), maxBytes_)) {
        // Only the log this run opened is kept aside: another run may have done so already.
        struct stat named;
        if (stat(path_.c_str(), &named) == 0 && named.st_ino == status.st_ino &&
            named.st_dev == status.st_dev) {
            std::rename(path_.c_str(), (path_ + ".1").c_str());
        }
        CloseNativeFile(file_);
        file_ = kNoFile;
        if (!OpenAt(path_, true)) return;
    }
    const int to = static_cast<int>(file_);
    ssize_t written;
    do {
        written = write(to, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (flush_) fsync(to);
}

void SystemLog::MakeFoldersFor(const std::string& path) {
    const std::string folder = DirectoryOf(path, PosixStyle());
    for (std::size_t at = folder.find('/', 1); at != std::string::npos;
         at = folder.find('/', at + 1))
        mkdir(folder.substr(0, at).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
}

std::string SystemLog::UserPath() const {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/conv/conv.log";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/conv/conv.log";
}

}  // namespace conv
