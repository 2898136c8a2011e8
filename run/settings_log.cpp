#include "run/settings_log.h"

#include <cstdint>
#include <vector>

namespace conv {

namespace {

// What became of the settings file: the lines for the log, and why nothing may be
// converted when the file is there but does not load.
struct SettingsNote {
    std::vector<std::string> told;
    std::string refusal;  // the file and what is wrong with it; empty when usable
};

SettingsNote PrepareSettings(bool programKnown, const std::string& settingsPath,
                             Settings& settings) {
    if (!programKnown) {
        settings.SetDefaults();
        return {{"settings: the program's own path is unknown, the defaults used"}, ""};
    }
    LoadReport report;
    const int loaded = settings.Load(settingsPath, &report);
    const std::string file = "settings: " + settingsPath;
    if (loaded == Loaded) {
        SettingsNote note{{"settings: read " + settingsPath}, ""};
        for (const std::string& ignored : report.ignored)
            note.told.push_back(file + ": " + ignored);
        return note;
    }
    if (loaded == Absent) {
        const bool saved = settings.Save(settingsPath) == 0;
        return {{file + (saved ? " is not there; the defaults written there"
                               : " is not there, and cannot be written; the defaults used")},
                ""};
    }
    return {{file + " does not load, so nothing is converted: " + report.problem},
            settingsPath + ": " + report.problem};
}

}  // namespace

std::string ReadSettingsAndOpenLog(bool programKnown, const std::string& settingsPath,
                                   const std::string& logPath, Settings& settings, Log& log) {
    const SettingsNote note = PrepareSettings(programKnown, settingsPath, settings);
    // A file that does not load is told in the log even though it cannot say
    // whether to keep one.
    if (settings.LogToFile || !note.refusal.empty()) {
        SystemError unopened;
        if (!log.Open(logPath, static_cast<std::uint64_t>(settings.MaxFileSize), settings.Flush,
                      true, &unopened))
            log.Append("the log " + logPath + " cannot be written (" + unopened.words +
                       "): this log is kept in its place");
    }
    for (const std::string& line : note.told) log.Append(line);
    return note.refusal;
}

}  // namespace conv
