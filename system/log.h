#ifndef CONV_SYSTEM_LOG_H
#define CONV_SYSTEM_LOG_H

#include <cstdint>
#include <string>

#include "system/file_bytes.h"
#include "system/system_error.h"

namespace conv {

// Where a run tells what it did and why, a line at a time, when the settings ask
// for it: conv.log beside the settings file, or the user's own place where that
// folder cannot be written. One per platform, a fake in the tests.
class Log {
public:
    virtual ~Log() = default;

    // From now on lines are appended to `path`, or to UserPath() where that cannot
    // be opened for writing; unless `create`, only to a log already there. A log
    // that a line would take past `maxBytes` is first kept as its name with ".1"
    // (replacing an older one) and begun anew; with `flush`, each line reaches the
    // disk before Append returns. False, with the reason `path` cannot be opened in
    // `error`, when the lines go to UserPath() or nowhere.
    virtual bool Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create,
                      SystemError* error) = 0;

    // Appends `what` as one line, after the local time with its offset and the
    // process id, in one write, so that the lines of runs at once never mix.
    // Nothing happens when no log is open or it cannot be written.
    virtual void Append(const std::string& what) = 0;

    // The user's own place for the log: $XDG_STATE_HOME/conv/conv.log (by default
    // ~/.local/state/conv/conv.log) on POSIX; on Windows conv\conv.log in the
    // user's local application data (the system's known folder, as a rule
    // C:\Users\NAME\AppData\Local). Empty where the system names no such folder:
    // then no log is kept but the one beside the settings.
    virtual std::string UserPath() const = 0;
};

// The log as this platform keeps it: a file opened for appending, each line one
// write at its end. Its rules are in log_file.cpp, over what log.posix.cpp or
// log.windows.cpp give (log_platform.h).
class SystemLog : public Log {
public:
    SystemLog() = default;
    ~SystemLog() override;
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    bool Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create,
              SystemError* error) override;
    void Append(const std::string& what) override;
    std::string UserPath() const override;

private:
    // Opens `path` for appending (creating it when `create`); false, with the reason
    // in `error`, when it cannot.
    bool OpenAt(const std::string& path, bool create, SystemError* error);
    // Makes the folder of the user's own log, for the user alone.
    static void MakeFoldersFor(const std::string& path);

    static constexpr NativeFile kNoFile = -1;  // a descriptor of -1, INVALID_HANDLE_VALUE
    NativeFile file_ = kNoFile;
    // The log itself, a link followed (FinalPath), so that it is kept aside as itself.
    std::string path_;
    std::uint64_t maxBytes_ = 0;
    bool flush_ = false;
};

}  // namespace conv

#endif
