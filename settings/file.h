#ifndef CONV_SETTINGS_FILE_H
#define CONV_SETTINGS_FILE_H

#include <string>

namespace conv {

// The whole file as text (text mode), or empty text when it cannot be opened.
// A file being replaced by ReplaceFileContent at that moment reads as the old
// document or the new one.
std::string ReadFileContent(const std::string& path);

// Writes `text` in text mode to a new file of its own in the directory of `path`,
// then renames it over `path`, so that readers never see half a file. True when
// the whole text was written, closed and put in place; on failure nothing is left behind.
bool ReplaceFileContent(const std::string& path, const std::string& text);

}  // namespace conv

#endif
