#ifndef CONV_RULES_LOG_LINE_H
#define CONV_RULES_LOG_LINE_H

#include <cstdint>
#include <string>

namespace conv {

// The log's line for `what`: the time, the process id, and `what` with each line
// break in it made a blank, ended by `lineEnd` (the platform's: "\n", or "\r\n").
std::string LogLine(const std::string& localTime, unsigned long processId, const std::string& what,
                    const std::string& lineEnd);

// True when a line of `lineBytes` would take a log of `logBytes` past `maxBytes`;
// an empty log always takes its first line.
bool LogIsFull(std::uint64_t logBytes, std::uint64_t lineBytes, std::uint64_t maxBytes);

}  // namespace conv

#endif
