#ifndef CONV_TESTS_FAKES_FOLDER_H
#define CONV_TESTS_FAKES_FOLDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "system/folder.h"
#include "tests/wave.h"

namespace conv {

// A folder of the sweep's: the folders there are, the names it lists, each file's
// first bytes.
class FakeFolder : public Folder {
public:
    std::vector<std::string> folders{"/rec", "--help"};
    std::vector<std::string> files;
    std::string unlisted;  // why it cannot be listed; empty when it can
    FolderClaim claim = FolderClaim::Taken;

    bool IsFolder(const std::string& path) override {
        return std::find(folders.begin(), folders.end(), path) != folders.end();
    }
    bool Enter(const std::string& path, std::string* base, SystemError*) override {
        *base = path;
        return true;
    }
    FolderClaim Claim(const std::string& base) override {
        EXPECT_EQ(base, "/rec");
        return claim;
    }
    bool RegularFiles(const std::string& path, std::vector<std::string>* names,
                      SystemError* error) override {
        EXPECT_EQ(path, "/rec");
        if (!unlisted.empty()) {
            *error = {13, unlisted};
            return false;
        }
        *names = files;
        return true;
    }
    // Each file's first bytes by its path; one without is read as a 16-bit WAV.
    std::map<std::string, std::string> heads;
    bool FirstBytes(const std::string& path, std::size_t length, std::string* bytes,
                    SystemError*) override {
        const auto found = heads.find(path);
        *bytes = (found != heads.end() ? found->second : WaveOf({}, 100)).substr(0, length);
        return true;
    }
};

}  // namespace conv

#endif
