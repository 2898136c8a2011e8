#include "settings/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "identity/names.posix.h"
#include "settings/file_platform.h"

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

bool WriteAll(int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ReadOutcome ReadFileContent(const std::string& path, std::uint64_t limit, std::string& bytes,
                            std::string& why) {
    bytes.clear();
    why.clear();
    // Without blocking, so that a FIFO put in the file's place cannot hold the run
    // up; for a regular file the flag changes nothing.
    int fd = -1;
    // A name that is there once the open found none is a file that has just
    // appeared, to be opened again, or a link to nothing.
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) break;
        const int error = errno;
        struct stat entry;
        if (error == ENOENT && lstat(path.c_str(), &entry) != 0) return ReadOutcome::Absent;
        if (error == ENOENT && S_ISLNK(entry.st_mode)) {
            why = "it is a link to nothing";
        } else if (error != ENOENT || attempt == 3) {
            why = std::string("it cannot be opened: ") + std::strerror(error);
        }
        if (!why.empty()) return ReadOutcome::Failed;
    }
    // A rename never disturbs an open file: this reader keeps the document it opened.
    struct stat facts;
    if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        why = S_ISDIR(facts.st_mode) ? "it is a folder" : "it is no regular file";
    } else if (static_cast<std::uint64_t>(facts.st_size) > limit) {
        why = "it is larger than " + std::to_string(limit) + " bytes";
    } else {
        bytes.reserve(static_cast<std::size_t>(facts.st_size));
    }
    char buffer[65536];
    while (why.empty()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("it cannot be read: ") + std::strerror(errno);
        } else {
            bytes.append(buffer, static_cast<std::size_t>(n));
            // Grown since its size was told.
            if (bytes.size() > limit) why = "it is larger than " + std::to_string(limit) + " bytes";
        }
    }
    close(fd);
    if (why.empty()) return ReadOutcome::Read;
    bytes.clear();
    return ReadOutcome::Failed;
}

// POSIX keeps every file as its bytes: the text is written as it is.
bool WriteTemporary(const std::string& path, const std::string& text, std::string& temporaryPath) {
    const int fd = CreateTemporary(path, temporaryPath);
    if (fd < 0) return false;
    // fsync before the rename, so that a crash leaves no file or the whole new one.
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    if (close(fd) == 0 && written) return true;
    unlink(temporaryPath.c_str());
    return false;
}

void RemoveTemporary(const std::string& temporaryPath) { unlink(temporaryPath.c_str()); }

bool PlaceWhereNothingIs(const std::string& temporaryPath, const std::string& path) {
    if (RenameWhereNothingIs(temporaryPath, path) == Renaming::Refused) return false;
    FlushFolderOf(path);
    return true;
}

}  // namespace conv
