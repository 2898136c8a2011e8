#ifndef CONV_TESTS_PROGRAM_FOLDER_H
#define CONV_TESTS_PROGRAM_FOLDER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/temp_dir.h"

namespace conv {

// The program folder as installed (the built conv with the tests' fake encoder
// beside it, where its settings file goes) and, apart from it, a folder for the
// recordings and what the runs printed. CONV_BINARY and FAKE_ENCODER name the built
// programs, SYSTEM_OPUSENC the system's encoder.
class ProgramFolder : public ::testing::Test {
protected:
    TempDir temp;
    const std::string root = std::filesystem::canonical(temp.path()).string();
    const std::string folder = root + "/program";
    const std::string program = folder + "/conv";
    const std::string encoder = folder + "/opusenc";
    const std::string settingsPath = folder + "/conv.json";
    const std::string work = root + "/work";

    void SetUp() override {
        std::filesystem::create_directory(folder);
        std::filesystem::create_directory(work);
        std::filesystem::copy_file(CONV_BINARY, program);
        std::filesystem::copy_file(FAKE_ENCODER, encoder);
    }
};

// Puts the built conv into `temp` with the system's encoder linked beside it, and
// gives the folder's real path, where the recordings go too.
inline std::string InstallWithRealEncoder(const TempDir& temp) {
    const std::string folder = std::filesystem::canonical(temp.path()).string();
    std::filesystem::copy_file(CONV_BINARY, folder + "/conv");
    std::filesystem::create_symlink(SYSTEM_OPUSENC, folder + "/opusenc");
    return folder;
}

}  // namespace conv

#endif
