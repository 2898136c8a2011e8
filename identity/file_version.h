#ifndef CONV_IDENTITY_FILE_VERSION_H
#define CONV_IDENTITY_FILE_VERSION_H

#include <cstdint>
#include <string>

namespace conv {

// Which file stood at a path when it was looked at, and as it was then, so that a
// later look can tell whether it is still that file, unchanged: the recording, its
// Opus file and the log are told apart by it.
struct FileVersion {
    bool exists = false;       // false: no file was there
    bool regular = false;      // a plain file: no directory, link or device
    std::uint64_t volume = 0;  // device on POSIX, volume serial number on Windows
    std::uint64_t index = 0;   // inode on POSIX, file index on Windows
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the platform's own clock: ns on POSIX, FILETIME on Windows
    std::int64_t changed = 0;   // the change time: ctime on POSIX, ChangeTime on Windows
    std::int64_t created = 0;   // Windows only
    std::uint32_t mode = 0;     // POSIX only: the permission bits
};

// The path of the file that `path` names: where `path` is a symbolic link, its
// target followed to the end; otherwise, or when that target cannot be found, `path`.
std::string FinalPath(const std::string& path);

// One file, whatever its name now.
inline bool SameFile(const FileVersion& a, const FileVersion& b) {
    return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

// The same file, neither grown, shrunk nor written since; or nothing, both times.
inline bool SameVersion(const FileVersion& a, const FileVersion& b) {
    if (!a.exists || !b.exists) return a.exists == b.exists;
    return SameFile(a, b) && a.size == b.size && a.modified == b.modified;
}

// The same version, and nothing else of it changed since either (its permissions,
// its links, a write whose date was put back): its change time is the same.
inline bool Untouched(const FileVersion& before, const FileVersion& now) {
    return SameVersion(before, now) && before.changed == now.changed;
}

// Which file this is, in words that stay the same for as long as it is unchanged,
// the mark of an output made for it. The output lies beside it, on its volume, so
// the volume's number, which a remount may give anew, is left out.
inline std::string IdentityText(const FileVersion& version) {
    return std::to_string(version.index) + ":" + std::to_string(version.size) + ":" +
           std::to_string(version.modified) + ":" + std::to_string(version.created);
}

// The mark of an output conv could not remove: the next run for its name removes
// it, whatever the recording is by then.
constexpr char kUnwantedMark[] = "unwanted";

}  // namespace conv

#endif
