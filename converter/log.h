#ifndef CONV_CONVERTER_LOG_H
#define CONV_CONVERTER_LOG_H

#include <cstdint>
#include <string>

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
    // disk before Append returns.
    virtual void Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create) = 0;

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

// The log's line for `what`: the time, the process id, and `what` with each line
// break in it made a blank, ended by `lineEnd` (the platform's: "\n", or "\r\n").
std::string LogLine(const std::string& localTime, unsigned long processId, const std::string& what,
                    const std::string& lineEnd);

// True when a line of `lineBytes` would take a log of `logBytes` past `maxBytes`;
// an empty log always takes its first line.
bool LogIsFull(std::uint64_t logBytes, std::uint64_t lineBytes, std::uint64_t maxBytes);

}  // namespace conv

#endif
