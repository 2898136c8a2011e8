/*
 * Creates a file by writing a temporary one, then placing it at the path, removing it if placing
 * fails.
 */
#include "settings/file.h"

#include "settings/file_platform.h"

namespace conv {

bool CreateTextFile(const std::string& path, const std::string& text) {
    std::string temporaryPath;
    if (!WriteTemporary(path, text, temporaryPath)) return false;
    if (PlaceWhereNothingIs(temporaryPath, path)) return true;
    RemoveTemporary(temporaryPath);
    return false;
}

}  // namespace conv
