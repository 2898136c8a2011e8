#ifndef CONV_SETTINGS_SETTINGS_H
#define CONV_SETTINGS_SETTINGS_H

#include <cstdint>
#include <string>

namespace conv {

// What Load reports. Anything but Loaded leaves the defaults in place, and the
// caller then writes the default file.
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

    // Fills the record from the file; never raises. An existing file that cannot
    // be parsed is first kept as `path` + ".bak".
    int Load(const std::string& path);

    // Replaces the file with the current values in one step: a reader sees the
    // old document or the new one, never a part. 0 on success, 1 on failure.
    int Save(const std::string& path) const;
};

}  // namespace conv

#endif
