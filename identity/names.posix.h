#ifndef CONV_IDENTITY_NAMES_POSIX_H
#define CONV_IDENTITY_NAMES_POSIX_H

#include <string>

namespace conv {

// Gives the file at `from` the name `to`, only where no entry has that name: the
// refusal is made by the rename itself (RENAME_NOREPLACE). A file system without
// that rename (NFS, some FUSE ones) refuses its flag; there a second name made by
// link refuses an existing entry just as well, and the first name goes after it
// (left over only where its unlink fails). False, with errno set, when not moved.
bool RenameWhereNothingIs(const std::string& from, const std::string& to);

// The folder `path` lies in: "." for a bare name.
std::string FolderOf(const std::string& path);

// Makes a change of the names in `path`'s folder (a file created, renamed or
// removed) durable, so that a power cut cannot undo it. True also where the file
// system has nothing to flush (it says so with EINVAL).
bool FlushFolderOf(const std::string& path);

}  // namespace conv

#endif
