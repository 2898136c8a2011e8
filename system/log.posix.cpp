#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "identity/file_version.h"
#include "rules/paths.h"
#include "system/log.h"
#include "system/log_platform.h"

namespace conv {

std::string LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

const char kLineEnd[] = "\n";

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

bool SizeOf(NativeFile file, std::uint64_t* size) {
    struct stat status;
    if (fstat(static_cast<int>(file), &status) != 0) return false;
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool Names(const std::string& path, NativeFile file) {
    struct stat named, open;
    return stat(path.c_str(), &named) == 0 && fstat(static_cast<int>(file), &open) == 0 &&
           named.st_ino == open.st_ino && named.st_dev == open.st_dev;
}

void MoveAside(const std::string& path, const std::string& aside) {
    std::rename(path.c_str(), aside.c_str());
}

void AppendLine(NativeFile file, const std::string& line, bool flush) {
    const int fd = static_cast<int>(file);
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (flush) fsync(fd);
}

bool SystemLog::OpenAt(const std::string& path, bool create, SystemError* error) {
    const int fd = open(
        path.c_str(), O_WRONLY | O_APPEND | (create ? O_CREAT : 0) | O_CLOEXEC | O_NONBLOCK, 0644);
    std::uint64_t size = 0;
    if (!KeepIfRegular(fd, &size, error)) return false;
    path_ = FinalPath(path);
    file_ = fd;
    return true;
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
