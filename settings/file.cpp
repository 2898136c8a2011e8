#include "settings/file.h"

#include "settings/file_platform.h"

namespace conv {

namespace {

// Writes `content` in `form` to a new file beside `path`, made like `like`
// (`written` tells which file), then lets `place` put it in `path`'s place by its
// temporary name. True when placed; otherwise nothing is left behind.
template <typename Place>
bool WriteAndPlace(const std::string& path, const std::string& content, Form form,
                   const FileVersion& like, FileVersion& written, Place place) {
    std::string temporaryPath;
    if (!WriteTemporary(path, content, form, like, temporaryPath, written)) return false;
    if (place(temporaryPath)) return true;
    RemoveTemporary(temporaryPath);
    return false;
}

}  // namespace

bool ReplaceFileBytes(const std::string& path, const std::string& bytes, const FileVersion& like) {
    FileVersion written;
    return WriteAndPlace(
        path, bytes, Form::Bytes, like, written,
        [&](const std::string& temporaryPath) { return PlaceOver(temporaryPath, path); });
}

bool ReplaceTextIfUnchanged(const std::string& path, const std::string& text,
                            FileVersion& expected) {
    FileVersion written;
    const bool placed = WriteAndPlace(path, text, Form::Text, expected, written,
                                      [&](const std::string& temporaryPath) {
                                          return PlaceIfUnchanged(temporaryPath, path, expected);
                                      });
    if (placed) expected = written;
    return placed;
}

}  // namespace conv
