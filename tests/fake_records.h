#ifndef CONV_TESTS_FAKE_RECORDS_H
#define CONV_TESTS_FAKE_RECORDS_H

#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace conv {

// The words each run of the fake encoder in `folder` was told, as it recorded them
// on POSIX (see fake_encoder.cpp), in the order the runs appended them. A record
// cut short comes last as it is, so that no comparison passes over it.
inline std::vector<std::vector<std::string>> ReceivedWords(const std::string& folder) {
    const std::string bytes = ReadBytes(folder + "/opusenc.received");
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes[at] == '\n') {
            runs.push_back(std::move(words));
            words.clear();
            ++at;
            continue;
        }
        const std::size_t end = bytes.find('\0', at);
        words.push_back(bytes.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (!words.empty()) runs.push_back(std::move(words));
    return runs;
}

}  // namespace conv

#endif
