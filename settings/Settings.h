#ifndef CONV_SETTINGS_SETTINGS_H
#define CONV_SETTINGS_SETTINGS_H

#include <cstdint>
#include <string>

#include "identity/file_version.h"

namespace conv {

// What Load reports. Anything but Loaded leaves the defaults in place.
// Unparsable: no file, an empty one, or one read whole that holds no JSON document
// (kept first as `path` + ".bak", byte for byte); the caller then writes the
// default file. ReadFailed: a file that cannot be opened or read, that is larger
// than 1 MiB, that is marked read-only yet holds no settings, whose parse raised,
// or whose copy could not be kept; it is left as it is.
enum LoadResult { Loaded = 0, ReadFailed = 1, Unparsable = 2 };

// The program's adjustable values, kept in a JSON file beside the executable.
// Only Conversion.Params is used by the run; the logging values are carried along.
struct Settings {
    bool LogToFile;
    bool Flush;
    std::int32_t MaxFileSize;
    std::uint32_t MaxUiLogLines;

    // The encoder's options: text placed as it stands between the encoder and
    // the input file on the encoder's command line.
    struct _Conversion {
        std::string Params;
    } Conversion;

    void SetDefaults();

    // Fills the record from the file; never raises. The document may be UTF-8,
    // with a byte-order mark or without, or UTF-16 with its mark (see
    // DocumentText). A settings path that is a symbolic link is read at its
    // target, and the ".bak" copy is kept beside it.
    int Load(const std::string& path);

    // Replaces the file with the current values in one step: a reader sees the
    // old document or the new one, never a part. Only the file this record last
    // read or wrote is replaced, and only while unchanged since, by a file with its
    // permissions (and, run by root, its owner); where it found none, the file is
    // only created, never put over one that has appeared. A symbolic link is
    // replaced at its target, so the link stays.
    // 0 on success, 1 on failure (the file then is as it was).
    int Save(const std::string& path) const;

    // The settings file as this record last read or wrote it; nothing when it
    // found none or could not read it. Kept up to date by Save, hence mutable.
    mutable FileVersion OnDisk{};
};

}  // namespace conv

#endif
