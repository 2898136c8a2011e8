#ifndef CONV_SETTINGS_SETTINGS_H
#define CONV_SETTINGS_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace conv {

// What Load reports. Anything but Loaded leaves the defaults in place.
// Absent: nothing is at the path; the caller may create the default file there.
// Unparsable: a file that holds no settings as written: empty, not valid JSON,
// text in no encoding conv reads, or a member conv knows given a type it does not
// take. ReadFailed: something is there that cannot be read: a folder, a link to
// nothing, a file over 1 MiB, one that cannot be opened or read, or whose parse
// raised. Only Absent is a file conv may write; the others are the user's to mend.
enum LoadResult { Loaded = 0, ReadFailed = 1, Unparsable = 2, Absent = 3 };

// What Load tells besides its result: why the file did not load, and the members
// it holds that conv does not know and passed over, one sentence each.
struct LoadReport {
    std::string problem;
    std::vector<std::string> ignored;
};

// The program's adjustable values, kept in a JSON file beside the executable. The
// run hands Conversion.Params to the encoder and keeps its log as Logging says;
// MaxUiLogLines is carried along.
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

    // Fills the record from the file at `path` (links followed), all of it or
    // nothing; never raises, never writes. The document may be UTF-8, with a
    // byte-order mark or without, UTF-16 with its mark (see DocumentText), or where
    // the platform reads such files, 8-bit text in its own code page.
    int Load(const std::string& path, LoadReport* report = nullptr);

    // Creates the file at `path` with the current values, only where nothing is
    // there: a file that is there, or that appears meanwhile, is never replaced.
    // A reader sees no file or the whole document, never a part.
    // 0 when created, 1 otherwise (`path` then is as it was).
    int Save(const std::string& path) const;
};

}  // namespace conv

#endif
