// The built program, copied into a folder of its own with an encoder beside it:
// the real opusenc, or the tests' fake one, which does as it is told.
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

#include "tests/default_document.h"
#include "tests/fake_records.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

extern char** environ;

namespace conv {
namespace {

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

TEST_F(Conv, RealEncoderMakesAnOpusFileAndTheSourceGoes) {
    fs::create_symlink(SYSTEM_OPUSENC, encoder);
    WriteBytes(input, ToneWave());
    const Finished run = RunProgram({program, input});
    EXPECT_EQ(run.output, CmdlineMessage(input, output));
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_EQ(ReadBytes(output).substr(0, 4), "OggS");
    EXPECT_EQ(RunProgram({"/usr/bin/opusinfo", output}).status, 0);
    EXPECT_EQ(ReadBytes(dir + "/conv.json"), DefaultDocument);
}

TEST_F(Conv, InstalledProgramFindsItsFolderThroughTheLink) {
    const std::string prefix = dir + "/prefix";
    ASSERT_EQ(RunProgram({CMAKE_BINARY, "--install", BUILD_DIR, "--prefix", prefix}).status, 0);
    WriteBytes(input, ToneWave());
    const std::string folder = prefix + "/lib/conv";
    const Finished run = RunProgram({prefix + "/bin/conv", input});
    EXPECT_EQ(run.output, "cmdline = \"" + folder + "/opusenc\" --vbr --bitrate 32 \"" + input +
                              "\" \"" + output + "\" \n");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(ReadBytes(folder + "/conv.json"), DefaultDocument);
}

TEST_F(Conv, EncoderOutcomesDecideTheSourcesFate) {
    UseFakeEncoder();
    const struct {
        const char* name;
        const char* control;
        bool converted;  // the source goes and no message follows the cmdline line
    } cases[] = {
        {"success", "0 tone", true},
        {"encoder failed", "1 skip", false},
        {"failed after writing part", "3 tone", false},
        {"exit 0 with an empty output", "0 empty", false},
        {"exit 0 without output", "0 skip", false},
        {"exit 0 with no Opus stream", "0 junk", false},
        {"killed by a signal", "kill tone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Control(c.control);
        WriteBytes(input, ToneWave());
        fs::remove(output);
        const Finished run = RunProgram({program, input});
        EXPECT_EQ(run.status, c.converted ? 0 : 1);
        EXPECT_EQ(run.output,
                  CmdlineMessage(input, output) + (c.converted ? "" : "Error converting " + input));
        EXPECT_EQ(fs::exists(input), !c.converted);
        // A failed conversion leaves no output of conv's behind, so a retry can start afresh.
        EXPECT_EQ(fs::exists(output), c.converted);
        if (!c.converted) {
            EXPECT_EQ(ReadBytes(input), ToneWave());
        }
    }
}

TEST_F(Conv, MissingEncoderCannotStart) {
    WriteBytes(input, ToneWave());
    const Finished run = RunProgram({program, input});
    EXPECT_EQ(run.output,
              CmdlineMessage(input, output) + "CreateProcess for opusenc.exe failed (2)");
    EXPECT_EQ(run.status, 254);
    EXPECT_TRUE(fs::exists(input));
}

TEST_F(Conv, NoFileNamedStillWritesTheSettings) {
    UseFakeEncoder();
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{program}, std::vector<std::string>{program, ""}}) {
        const Finished run = RunProgram(words);
        EXPECT_EQ(run.output, "Argument is missing (name of the file to process), exiting\n");
        EXPECT_EQ(run.status, 255);
    }
    EXPECT_EQ(ReadBytes(dir + "/conv.json"), DefaultDocument);
    EXPECT_FALSE(fs::exists(received));
}

TEST_F(Conv, EncoderIsToldExactlyTheWordsWhateverTheFileName) {
    UseFakeEncoder();
    WriteBytes(dir + "/conv.json",
               R"({"Conversion":{"Params":"--vbr  --comment \"title=a b\" --bitrate 48"}})");
    const std::string odd = dir + "/-x \"q\" $(echo) b.wav";
    const std::string oddOutput = dir + "/-x \"q\" $(echo) b.opus";
    WriteBytes(odd, ToneWave());
    const int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec: conv must not pass it on
    const Finished run = RunProgram({program, odd});
    close(leaked);
    EXPECT_EQ(run.output, "cmdline = " +
                              CommandLine(odd, oddOutput,
                                          "--vbr  --comment \"title=a b\" --bitrate 48") +
                              "\n");  // the fake's own chatter is not passed on
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReceivedWords(dir),
              (std::vector<std::vector<std::string>>{{encoder, "--vbr", "--comment", "title=a b",
                                                      "--bitrate", "48", odd, oddOutput}}));
    EXPECT_EQ(ReadBytes(dir + "/opusenc.startup"), "sigpipe=default fds=\n");
    EXPECT_FALSE(fs::exists(odd));
}

TEST_F(Conv, ConvertsOnlyTheFirstNonEmptyArgumentRelativeToTheCaller) {
    UseFakeEncoder();
    fs::create_directory(dir + "/rec");
    WriteBytes(dir + "/rec/a.wav", ToneWave());
    WriteBytes(dir + "/rec/b.wav", ToneWave());
    Start start;
    start.directory = dir + "/rec";
    WriteBytes(dir + "/conv.json", R"({"Logging":{"LogToFile":true}})");
    const Finished run = RunProgram({program, "", "a.wav", "b.wav"}, start);
    EXPECT_EQ(run.output, CmdlineMessage("a.wav", "a.opus"));
    EXPECT_FALSE(fs::exists(dir + "/rec/a.wav"));
    EXPECT_TRUE(fs::exists(dir + "/rec/a.opus"));
    EXPECT_TRUE(fs::exists(dir + "/rec/b.wav"));
    EXPECT_FALSE(fs::exists(dir + "/rec/b.opus"));
    // The log, read later and from anywhere, names them by their full paths.
    const std::string log = ReadBytes(dir + "/conv.log");
    EXPECT_NE(log.find("] " + dir + "/rec/a.wav: converted into " + dir + "/rec/a.opus\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("] a.wav"), std::string::npos) << log;
}

// A run of conv whose standard error is a terminal, or with `outputThere`, whose
// standard output is that terminal too: the run, and what the terminal was shown.
struct TerminalRun {
    Finished run;
    std::string seen;
};
TerminalRun RunOnATerminal(const std::vector<std::string>& words, Start start, bool outputThere) {
    const int terminalSide = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminalSide < 0 || grantpt(terminalSide) != 0 || unlockpt(terminalSide) != 0) {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return {};
    }
    const int errors = open(ptsname(terminalSide), O_RDWR | O_NOCTTY);
    termios raw;
    if (errors < 0 || tcgetattr(errors, &raw) != 0) {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return {};
    }
    cfmakeraw(&raw);  // its lines as written, without a CR added
    tcsetattr(errors, TCSANOW, &raw);
    start.errors = errors;
    if (outputThere) start.output = errors;
    TerminalRun ran{RunProgram(words, start), ""};
    close(errors);
    // What was written stays readable once the terminal's other side is closed.
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminalSide, buffer, sizeof buffer)) > 0)
        ran.seen.append(buffer, static_cast<std::size_t>(got));
    close(terminalSide);
    return ran;
}

// A person who typed the command looks at the terminal: the cause goes there too,
// with the system's words for it, standard output stays as a script reads it, and
// nothing goes to a standard error that is no terminal (a recorder's, a script's).
TEST_F(Conv, CauseGoesToStandardErrorOnlyWhenThatIsATerminal) {
    WriteBytes(input, ToneWave());
    const std::string cause =
        "conv: take1.wav: not converted: the encoder could not be started (2): No such file or "
        "directory\n";
    const std::string shown =
        CmdlineMessage("take1.wav", "take1.opus") + "CreateProcess for opusenc.exe failed (2)";
    Start start;
    start.directory = dir;
    const struct {
        const char* name;
        bool outputThere;  // standard output goes to the same terminal
        std::string seen;  // what the terminal holds afterwards
    } cases[] = {
        {"a terminal", false, cause},
        {"a terminal with standard output", true, shown + "\n" + cause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalRun ran = RunOnATerminal({program, "take1.wav"}, start, c.outputThere);
        EXPECT_EQ(ran.run.output, c.outputThere ? "" : shown);
        EXPECT_EQ(ran.run.status, 254);
        EXPECT_EQ(ran.seen, c.seen);
    }
    start.errors = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(start.errors, 0);
    const Finished run = RunProgram({program, "take1.wav"}, start);
    close(start.errors);
    EXPECT_EQ(run.output, shown);
    EXPECT_EQ(run.status, 254);
    EXPECT_EQ(ReadBytes(dir + "/errors"), "");
    EXPECT_TRUE(fs::exists(input));
}

// With no log kept, what the encoder says of a failure reaches the person at the
// terminal: the real encoder's own words, then the cause.
TEST_F(Conv, EncodersLastWordsGoToATerminal) {
    fs::create_symlink(SYSTEM_OPUSENC, encoder);
    WriteBytes(dir + "/conv.json", R"({"Conversion":{"Params":"--bitrate 2000"}})");
    WriteBytes(input, ToneWave());
    Start start;
    start.directory = dir;
    const TerminalRun ran = RunOnATerminal({program, "take1.wav"}, start, false);
    EXPECT_EQ(ran.run.status, 1);
    EXPECT_EQ(ran.run.output,
              "cmdline = " + CommandLine("take1.wav", "take1.opus", "--bitrate 2000") +
                  "\nError converting take1.wav");
    const std::string said = "conv: take1.wav: the encoder said: ";
    EXPECT_EQ(ran.seen, said + "Error: bitrate 2000000 bits/sec is insane\n" + said +
                            "Did you mistake bits for kilobits?\n" + said +
                            "--bitrate values from 6 to 256 kbit/s per channel are meaningful.\n"
                            "conv: take1.wav: not converted: the encoder ended with exit code 1\n");
    EXPECT_EQ(ReadBytes(input), ToneWave());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(dir + "/conv.log"));
}

TEST_F(Conv, OpusInputIsRefusedUntouched) {
    UseFakeEncoder();
    const std::string opus = dir + "/take1.OPUS";
    WriteBytes(opus, "OggS mine");
    const Finished run = RunProgram({program, opus});
    EXPECT_EQ(run.output, "Input file already has the .opus extension (" + opus + "), exiting\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadBytes(opus), "OggS mine");
    EXPECT_FALSE(fs::exists(received));
}

TEST_F(Conv, SourceThatCannotBeDeletedStays) {
    // A sticky folder: the user may add files to it but not remove another's
    // recording. Root may delete anything, so as root the program runs as nobody.
    UseFakeEncoder();
    WriteBytes(dir + "/conv.json", "{}");
    WriteBytes(input, ToneWave());
    std::vector<std::string> words{program, input};
    if (geteuid() == 0) {
        words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "--"});
    } else {
        GTEST_SKIP() << "needs root, to own a recording that the program's user may not remove";
    }
    fs::permissions(dir, fs::perms(01777));
    const Finished run = RunProgram(words);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(run.output, CmdlineMessage(input, output) + "Error deleting " + input);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(ReadBytes(input), ToneWave());
    EXPECT_EQ(ReadBytes(output), ToneOpus());
}

TEST_F(Conv, ReaderThatStopsListeningChangesNothing) {
    UseFakeEncoder();
    WriteBytes(input, ToneWave());
    Start start;
    start.readerGone = true;
    const Finished run = RunProgram({program, input}, start);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(fs::exists(output));
}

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
                    EXPECT_EQ(run.output, "Output file already exists (" + output + "), exiting\n");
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

    // True once `process` waits, within a few seconds, in a poll with no time limit
    // (as conv's write to a full pipe does), read from what the system shows of it.
    static bool WaitsInPoll(pid_t process) {
        for (int waited = 0; waited < 5000; waited += 10) {
            std::ifstream shown("/proc/" + std::to_string(process) + "/syscall");
            long call = -1;
            std::string watched, count, timeLimit;
            shown >> call >> watched >> count >> timeLimit;
            // poll's limit is an int, -1 for none; ppoll's a pointer, null for none.
            const unsigned long long limit =
                timeLimit.empty() ? 1 : std::stoull(timeLimit, nullptr, 16);
            if ((call == SYS_poll && static_cast<int>(limit) == -1) ||
                (call == SYS_ppoll && limit == 0))
                return true;
            usleep(10000);
        }
        return false;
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
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(ends[1], block.data(), block.size()) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(input.c_str()), nullptr};
    pid_t conv = -1;
    ASSERT_EQ(posix_spawn(&conv, program.c_str(), &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // Waiting to write its command line, its encoder not yet started.
    ASSERT_TRUE(WaitsInPoll(conv));
    EXPECT_FALSE(fs::exists(encoderPid));
    ASSERT_EQ(kill(conv, SIGTERM), 0);
    int status = 0;
    int waited = 0;
    while (waitpid(conv, &status, WNOHANG) == 0 && waited < 5000) usleep(10000), waited += 10;
    if (waited >= 5000) {
        kill(conv, SIGKILL);
        waitpid(conv, &status, 0);
        ADD_FAILURE() << "conv did not stop while its output was full";
    }
    close(ends[0]);
    close(ends[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(ReadBytes(input), ToneWave());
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

// conv's words run under strace, killed outright (SIGKILL) at the `when`th `call` it
// makes itself: the calls of the programs it starts are not counted.
std::vector<std::string> KilledAt(const std::string& call, int when,
                                  const std::vector<std::string>& words) {
    std::vector<std::string> traced{
        "/usr/bin/strace", "-o", "/dev/null", "-e",
        "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(when)};
    traced.insert(traced.end(), words.begin(), words.end());
    return traced;
}

// The lines the fake encoder has recorded: one a run.
std::size_t EncoderRuns(const std::string& received) {
    const std::string record = ReadBytes(received);
    return static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
}

// True once no process runs any of `programs`, within ten seconds.
bool NoneRunning(const std::set<std::string>& programs) {
    for (int waited = 0; waited < 10000; waited += 10) {
        bool running = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code gone;
            const fs::path exe = fs::read_symlink(entry.path() / "exe", gone);
            running |= !gone && programs.count(exe.string()) != 0;
        }
        if (!running) return true;
        usleep(10000);
    }
    return false;
}

class KilledRun : public Ownership {
public:
    const std::set<std::string> programFiles{
        "conv", "opusenc", "opusenc.control", "opusenc.received", "opusenc.startup", "conv.json"};

    void SetUp() override {
        Ownership::SetUp();
        if (RunProgram({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}).status != 0)
            GTEST_SKIP() << "strace cannot trace here";
        WriteBytes(output, "");
        if (setxattr(output.c_str(), "user.conv.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "no extended attributes here, so no mark: " << std::strerror(errno);
        fs::remove(output);
        UseFakeEncoder();
        // There from the start, so that conv's own calls are those of a conversion.
        WriteBytes(dir + "/conv.json", DefaultDocument);
    }

    // The names in the folder besides the program's own.
    std::set<std::string> Left() const {
        std::set<std::string> left;
        for (const std::string& name : NamesIn(dir))
            if (programFiles.count(name) == 0) left.insert(name);
        return left;
    }
};

// Killed at each of its own calls from the output's creation on, one at a time, a
// run leaves what the next run for the recording ends with only its whole Opus file
// from, the recording encoded once in all: a cut-off run's whole file is kept.
TEST_F(KilledRun, EachMomentIsTakenUpByTheNextRun) {
    enum Recording { Named, Aside, Gone };  // where the kill left the recording
    const struct {
        const char* call;
        int when;
        bool encoded;  // killed once the encoder had ended
        Recording recording;
    } cases[] = {
        {"fsetxattr", 1, false, Named},   // the mark on the file not yet named
        {"linkat", 1, false, Named},      // the file given its name
        {"fchmod", 2, true, Named},       // the flush: the recording's bits
        {"utimensat", 1, true, Named},    // its date
        {"fsync", 1, true, Named},        // the Opus file on disk
        {"fsync", 2, true, Named},        // its name on disk
        {"renameat2", 1, true, Named},    // the recording given conv's own name
        {"unlink", 1, true, Aside},       // the recording, under that name, removed
        {"fsync", 3, true, Gone},         // the recording's going on disk
        {"fremovexattr", 1, true, Gone},  // the mark's removal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.when));
        fs::remove(output);
        fs::remove(received);
        WriteBytes(input, ToneWave());
        RunProgram(KilledAt(c.call, c.when, {program, input}));
        EXPECT_EQ(EncoderRuns(received), c.encoded ? 1u : 0u);
        EXPECT_EQ(fs::exists(input), c.recording == Named);
        const std::set<std::string> left = Left();
        EXPECT_EQ(std::any_of(left.begin(), left.end(),
                              [](const std::string& name) {
                                  return name.rfind("take1.wav.conv-removing", 0) == 0;
                              }),
                  c.recording == Aside);
        if (c.recording != Gone) {
            const Finished retried = RunProgram({program, input});
            EXPECT_EQ(retried.status, 0) << retried.output;
        }
        EXPECT_EQ(Left(), std::set<std::string>{"take1.opus"});
        EXPECT_TRUE(ReadBytes(output) == ToneOpus());
        char mark[128];
        EXPECT_EQ(getxattr(output.c_str(), "user.conv.recording", mark, sizeof mark) > 0,
                  c.recording == Gone)
            << "a mark outlives only a recording already gone";
        EXPECT_EQ(EncoderRuns(received), 1u);
    }
}

// A sweep killed at many moments (as it starts a run, as it waits for one) ends its
// runs with it wherever they are; the next sweep of the folder converts every
// recording, and nothing else is left.
TEST_F(KilledRun, ASweepKilledAtAnyMomentIsTakenUpByTheNext) {
    const std::string folder = dir + "/takes";
    const struct {
        const char* call;
        int when;
    } cases[] = {{"vfork", 2}, {"vfork", 4}, {"vfork", 6}, {"wait4", 1}, {"wait4", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.when));
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::set<std::string> converted;
        for (int take = 0; take < 6; ++take) {
            WriteBytes(folder + "/t" + std::to_string(take) + ".wav", ToneWave());
            converted.insert("t" + std::to_string(take) + ".opus");
        }
        RunProgram(KilledAt(c.call, c.when, {program, folder}));
        EXPECT_NE(NamesIn(folder), converted) << "the sweep was not cut off";
        // Its runs end with it, each as a stop asked for ends it.
        EXPECT_TRUE(NoneRunning({program, encoder}));
        const Finished swept = RunProgram({program, folder});
        EXPECT_EQ(swept.status, 0) << swept.output;
        EXPECT_EQ(NamesIn(folder), converted);
        for (const std::string& name : converted)
            EXPECT_EQ(ReadBytes(folder + "/" + name), ToneOpus());
    }
}

// Loop devices and their mounts made for a test, taken down with it.
class LoopMounts {
public:
    ~LoopMounts() {
        for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) Unmount(*mount);
        for (const std::string& device : devices_) RunProgram({"/sbin/losetup", "-d", device});
    }
    // A loop device for `image`; empty where none can be had.
    std::string Attach(const std::string& image) {
        const Finished attached = RunProgram({"/sbin/losetup", "--find", "--show", image});
        if (attached.status != 0) return "";
        const std::string device = attached.output.substr(0, attached.output.find('\n'));
        devices_.push_back(device);
        return device;
    }
    bool Mount(const std::string& device, const std::string& at) {
        fs::create_directories(at);
        if (RunProgram({"/bin/mount", device, at}).status != 0) return false;
        mounts_.push_back(at);
        return true;
    }
    void Unmount(const std::string& at) {
        RunProgram({"/bin/umount", at});
        mounts_.erase(std::remove(mounts_.begin(), mounts_.end(), at), mounts_.end());
    }
    void Detach(const std::string& device) {
        RunProgram({"/sbin/losetup", "-d", device});
        devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
    }

private:
    std::vector<std::string> devices_, mounts_;
};

// The mark names the recording by what a remount keeps: the whole Opus file of a run
// cut off on a volume mounted again, under another device number, is kept by the
// next run, with no second encoding.
TEST_F(KilledRun, AMarkOutlastsAVolumeMountedAgainElsewhere) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system wants root";
    const std::string image = dir + "/volume.img", spare = dir + "/spare.img";
    for (const std::string& file : {image, spare}) {
        WriteBytes(file, "");
        fs::resize_file(file, 16 << 20);
    }
    ASSERT_EQ(RunProgram({"/sbin/mkfs.ext4", "-q", "-F", image}).status, 0);
    LoopMounts loops;
    const std::string first = loops.Attach(image);
    if (first.empty() || !loops.Mount(first, dir + "/first"))
        GTEST_SKIP() << "no loop device can be mounted here";
    WriteBytes(dir + "/first/take.wav", ToneWave());
    RunProgram(KilledAt("fsync", 1, {program, dir + "/first/take.wav"}));
    ASSERT_TRUE(ReadBytes(dir + "/first/take.opus") == ToneOpus()) << "not cut off there";
    const dev_t before = StatusOf(dir + "/first/take.wav").st_dev;
    loops.Unmount(dir + "/first");
    loops.Detach(first);
    // The device it had is taken first, so that the volume comes back under another.
    ASSERT_FALSE(loops.Attach(spare).empty());
    ASSERT_TRUE(loops.Mount(loops.Attach(image), dir + "/second"));
    ASSERT_NE(StatusOf(dir + "/second/take.wav").st_dev, before);

    const Finished retried = RunProgram({program, dir + "/second/take.wav"});
    EXPECT_EQ(retried.status, 0) << retried.output;
    EXPECT_EQ(NamesIn(dir + "/second"), (std::set<std::string>{"lost+found", "take.opus"}));
    EXPECT_TRUE(ReadBytes(dir + "/second/take.opus") == ToneOpus());
    EXPECT_EQ(EncoderRuns(received), 1u);
}

TEST_F(Stopped, ASecondRunOnARecordingBeingConvertedRefusesAndTheFirstConverts) {
    WriteBytes(encoder, "#!/bin/sh\necho $$ >\"" + encoderPid +
                            "\"\nsleep 1\nexec \"" SYSTEM_OPUSENC "\" \"$@\"\n");
    const pid_t first = StartConvAndItsEncoder();
    ASSERT_GT(first, 0);
    const Finished second = RunProgram({program, input});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, "Output file already exists (" + output + "), exiting\n");
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(IsOpus(output));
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
