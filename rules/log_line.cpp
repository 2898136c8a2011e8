#include "rules/log_line.h"

namespace conv {

std::string LogLine(const std::string& localTime, unsigned long processId, const std::string& what,
                    const std::string& lineEnd) {
    std::string line = localTime + " [" + std::to_string(processId) + "] " + what;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line + lineEnd;
}

bool LogIsFull(std::uint64_t logBytes, std::uint64_t lineBytes, std::uint64_t maxBytes) {
    return logBytes > 0 && logBytes + lineBytes > maxBytes;
}

}  // namespace conv
