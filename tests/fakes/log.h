#ifndef CONV_TESTS_FAKES_LOG_H
#define CONV_TESTS_FAKES_LOG_H

#include <algorithm>
#include <string>
#include <vector>

#include "system/log.h"

namespace conv {

// The log: where it was opened, and its lines.
class FakeLog : public Log {
public:
    std::string openedAt;  // empty while not opened
    std::vector<std::string> lines;

    bool exists = false;   // a log is there before the run
    bool refused = false;  // the log asked for cannot be opened: the user's own is kept

    bool Open(const std::string& path, std::uint64_t, bool, bool create,
              SystemError* error) override {
        if (refused || (!create && !exists)) {
            *error =
                refused ? SystemError{13, "permission denied"} : SystemError{2, "no such file"};
            if (refused) openedAt = UserPath();
            return false;
        }
        openedAt = path;
        return true;
    }
    void Append(const std::string& what) override {
        if (!openedAt.empty()) lines.push_back(what);
    }
    std::string UserPath() const override { return "/home/me/.local/state/conv/conv.log"; }

    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

}  // namespace conv

#endif
