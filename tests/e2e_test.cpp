// The built program end to end (conv_fixture.h): what it converts, what it is
// told, what it says and where.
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

// Runs conv as a child process in a temporary folder and checks what it prints, its exit status
// and which files are left. Conv holds the paths and the expected messages, Ownership adds the
// real encoder and scripts around it, and Stopped starts conv in the background so that a test can
// signal it. RunProgram comes back with a finished run, while StartConvAndItsEncoder comes back
// with conv still running, so its callers wait for the process themselves. Tables run several
// cases in one folder, and each round first puts back the recording and clears what the last one
// left.
extern char** environ;

namespace conv {
namespace {

TEST_F(Conv, RealEncoderMakesAnOpusFileAndTheSourceGoes) {
    fs::create_symlink(SYSTEM_OPUSENC, encoder);
    WriteBytes(input, ToneWave());
    const Finished run = RunProgram({program, input});
    EXPECT_EQ(run.output, CmdlineMessage(input, output));
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(input));
    // Every Ogg page starts with these four bytes; opusinfo then reads the whole stream, which
    // four bytes cannot vouch for.
    EXPECT_EQ(ReadBytes(output).substr(0, 4), "OggS");
    EXPECT_EQ(RunProgram({"/usr/bin/opusinfo", output}).status, 0);
    EXPECT_EQ(ReadBytes(dir + "/conv.json"), DefaultDocument);
}

// Uses the installed copy, not the one SetUp made. The bin entry leads to lib/conv, and both the
// encoder's path and the settings must come out in that folder, not in bin.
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

// The exit status alone does not decide: three rows exit with 0 and still count as failures,
// because the output is empty, absent or no Opus stream. Deleting the source on the status alone
// would lose the recording there.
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
        // A successful round takes the source away, so it is written again; an output left in
        // place would have the next run refused before its encoder starts.
        WriteBytes(input, ToneWave());
        fs::remove(output);
        const Finished run = RunProgram({program, input});
        EXPECT_EQ(run.status, c.converted ? 0 : 1);
        // The error text ends without a line end, so the comparison is exact to the last
        // character.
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
    // The 2 is ENOENT, no such file. The cmdline line comes first even so, as it is printed before
    // the start is tried.
    EXPECT_EQ(run.output,
              CmdlineMessage(input, output) + "CreateProcess for opusenc.exe failed (2)");
    EXPECT_EQ(run.status, 254);
    EXPECT_TRUE(fs::exists(input));
}

TEST_F(Conv, NoFileNamedStillWritesTheSettings) {
    UseFakeEncoder();
    // An empty argument counts as none: both command lines must give the same message and status,
    // and neither may start the encoder.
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
    // Quotes would split the name if the printed line were parsed again, and a shell would run the
    // $(echo). The dash needs no "./" in front here, as the full path starts with a slash.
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
    // Params is split into words, the file names are not: the double space yields no empty word,
    // the quotes around "title=a b" hold it together and are dropped, and the odd names arrive as
    // one word each.
    EXPECT_EQ(ReceivedWords(dir),
              (std::vector<std::vector<std::string>>{{encoder, "--vbr", "--comment", "title=a b",
                                                      "--bitrate", "48", odd, oddOutput}}));
    // The encoder starts with the default action for SIGPIPE and no further descriptors, so the
    // one opened above did not reach it.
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
    EXPECT_NE(log.find("] b.wav not converted: conv converts one recording a run; name their "
                       "folder to convert them all\n"),
              std::string::npos)
        << log;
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

// `conv *.wav` converts the first; a person at a terminal learns that the others
// are not, and a script's streams carry nothing more than for one file.
TEST_F(Conv, FurtherFilesNamedAreToldOnATerminalAndLeft) {
    UseFakeEncoder();
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteBytes(dir + "/" + name, ToneWave());
    Start start;
    start.directory = dir;
    const TerminalRun ran = RunOnATerminal({program, "a.wav", "b.wav", "c.wav"}, start, false);
    EXPECT_EQ(ran.run.status, 0);
    EXPECT_EQ(ran.run.output, CmdlineMessage("a.wav", "a.opus"));
    EXPECT_EQ(ran.seen,
              "conv: b.wav, c.wav not converted: conv converts one recording a run; name their "
              "folder to convert them all\n");
    EXPECT_FALSE(fs::exists(dir + "/a.wav"));
    WriteBytes(dir + "/a.wav", ToneWave());
    fs::remove(dir + "/a.opus");
    start.errors = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(start.errors, 0);
    const Finished run = RunProgram({program, "a.wav", "b.wav", "c.wav"}, start);
    close(start.errors);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, CmdlineMessage("a.wav", "a.opus"));
    EXPECT_EQ(ReadBytes(dir + "/errors"), "");
    for (const char* name : {"b.wav", "c.wav"}) {
        EXPECT_EQ(ReadBytes(dir + "/" + name), ToneWave()) << name;
        EXPECT_FALSE(fs::exists(dir + "/" + std::string(name, 1) + ".opus")) << name;
    }
}

// A sweep typed by hand shows how it goes on the terminal, one line rewritten in
// place and taken away at the end; a script's standard error is told nothing.
TEST_F(Conv, SweepShowsItsProgressOnlyOnATerminal) {
    UseFakeEncoder();
    const std::string rec = dir + "/rec";
    fs::create_directory(rec);
    const auto record = [&] {
        for (const char* name : {"a.wav", "b.wav"}) WriteBytes(rec + "/" + name, ToneWave());
    };
    record();
    const std::string summary = "Folder " + rec +
                                ": 2 converted, 0 not converted, 0 converted but not deleted, 0 "
                                "not started, 0 left alone, 0 left for later\n";
    const auto shown = [&](int done) {
        return "\rFolder " + rec + ": " + std::to_string(done) + " of 2 done, " +
               std::to_string(done) + " converted, 0 not converted\033[K";
    };
    const TerminalRun ran = RunOnATerminal({program, rec}, Start(), false);
    EXPECT_EQ(ran.run.status, 0);
    EXPECT_NE(ran.run.output.find(summary), std::string::npos) << ran.run.output;
    EXPECT_EQ(ran.seen, shown(0) + shown(1) + shown(2) + "\r\033[K");
    EXPECT_FALSE(fs::exists(rec + "/a.wav"));

    record();
    fs::remove(rec + "/a.opus");
    fs::remove(rec + "/b.opus");
    Start start;
    start.errors = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(start.errors, 0);
    const Finished run = RunProgram({program, rec}, start);
    close(start.errors);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(summary), std::string::npos) << run.output;
    EXPECT_EQ(ReadBytes(dir + "/errors"), "");
    EXPECT_FALSE(fs::exists(rec + "/a.wav"));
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

// The extension is matched whatever its case, and the name alone decides: the refusal comes before
// an encoder is started, and the message repeats the name as given.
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
        // setpriv goes in front and conv's own words follow the "--", so the options there cannot
        // be mixed up with conv's.
        words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "--"});
    } else {
        GTEST_SKIP() << "needs root, to own a recording that the program's user may not remove";
    }
    // In a sticky folder that all may write to, nobody can create the output but cannot remove
    // root's recording. The normal mode is put back right after the run.
    fs::permissions(dir, fs::perms(01777));
    const Finished run = RunProgram(words);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(run.output, CmdlineMessage(input, output) + "Error deleting " + input);
    EXPECT_EQ(run.status, 2);
    // Both files remain: the output is whole, so it is kept, and status 2 tells this apart from a
    // failed conversion, which leaves no output.
    EXPECT_EQ(ReadBytes(input), ToneWave());
    EXPECT_EQ(ReadBytes(output), ToneOpus());
}

TEST_F(Conv, ReaderThatStopsListeningChangesNothing) {
    UseFakeEncoder();
    WriteBytes(input, ToneWave());
    Start start;
    // Nobody reads standard output in this run. Losing the messages must neither stop the
    // conversion nor change its status.
    start.readerGone = true;
    const Finished run = RunProgram({program, input}, start);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(fs::exists(output));
}

}  // namespace
}  // namespace conv
