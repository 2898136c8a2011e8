#ifndef CONV_TESTS_CONV_FIXTURE_H
#define CONV_TESTS_CONV_FIXTURE_H

// The built program, copied into a folder of its own with an encoder beside it:
// the real opusenc, or the tests' fake one, which does as it is told.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace conv {

namespace fs = std::filesystem;

class Conv : public ::testing::Test {
public:
    TempDir temp;
    const std::string dir = fs::canonical(temp.path()).string();
    const std::string program = dir + "/conv";
    const std::string encoder = dir + "/opusenc";
    const std::string received = dir + "/opusenc.received";  // the fake's record of its runs
    const std::string input = dir + "/take1.wav";
    const std::string output = dir + "/take1.opus";

    void SetUp() override { fs::copy_file(CONV_BINARY, program); }
    // The fake encoder, with a control file, so that it records every run.
    void UseFakeEncoder() {
        fs::copy_file(FAKE_ENCODER, encoder);
        Control("0 tone");
    }
    void Control(const std::string& control) const {
        WriteBytes(dir + "/opusenc.control", control);
    }

    std::string CommandLine(const std::string& in, const std::string& out,
                            const std::string& params = "--vbr --bitrate 32") const {
        return "\"" + encoder + "\" " + params + " \"" + in + "\" \"" + out + "\" ";
    }
    std::string CmdlineMessage(const std::string& in, const std::string& out) const {
        return "cmdline = " + CommandLine(in, out) + "\n";
    }
};

// What conv promises before anything is deleted: the output is a file it made
// itself, the source is the file the encoder read, and the output is on disk.
class Ownership : public Conv {
public:
    // The real encoder, run by a script that then does `after` to the source
    // ("$input"), as a recorder or a user may while it is encoded.
    void UseRealEncoderThen(const std::string& after) {
        WriteBytes(
            encoder,
            "#!/bin/sh\nfor word in \"$@\"; do input=\"$previous\"; previous=\"$word\"; done\n"
            "\"" SYSTEM_OPUSENC "\" \"$@\" || exit $?\n" +
                after + "\n");
        fs::permissions(encoder, fs::perms(0755));
    }
    void UseRealEncoder() { fs::create_symlink(SYSTEM_OPUSENC, encoder); }

    bool IsOpus(const std::string& path) const {
        return RunProgram({"/usr/bin/opusinfo", path}).status == 0;
    }
    static struct stat StatusOf(const std::string& path) {
        struct stat status {};
        lstat(path.c_str(), &status);
        return status;
    }
};

}  // namespace conv

#endif
