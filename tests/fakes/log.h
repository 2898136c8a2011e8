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

    bool exists = false;  // a log is there before the run

    void Open(const std::string& path, std::uint64_t, bool, bool create) override {
        if (create || exists) openedAt = path;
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
