#include "identity/names.posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace conv {

namespace {

// The links the file system refuses as a feature it lacks, not for this one file.
bool LinksRefused(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// FNV-1a over the whole name, in 16 hexadecimal digits.
std::string HashOf(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : name) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int at = 15; at >= 0; --at, hash >>= 4)
        text[static_cast<std::size_t>(at)] = kDigits[hash & 15];
    return text;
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

std::string PrivateNameFor(const std::string& name, long nameLimit, int attempt) {
    static const std::string kMark = ".conv-removing";
    const std::string tail = kMark + (attempt == 0 ? std::string() : std::to_string(attempt));
    // Room for the longest tail, so that every attempt of a name takes the same form.
    const std::size_t limit = nameLimit > 0 ? static_cast<std::size_t>(nameLimit) : 0;
    if (name.size() + kMark.size() + 1 <= limit) return name + tail;
    const std::string hash = "~" + HashOf(name);
    std::size_t kept =
        limit > hash.size() + kMark.size() + 1 ? limit - hash.size() - kMark.size() - 1 : 0;
    if (kept > name.size()) kept = name.size();
    // Never half a UTF-8 character.
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    return name.substr(0, kept) + hash + tail;
}

bool FlushFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return flushed;
}

}  // namespace conv
