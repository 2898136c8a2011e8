#include "identity/names.posix.h"

#include "rules/paths.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace conv {

namespace {

// The links the file system refuses as a feature it lacks, not for this one file.
bool LinksRefused(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

Renaming RenameWhereNothingIs(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Renaming::Guarded;
    if (errno != EINVAL && errno != ENOSYS) return Renaming::Refused;
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return Renaming::Guarded;
    }
    if (!LinksRefused(errno)) return Renaming::Refused;
    struct stat there;
    if (lstat(to.c_str(), &there) == 0) {
        errno = EEXIST;
        return Renaming::Refused;
    }
    if (errno != ENOENT || rename(from.c_str(), to.c_str()) != 0) return Renaming::Refused;
    return Renaming::Unguarded;
}

long NameLimitOf(const std::string& folder) {
    // POSIX's least, where the file system does not say.
    constexpr long kLeast = 14;
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : kLeast;
}

bool FlushFolderOf(const std::string& path) {
    const int fd = open(FolderOf(path, PosixStyle()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return flushed;
}

}  // namespace conv
