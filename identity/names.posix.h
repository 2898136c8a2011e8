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

// How many private names a recording has to choose from (see PrivateNameFor).
constexpr int kPrivateNames = 10;

// The `attempt`th (0 to kPrivateNames - 1) of the names of conv's own that the
// recording `name` takes in its folder while it is removed, never longer than
// `nameLimit`: the name itself with ".conv-removing" (and the attempt's digit
// after the first), so that a later run for the recording finds it; where that is
// too long, the name cut short with a hash of the whole of it in the rest. Two
// recordings of one folder never share one, nor does one match a recording's
// extension.
std::string PrivateNameFor(const std::string& name, long nameLimit, int attempt);

// Makes a change of the names in `path`'s folder (a file created, renamed or
// removed) durable, so that a power cut cannot undo it. True also where the file
// system has nothing to flush (it says so with EINVAL).
bool FlushFolderOf(const std::string& path);

}  // namespace conv

#endif
