#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "converter/owner.h"

namespace conv {

namespace {

// The user's name from the user database; empty for a user it has no entry for.
std::string NameOf(uid_t user, gid_t* group) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::string();
    *group = entry.pw_gid;
    return entry.pw_name;
}

}  // namespace

bool SystemOwner::WorkAsOwnerOf(const std::string& path, const std::string& folder,
                                std::string* who, SystemError* error) {
    if (geteuid() != 0) return true;
    struct stat place, entry;
    if (stat(folder.c_str(), &place) != 0 || lstat(path.c_str(), &entry) != 0) {
        *error = LastSystemError();
        return false;
    }
    if ((place.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (place.st_mode & S_ISVTX) == 0) {
        *error = {EPERM, "the folder " + folder +
                             " may be changed by users other than its owner (it is writable by "
                             "its group or by all, and not sticky), so conv as root works in "
                             "none of it"};
        return false;
    }
    if (entry.st_uid == 0) {
        *who = "root";
        return true;
    }
    // A user the database has no entry for keeps the file's group and no others.
    gid_t group = entry.st_gid;
    const std::string name = NameOf(entry.st_uid, &group);
    const bool grouped =
        name.empty() ? setgroups(0, nullptr) == 0 : initgroups(name.c_str(), group) == 0;
    if (!grouped || setresgid(group, group, group) != 0 ||
        setresuid(entry.st_uid, entry.st_uid, entry.st_uid) != 0) {
        *error = LastSystemError();
        return false;
    }
    *who = (name.empty() ? std::string("the user") : name) + " (uid " +
           std::to_string(entry.st_uid) + ", gid " + std::to_string(group) + "), its owner";
    return true;
}

}  // namespace conv
