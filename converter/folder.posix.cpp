#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "converter/folder.h"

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

bool SystemFolder::RegularFiles(const std::string& path, std::vector<std::string>* names,
                                SystemError* error) {
    DIR* const folder = opendir(path.c_str());
    if (folder == nullptr) {
        *error = LastSystemError();
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent* const entry = readdir(folder);
        if (entry == nullptr) break;
        // The entry itself, a link never followed; lstat only where the file
        // system does not tell the type in the listing.
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status;
            // An entry deleted since it was listed fails here and is merely skipped.
            regular = fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(status.st_mode);
        }
        if (regular) names->emplace_back(entry->d_name);
    }
    const bool listed = errno == 0;
    // Taken before closedir, which may change errno.
    if (!listed) *error = LastSystemError();
    closedir(folder);
    return listed;
}

}  // namespace conv
