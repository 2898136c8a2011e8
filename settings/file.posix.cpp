#include "settings/file.h"

#include "identity/file_version.posix.h"
#include "settings/file_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

// Gives the new, still empty file `fd` the owner, group and permission bits of the
// file `like` names, each only where it differs: a user's file that conv puts
// back stays theirs, as private as it was. Only root may give a file away, so the
// owner is asked of root alone; a change the file system refuses fails the write.
bool TakeOwnerAndMode(int fd, const FileVersion& like) {
    if (!like.exists) return true;
    struct stat facts;
    if (fstat(fd, &facts) != 0) return false;
    if (geteuid() == 0 && (facts.st_uid != like.owner || facts.st_gid != like.group) &&
        fchown(fd, like.owner, like.group) != 0) {
        return false;
    }
    // After the owner, whose change clears the set-user and set-group bits.
    return (facts.st_mode & 07777) == like.mode || fchmod(fd, like.mode) == 0;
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

// Gives the temporary file the name `path` only where nothing has that name: the
// rename itself refuses a file that has appeared since nothing was found. A file
// system without that rename (NFS, some FUSE ones) refuses its flag; there a
// second name made by link refuses an existing file just as well, and the
// temporary name goes after it (left over only where its unlink fails).
bool PlaceWhereNothingIs(const std::string& temporaryPath, const std::string& path) {
    if (renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if ((errno != EINVAL && errno != ENOSYS) || link(temporaryPath.c_str(), path.c_str()) != 0) {
        return false;
    }
    unlink(temporaryPath.c_str());
    return true;
}

}  // namespace

ReadOutcome ReadFileContent(const std::string& path, std::uint64_t limit, std::string& bytes,
                            FileVersion& version) {
    bytes.clear();
    version = FileVersion();
    // Without blocking, so that a FIFO put in the file's place cannot hold the run
    // up; for a regular file the flag changes nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadOutcome::Absent : ReadOutcome::Failed;
    // A rename never disturbs an open file: this reader keeps the document it opened.
    struct stat facts;
    bool whole = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
                 static_cast<std::uint64_t>(facts.st_size) <= limit;
    if (whole) {
        version = VersionOf(facts);
        bytes.reserve(static_cast<std::size_t>(facts.st_size));
    }
    char buffer[65536];
    while (whole) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            whole = errno == EINTR;
            continue;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        whole = bytes.size() <= limit;  // grown since its size was told
    }
    close(fd);
    return whole ? ReadOutcome::Read : ReadOutcome::Failed;
}

// POSIX keeps every file as its bytes: both forms are written alike.
bool WriteTemporary(const std::string& path, const std::string& content, Form,
                    const FileVersion& like, std::string& temporaryPath, FileVersion& version) {
    const int fd = CreateTemporary(path, temporaryPath);
    if (fd < 0) return false;
    // fsync before the rename, so that a crash leaves the old file or the whole new one.
    struct stat facts;
    const bool written = TakeOwnerAndMode(fd, like) && WriteAll(fd, content) && fsync(fd) == 0 &&
                         fstat(fd, &facts) == 0;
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
    if (!expected.exists) return PlaceWhereNothingIs(temporaryPath, path);
    // The name itself is checked (lstat), as the rename replaces the name: a
    // link put there since is not the file that was read.
    struct stat facts;
    return lstat(path.c_str(), &facts) == 0 && SameVersion(VersionOf(facts), expected) &&
           rename(temporaryPath.c_str(), path.c_str()) == 0;
}

}  // namespace conv
