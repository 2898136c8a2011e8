// The built program and the files it meets (conv_fixture.h): outputs already
// there, runs at once, dash names, changed sources, a recorder writing beside it,
// modes and dates.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "tests/conv_fixture.h"
#include "tests/default_document.h"
#include "tests/fake_records.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

extern char** environ;

namespace conv {
namespace {

TEST_F(Ownership, AnythingAlreadyAtTheOutputIsRefusedUntouched) {
    UseFakeEncoder();
    const std::string other = dir + "/other.opus";
    const struct {
        const char* name;
        const char* params;
        std::function<void(const Ownership&)> place;
        std::function<void(const Ownership&)> check;  // the entry is as it was placed
    } cases[] = {
        {"an earlier recording's Opus file, with options that write nothing", "--help",
         [](const Ownership& t) { WriteBytes(t.output, "earlier take"); },
         [](const Ownership& t) { EXPECT_EQ(ReadBytes(t.output), "earlier take"); }},
        {"an earlier recording's Opus file", "--vbr --bitrate 32",
         [](const Ownership& t) { WriteBytes(t.output, "earlier take"); },
         [](const Ownership& t) { EXPECT_EQ(ReadBytes(t.output), "earlier take"); }},
        {"a link to another file", "--vbr --bitrate 32",
         [&](const Ownership& t) {
             WriteBytes(other, "other");
             fs::create_symlink(other, t.output);
         },
         [&](const Ownership& t) {
             EXPECT_EQ(fs::read_symlink(t.output), other);
             EXPECT_EQ(ReadBytes(other), "other");
         }},
        {"a dangling link", "--vbr --bitrate 32",
         [&](const Ownership& t) { fs::create_symlink(dir + "/nowhere.opus", t.output); },
         [&](const Ownership& t) {
             EXPECT_EQ(fs::read_symlink(t.output), dir + "/nowhere.opus");
             EXPECT_FALSE(fs::exists(dir + "/nowhere.opus"));
         }},
        {"a hard link of the recording", "--vbr --bitrate 32",
         [](const Ownership& t) { fs::create_hard_link(t.input, t.output); },
         [](const Ownership& t) { EXPECT_EQ(fs::hard_link_count(t.input), 2u); }},
        {"a directory", "--vbr --bitrate 32",
         [](const Ownership& t) { fs::create_directory(t.output); },
         [](const Ownership& t) { EXPECT_TRUE(fs::is_empty(t.output)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir + "/conv.json",
                   std::string("{\"Conversion\":{\"Params\":\"") + c.params + "\"}}");
        WriteBytes(input, ToneWave());
        c.place(*this);
        const Finished run = RunProgram({program, input});
        EXPECT_EQ(run.output, "Output file already exists (" + output + "), exiting\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(ReadBytes(input), ToneWave());
        EXPECT_FALSE(fs::exists(received));  // no encoder was started
        c.check(*this);
        fs::remove_all(output);
        fs::remove(other);
    }
}

TEST_F(Ownership, OfRunsStartedTogetherForOneOutputExactlyOneConverts) {
    UseRealEncoder();
    WriteBytes(dir + "/conv.json", "{}");
    const std::string sameStem =
        dir + "/take1.flac";  // the encoder reads what it finds, not the name
    const struct {
        const char* name;
        std::string first, second;
    } cases[] = {{"the same recording twice", input, input},
                 {"two recordings of one name", input, sameStem}};
    for (const auto& c : cases) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            WriteBytes(c.first, ToneWave());
            WriteBytes(c.second, ToneWave());
            fs::remove(output);
            Finished runs[2];
            std::thread other([&] { runs[1] = RunProgram({program, c.second}); });
            runs[0] = RunProgram({program, c.first});
            other.join();
            const int converted = (runs[0].status == 0) + (runs[1].status == 0);
            EXPECT_EQ(converted, 1);
            for (const Finished& run : runs) {
                if (run.status != 0) {
                    EXPECT_EQ(run.status, 1);
                    // Left for later while the other run works on the output; refused
                    // plainly once it has kept it.
                    const std::string refused =
                        "Output file already exists (" + output + "), exiting\n";
                    const std::string named = &run == &runs[0] ? c.first : c.second;
                    const std::string later =
                        "Left for later (" + named + ": another conv run is converting it now)\n";
                    EXPECT_TRUE(run.output == refused || run.output == later + refused)
                        << run.output;
                }
            }
            EXPECT_EQ(fs::exists(c.first) + fs::exists(c.second), c.first == c.second ? 0 : 1);
            EXPECT_TRUE(IsOpus(output));
            fs::remove(c.second);
        }
    }
}

TEST_F(Ownership, NamesThatBeginWithADashAreNamesToTheEncoder) {
    UseRealEncoder();
    WriteBytes(input, "an unrelated recording");
    for (const std::string name : {"-Vocals", "--save-range=take1"}) {
        SCOPED_TRACE(name);
        WriteBytes(dir + "/" + name + ".wav", ToneWave());
        Start start;
        start.directory = dir;
        const Finished run = RunProgram({program, name + ".wav"}, start);
        EXPECT_EQ(run.output, CmdlineMessage("./" + name + ".wav", "./" + name + ".opus"));
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(fs::exists(dir + "/" + name + ".wav"));
        EXPECT_TRUE(IsOpus(dir + "/" + name + ".opus"));
        EXPECT_EQ(ReadBytes(input), "an unrelated recording");
    }
}

TEST_F(Ownership, SourceChangedWhileEncodedStaysAndLosesItsOutput) {
    // The output would block the conversion of the recording as it is now.
    const struct {
        const char* name;
        const char* after;
        std::string sourceAfter;
    } cases[] = {
        {"still growing", "printf 'more' >>\"$input\"", ToneWave() + "more"},
        {"replaced by a new file",
         "printf 'new take' >\"$input.new\" && mv \"$input.new\" \"$input\"", "new take"},
        {"rewritten in place, same size",
         "sleep 0.01; printf 'RIFX' | dd of=\"$input\" conv=notrunc status=none",
         "RIFX" + ToneWave().substr(4)},
        // Audio rewritten, not the header, so that only the change time tells.
        {"its audio rewritten in place, its date put back",
         "cp -p \"$input\" \"$input.was\" && sleep 0.01 && printf 'xxxx' | dd of=\"$input\" "
         "bs=1 seek=1000 conv=notrunc status=none && touch -r \"$input.was\" \"$input\" && "
         "rm \"$input.was\"",
         ToneWave().replace(1000, 4, "xxxx")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(encoder);
        UseRealEncoderThen(c.after);
        WriteBytes(input, ToneWave());
        const Finished run = RunProgram({program, input});
        EXPECT_EQ(run.output, CmdlineMessage(input, output) + "Error converting " + input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(ReadBytes(input), c.sourceAfter);
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(Ownership, AWriterOpeningTheRecordingAllTheTimeIsNeverHandedARemovedFile) {
    // A recorder that opens and closes its file for every buffer, in a tight loop
    // beside each run: every open it makes finds the recording under its name, and
    // each run either converts or leaves the recording as it was.
    UseFakeEncoder();
    int converted = 0, kept = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteBytes(input, ToneWave());
        fs::remove(output);
        std::atomic<bool> writing{true};
        std::atomic<int> opens{0}, removedOnes{0};
        std::thread writer([&] {
            while (writing) {
                const int fd = open(input.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) continue;
                struct stat status;
                if (fstat(fd, &status) == 0 && status.st_nlink == 0) ++removedOnes;
                ++opens;
                close(fd);
            }
        });
        // The recorder at work before the run starts, however busy the machine.
        while (opens == 0) std::this_thread::yield();
        const Finished run = RunProgram({program, input});
        writing = false;
        writer.join();
        EXPECT_EQ(removedOnes, 0);
        EXPECT_GT(opens, 0);
        if (run.status == 0) {
            ++converted;
            EXPECT_FALSE(fs::exists(input));
            EXPECT_TRUE(ReadBytes(output) == ToneOpus()) << "the Opus file is another";
        } else {
            ++kept;
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_TRUE(ReadBytes(input) == ToneWave()) << "the recording changed";
            EXPECT_FALSE(fs::exists(output));
        }
    }
    std::cout << converted << " converted, " << kept << " kept for a later run\n";
}

TEST_F(Ownership, OutputTakesTheRecordingsModeAndDate) {
    UseRealEncoder();
    for (const mode_t mode : {0600, 0400, 0640}) {
        SCOPED_TRACE(mode);
        fs::remove(output);
        WriteBytes(input, ToneWave());
        chmod(input.c_str(), mode);
        const timespec recorded[2] = {{1577934245, 123456789}, {1577934245, 123456789}};
        utimensat(AT_FDCWD, input.c_str(), recorded, 0);
        const Finished run = RunProgram({program, input});
        EXPECT_EQ(run.output, CmdlineMessage(input, output));
        EXPECT_FALSE(fs::exists(input));
        const struct stat status = StatusOf(output);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(status.st_mtim.tv_sec, 1577934245);
        EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
        EXPECT_TRUE(IsOpus(output));
    }
}

TEST_F(Ownership, FailedConversionLeavesNoOutputAndARetryConverts) {
    UseRealEncoderThen("exit 3");  // fails once the output is written
    WriteBytes(input, ToneWave());
    const Finished failed = RunProgram({program, input});
    EXPECT_EQ(failed.output, CmdlineMessage(input, output) + "Error converting " + input);
    EXPECT_FALSE(fs::exists(output));
    fs::remove(encoder);
    UseRealEncoder();
    const Finished retried = RunProgram({program, input});
    EXPECT_EQ(retried.output, CmdlineMessage(input, output));
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(IsOpus(output));
}

TEST_F(Ownership, CallerThatIgnoresChildSignalsStillGetsAConversion) {
    UseRealEncoder();
    WriteBytes(input, ToneWave());
    // An ignored signal stays ignored across exec: conv starts that way.
    const Finished run =
        RunProgram({"/usr/bin/perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV", program, input});
    EXPECT_EQ(run.output, CmdlineMessage(input, output));
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(IsOpus(output));
}

TEST_F(Ownership, WithoutItsOwnPathTheProgramTouchesNoSettingsAndStartsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to hide /proc in a mount namespace";
    UseRealEncoder();
    WriteBytes(input, ToneWave());
    fs::create_directory(dir + "/caller");
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime cannot start without /proc";
#endif
    Start start;
    start.directory = dir + "/caller";
    const Finished run =
        RunProgram({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                    "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", program, input},
                   start);
    EXPECT_EQ(run.output, "cmdline = \"\" --vbr --bitrate 32 \"" + input + "\" \"" + output +
                              "\" \nCreateProcess for opusenc.exe failed (2)");
    EXPECT_EQ(run.status, 254);
    EXPECT_TRUE(fs::is_empty(dir + "/caller"));
    EXPECT_FALSE(fs::exists(dir + "/conv.json"));
    EXPECT_EQ(ReadBytes(input), ToneWave());
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(Ownership, AnEarlierRecordingsOpusFileIsNeverTakenAway) {
    // The Opus file of a recording kept before carries no mark; a recording made
    // since under the same name never takes it, even with its inode.
    UseFakeEncoder();
    WriteBytes(input, ToneWave());
    ASSERT_EQ(RunProgram({program, input}).status, 0);
    const std::string kept = ReadBytes(output);
    char mark[128];
    EXPECT_LT(getxattr(output.c_str(), "user.conv.recording", mark, sizeof mark), 0);
    WriteBytes(input, ToneWave());
    const Finished again = RunProgram({program, input});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(ReadBytes(output) == kept);
    EXPECT_TRUE(ReadBytes(input) == ToneWave());
}

}  // namespace
}  // namespace conv
