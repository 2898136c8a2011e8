#include "settings/file.h"

#include "identity/file_version.posix.h"
#include "settings/file_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conv {

namespace {

// Opens a file of this process's own beside `path`; -1 when none can be made.
int CreateTemporary(const std::string& path, std::string& temporaryPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            path + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string FinalPath(const std::string& path) {
    struct stat facts;
    if (lstat(path.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return path;
    char* target = realpath(path.c_str(), nullptr);
    if (target == nullptr) return path;
    const std::string resolved(target);
    std::free(target);
    return resolved;
}

ReadOutcome ReadFileContent(const std::string& path, std::string& text, FileVersion& version) {
    text.clear();
    version = FileVersion();
    // Without blocking, so that a FIFO put in the file's place cannot hold the run
    // up; for a regular file the flag changes nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadOutcome::Absent : ReadOutcome::Failed;
    // A rename never disturbs an open file: this reader keeps the document it opened.
    struct stat facts;
    bool whole = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
    if (whole) {
        version = VersionOf(facts);
        text.reserve(static_cast<std::size_t>(facts.st_size));
    }
    char buffer[65536];
    while (whole) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            whole = errno == EINTR;
            continue;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return whole ? ReadOutcome::Read : ReadOutcome::Failed;
}

bool WriteTemporary(const std::string& path, const std::string& text, std::string& temporaryPath,
                    FileVersion& version) {
    const int fd = CreateTemporary(path, temporaryPath);
    if (fd < 0) return false;
    // fsync before the rename, so that a crash leaves the old file or the whole new one.
    struct stat facts;
    const bool written = WriteAll(fd, text) && fsync(fd) == 0 && fstat(fd, &facts) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed) {
        version = VersionOf(facts);
        return true;
    }
    unlink(temporaryPath.c_str());
    return false;
}

void RemoveTemporary(const std::string& temporaryPath) { unlink(temporaryPath.c_str()); }

bool PlaceOver(const std::string& temporaryPath, const std::string& path) {
    return rename(temporaryPath.c_str(), path.c_str()) == 0;
}

bool PlaceIfUnchanged(const std::string& temporaryPath, const std::string& path,
                      const FileVersion& expected) {
    if (!expected.exists) {
        // The rename itself refuses a file that has appeared since nothing was found.
        return renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, path.c_str(),
                         RENAME_NOREPLACE) == 0;
    }
    // The name itself is checked (lstat), as the rename replaces the name: a
    // link put there since is not the file that was read.
    struct stat facts;
    return lstat(path.c_str(), &facts) == 0 && SameVersion(VersionOf(facts), expected) &&
           rename(temporaryPath.c_str(), path.c_str()) == 0;
}

}  // namespace conv
