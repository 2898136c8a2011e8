#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/file_bytes.h"
#include "system/folder.h"

namespace conv {

bool SystemFolder::IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool SystemFolder::Enter(const std::string& path, std::string* base, SystemError* error) {
    if (chdir(path.c_str()) != 0) {
        *error = LastSystemError();
        return false;
    }
    // The working folder is the folder itself, not a path to it: what is done by
    // names relative to it, by this program and the runs it starts, is done there.
    *base = ".";
    return true;
}

SystemFolder::~SystemFolder() {
    if (claim_ >= 0) close(static_cast<int>(claim_));
}

FolderClaim SystemFolder::Claim(const std::string& base) {
    const int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FolderClaim::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        claim_ = fd;
        return FolderClaim::Taken;
    }
    const bool swept = errno == EWOULDBLOCK;
    close(fd);
    return swept ? FolderClaim::SweptByAnother : FolderClaim::Failed;
}

bool SystemFolder::RegularFiles(const std::string& path, std::vector<std::string>* names,
                                SystemError* error) {
    DIR* const folder = opendir(path.c_str());
    if (folder == nullptr) {
        *error = LastSystemError();
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* const entry = readdir(folder);
        if (entry == nullptr) break;
        // The entry itself, a link never followed; lstat only where the file
        // system does not tell the type in the listing.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            regular = fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(status.st_mode);
        }
        if (regular) names->emplace_back(entry->d_name);
    }
    const bool listed = errno == 0;
    if (!listed) *error = LastSystemError();
    closedir(folder);
    return listed;
}

bool SystemFolder::FirstBytes(const std::string& path, std::size_t length, std::string* bytes,
                              SystemError* error) {
    const std::unique_ptr<ByteReader> file = RegularFileBytes(
        open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), error);
    if (file == nullptr) return false;
    if (file->Read(0, length, *bytes)) return true;
    *error = LastSystemError();
    return false;
}

}  // namespace conv
