#include "identity/file_version.posix.h"

#include <cstdlib>

namespace conv {

FileVersion VersionOf(const struct stat& facts) {
    FileVersion version;
    version.exists = true;
    version.regular = S_ISREG(facts.st_mode);
    version.volume = static_cast<std::uint64_t>(facts.st_dev);
    version.index = static_cast<std::uint64_t>(facts.st_ino);
    version.size = static_cast<std::uint64_t>(facts.st_size);
    version.modified =
        static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
    version.changed =
        static_cast<std::int64_t>(facts.st_ctim.tv_sec) * 1000000000 + facts.st_ctim.tv_nsec;
    version.mode = static_cast<std::uint32_t>(facts.st_mode & 07777);
    return version;
}

std::string FinalPath(const std::string& path) {
    struct stat facts;
    if (lstat(path.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return path;
    char* target = realpath(path.c_str(), nullptr);
    if (target == nullptr) return path;
    const std::string resolved(target);
    std::free(target);
    return resolved;
}

}  // namespace conv
