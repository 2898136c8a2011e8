#include "settings/file.h"

#include "settings/file_platform.h"

namespace conv {

namespace {

// Writes `text` to a new file beside `path` (`written` tells which), then lets
// `place` put it in `path`'s place by its temporary name. True when placed;
// otherwise nothing is left behind.
template <typename Place>
bool WriteAndPlace(const std::string& path, const std::string& text, FileVersion& written,
                   Place place) {
    std::string temporaryPath;
    if (!WriteTemporary(path, text, temporaryPath, written)) return false;
    if (place(temporaryPath)) return true;
    RemoveTemporary(temporaryPath);
    return false;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, const std::string& text) {
    FileVersion written;
    return WriteAndPlace(path, text, written, [&](const std::string& temporaryPath) {
        return PlaceOver(temporaryPath, path);
    });
}

bool ReplaceFileIfUnchanged(const std::string& path, const std::string& text,
                            FileVersion& expected) {
    FileVersion written;
    const bool placed = WriteAndPlace(path, text, written, [&](const std::string& temporaryPath) {
        return PlaceIfUnchanged(temporaryPath, path, expected);
    });
    if (placed) expected = written;
    return placed;
}

}  // namespace conv
