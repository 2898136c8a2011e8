// The built program asked to stop, or killed outright, while it converts
// (conv_fixture.h): what it leaves, and that the next run converts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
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

// conv started in the background on `input`, with an encoder that tells its process
// id and then sleeps for as long as the test needs.
class Stopped : public Ownership {
public:
    const std::string encoderPid = dir + "/encoder.pid";

    void SetUp() override {
        Ownership::SetUp();
        WriteBytes(encoder, "#!/bin/sh\necho $$ >\"" + encoderPid + ".new\"\nmv \"" + encoderPid +
                                ".new\" \"" + encoderPid + "\"\nexec sleep 60\n");
        fs::permissions(encoder, fs::perms(0755));
        WriteBytes(input, ToneWave());
    }

    // conv's process, once its encoder is running; -1 when it is not seen to run.
    pid_t StartConvAndItsEncoder() {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const std::vector<std::string> words{program, input};
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_t conv = -1;
        const int error =
            posix_spawn(&conv, program.c_str(), &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (error != 0) return -1;
        for (int waited = 0; waited < 10000 && !fs::exists(encoderPid); waited += 10) usleep(10000);
        return fs::exists(encoderPid) ? conv : -1;
    }

    // conv started with `out` as its standard output, which cannot take its first
    // line, and sent `signal` once it waits to write it: it ends by the signal
    // within `limitMs`, its encoder never left running, its recording as it was.
    void StopWhileOutputIsFull(int out, int signal, int limitMs) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, out, STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(input.c_str()),
                        nullptr};
        pid_t conv = -1;
        ASSERT_EQ(posix_spawn(&conv, program.c_str(), &files, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&files);
        // Waiting to write its command line, its encoder not yet started.
        ASSERT_TRUE(WaitsInPoll(conv));
        EXPECT_FALSE(fs::exists(encoderPid));
        ASSERT_EQ(kill(conv, signal), 0);
        int status = 0;
        int waited = 0;
        while (waitpid(conv, &status, WNOHANG) == 0 && waited < limitMs)
            usleep(10000), waited += 10;
        if (waited >= limitMs) {
            kill(conv, SIGKILL);
            waitpid(conv, &status, 0);
            ADD_FAILURE() << "conv did not stop while its output was full";
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        if (fs::exists(encoderPid)) EXPECT_TRUE(EncoderGone());
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(ReadBytes(input), ToneWave());
    }

    // True once the encoder's process is gone, within a few seconds.
    bool EncoderGone() const {
        const pid_t encoderProcess = std::atoi(ReadBytes(encoderPid).c_str());
        for (int waited = 0; waited < 5000; waited += 10) {
            if (kill(encoderProcess, 0) != 0 && errno == ESRCH) return true;
            usleep(10000);
        }
        return false;
    }
};

TEST_F(Stopped, AskedToStopWhileEncodingConvLeavesNoOutputAndNoEncoder) {
    // Every signal that would end it, the real-time ones too.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPWR,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGRTMIN + 3}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(encoderPid);
        const pid_t conv = StartConvAndItsEncoder();
        ASSERT_GT(conv, 0);
        EXPECT_TRUE(fs::exists(output));  // reserved, while the encoder runs
        ASSERT_EQ(kill(conv, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(conv, &status, 0), conv);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(EncoderGone());
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(ReadBytes(input), ToneWave());
    }
    // Nothing is in the way of the next run.
    fs::remove(encoder);
    UseRealEncoder();
    const Finished retried = RunProgram({program, input});
    EXPECT_EQ(retried.status, 0);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(IsOpus(output));
}

TEST_F(Stopped, AFullPipeOnStandardOutputDoesNotHoldAStop) {
    // Standard output a pipe already full that nobody reads: conv waits to write its
    // first line, and a stop asked for then still ends it, with nothing left behind.
    int ends[2];
    ASSERT_TRUE(FullPipe(ends));
    StopWhileOutputIsFull(ends[1], SIGTERM, 5000);
    close(ends[0]);
    close(ends[1]);
}

TEST_F(Stopped, AFullSocketOrASuspendedTerminalOnStandardOutputDoesNotHoldAStop) {
    for (const bool terminal : {false, true}) {
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(terminal ? "a suspended terminal, " : "a full socket, ") +
                         strsignal(signal));
            fs::remove(encoderPid);
            int reader = -1, out = -1;
            if (terminal) {
                // A pseudo-terminal whose output is suspended (as by Ctrl-S): a write waits.
                reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(reader, 0);
                ASSERT_EQ(grantpt(reader), 0);
                ASSERT_EQ(unlockpt(reader), 0);
                out = open(ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(out, 0);
                ASSERT_EQ(tcflow(out, TCOOFF), 0);
            } else {
                int ends[2];
                ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
                reader = ends[0];
                out = ends[1];
                fcntl(out, F_SETFL, O_NONBLOCK);
                const std::string block(4096, 'x');
                while (write(out, block.data(), block.size()) > 0) {
                }
                fcntl(out, F_SETFL, 0);
            }
            StopWhileOutputIsFull(out, signal, 1000);
            close(reader);
            close(out);
        }
    }
}

TEST_F(Stopped, ARunKilledOutrightNeverBlocksTheNext) {
    // Killed before the encoder reads a byte, while it encodes, and once it has
    // written a whole Opus file: each time the retry takes the cut-off run's file
    // away and converts.
    WriteBytes(output, "");
    if (setxattr(output.c_str(), "user.conv.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "no extended attributes here, so no mark: " << std::strerror(errno);
    }
    fs::remove(output);
    const std::string killConv = "kill -KILL $PPID; sleep 5";
    const struct {
        const char* name;
        std::string encoder;  // empty: the sleeping one, killed from outside
    } cases[] = {
        {"before the encoding", "#!/bin/sh\necho $$ >\"" + encoderPid + "\"\n" + killConv + "\n"},
        {"during the encoding", ""},
        {"after the encoding", "#!/bin/sh\n\"" SYSTEM_OPUSENC "\" \"$@\" 2>/dev/null\necho $$ >\"" +
                                   encoderPid + "\"\n" + killConv + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(encoderPid);
        fs::remove(output);
        WriteBytes(input, ToneWave());
        if (!c.encoder.empty()) WriteBytes(encoder, c.encoder);
        const pid_t conv = StartConvAndItsEncoder();
        ASSERT_GT(conv, 0);
        if (c.encoder.empty()) kill(conv, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(conv, &status, 0), conv);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_TRUE(fs::exists(output)) << "the cut-off run left nothing to take away";
        EXPECT_TRUE(ReadBytes(input) == ToneWave());

        const std::string stopped = ReadBytes(encoder);
        fs::remove(encoder);
        UseRealEncoder();
        const Finished retried = RunProgram({program, input});
        EXPECT_EQ(retried.status, 0) << retried.output;
        EXPECT_FALSE(fs::exists(input));
        EXPECT_TRUE(IsOpus(output));
        fs::remove(encoder);
        WriteBytes(encoder, stopped);
        fs::permissions(encoder, fs::perms(0755));
    }
}

TEST_F(Stopped, ASecondRunOnARecordingBeingConvertedRefusesAndTheFirstConverts) {
    WriteBytes(encoder, "#!/bin/sh\necho $$ >\"" + encoderPid +
                            "\"\nsleep 1\nexec \"" SYSTEM_OPUSENC "\" \"$@\"\n");
    const pid_t first = StartConvAndItsEncoder();
    ASSERT_GT(first, 0);
    const Finished second = RunProgram({program, input});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, "Left for later (" + input +
                                 ": another conv run is converting it now)\nOutput file already "
                                 "exists (" +
                                 output + "), exiting\n");
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(IsOpus(output));
}

TEST_F(Stopped, KilledConvTakesItsEncoderWithIt) {
    const pid_t conv = StartConvAndItsEncoder();
    ASSERT_GT(conv, 0);
    ASSERT_EQ(kill(conv, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(conv, &status, 0), conv);
    EXPECT_TRUE(EncoderGone());
    EXPECT_EQ(ReadBytes(input), ToneWave());
}

}  // namespace
}  // namespace conv
