#ifndef CONV_IDENTITY_NAMES_POSIX_H
#define CONV_IDENTITY_NAMES_POSIX_H

#include <string>

namespace conv {

// How a file was given a name where no entry had it.
enum class Renaming {
    Refused,    // not moved, with errno set (EEXIST: an entry has that name)
    Guarded,    // the rename itself refused any entry there
    Unguarded,  // the file system refuses both guarded ways (FAT and exFAT through
                // FUSE): the name was found free just before a plain rename
};

// Gives the file at `from` the name `to`, only where no entry has that name: the
// refusal is made by the rename itself (RENAME_NOREPLACE). A file system without
// that rename (NFS, some FUSE ones) refuses its flag; there a second name made by
// link refuses an existing entry just as well, and the first name goes after it
// (left over only where its unlink fails). Where links are refused too, the name
// is looked up and, found free, taken by a plain rename: only an entry made in the
// moment between could then be replaced.
Renaming RenameWhereNothingIs(const std::string& from, const std::string& to);

// The longest name an entry of the folder `folder` may have, in bytes.
long NameLimitOf(const std::string& folder);

// Makes a change of the names in `path`'s folder (a file created, renamed or
// removed) durable, so that a power cut cannot undo it. True also where the file
// system has nothing to flush (it says so with EINVAL).
bool FlushFolderOf(const std::string& path);

}  // namespace conv

#endif
