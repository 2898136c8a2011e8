#ifndef CONV_RUN_SETTINGS_LOG_H
#define CONV_RUN_SETTINGS_LOG_H

#include <string>

#include "settings/Settings.h"
#include "system/log.h"

namespace conv {

// The settings a run or a sweep goes by, from the file beside the program, and
// the log they ask for.

// Reads the settings file at `settingsPath` into `settings`: the defaults where
// the program's own path is unknown, and written there where no file is (one that
// is there is the user's). Opens the log at `logPath` when the settings ask for
// one, or when the file is there but does not load, and tells it what became of
// the file. Returns the file and what is wrong with it when it does not load, so
// that nothing is converted until it is mended; empty when it is usable.
std::string ReadSettingsAndOpenLog(bool programKnown, const std::string& settingsPath,
                                   const std::string& logPath, Settings& settings, Log& log);

}  // namespace conv

#endif
