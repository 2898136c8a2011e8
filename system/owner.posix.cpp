#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "rules/user_database.h"
#include "system/owner.h"

namespace conv {

namespace {

// The whole of a small system file; empty when it cannot be read.
std::string ContentsOf(const char* path) {
    std::string text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

}  // namespace

bool SystemOwner::WorkAsOwnerOf(const std::string& path, const std::string& folder,
                                std::string* who, SystemError* error) {
    if (geteuid() != 0) return true;
    struct stat place, entry;
    if (stat(folder.c_str(), &place) != 0) {
        *error = LastSystemError();
        return false;
    }
    // Where nothing has the name (a recording a cut-off run left under a private
    // one), the folder's owner is the one who works on it.
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT) {
            *error = LastSystemError();
            return false;
        }
        entry = place;
    }
    if ((place.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (place.st_mode & S_ISVTX) == 0) {
        *error = {0, kOpenFolder};
        return false;
    }
    if (entry.st_uid == 0) {
        *who = "root";
        return true;
    }
    // A user the list has no entry for keeps the file's group and no others.
    const UserEntry user = FindUser(ContentsOf("/etc/passwd"), entry.st_uid);
    const gid_t group = user.found ? user.group : entry.st_gid;
    std::vector<gid_t> groups;
    if (user.found) {
        for (const std::uint32_t gid : GroupsOf(ContentsOf("/etc/group"), user.name, group))
            groups.push_back(gid);
    }
    if (setgroups(groups.size(), groups.data()) != 0 || setresgid(group, group, group) != 0 ||
        setresuid(entry.st_uid, entry.st_uid, entry.st_uid) != 0) {
        *error = LastSystemError();
        return false;
    }
    *who = (user.found ? user.name : std::string("the user")) + " (uid " +
           std::to_string(entry.st_uid) + ", gid " + std::to_string(group) + "), its owner";
    return true;
}

}  // namespace conv
