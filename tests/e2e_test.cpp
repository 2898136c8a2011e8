// The built program, copied into a folder of its own with an encoder beside it:
// the real opusenc, or the tests' fake one, which does as it is told.
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <gtest/gtest.h>

#include "tests/default_document.h"
#include "tests/temp_dir.h"
#include "tests/wave.h"

extern char** environ;

namespace conv {
namespace {

namespace fs = std::filesystem;

struct Finished {
    std::string output;  // everything written to standard output
    int status;          // the exit status, or -1 when the process did not exit
};

struct Start {
    std::vector<std::string> environment;  // added to ours
    std::string directory;                 // the working directory, when not ours
    bool readerGone = false;               // standard output is a pipe nobody reads
};

Start WithEnvironment(std::vector<std::string> environment) {
    Start start;
    start.environment = std::move(environment);
    return start;
}

Finished RunProgram(const std::vector<std::string>& words, const Start& how = {}) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {"", -1};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&files, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&files, pipeEnds[1]);
    if (!how.directory.empty()) posix_spawn_file_actions_addchdir_np(&files, how.directory.c_str());
    if (how.readerGone) close(pipeEnds[0]);

    std::vector<std::string> environment = how.environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.push_back(*variable);
    }
    std::vector<char*> argv, envp;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    pid_t child;
    const int error = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    close(pipeEnds[1]);
    Finished finished{"", -1};
    if (!how.readerGone) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) finished.output.append(buffer, n);
        close(pipeEnds[0]);
    }
    if (error != 0) return finished;
    int status;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
    return finished;
}

// One second of a 440 Hz tone, 48 kHz mono.
void WriteWave(const std::string& path) {
    std::vector<std::int16_t> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 48000.0));
    }
    WriteBytes(path, PcmWave(48000, 1, samples));
}

// A record of the fake encoder's: its words, then what it saw of its start.
std::vector<std::string> Records(const std::string& log) {
    std::vector<std::string> words;
    const std::string bytes = ReadBytes(log);
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
        words.push_back(bytes.substr(start, end - start));
    }
    return words;
}

class Conv : public ::testing::Test {
protected:
    TempDir temp;
    const std::string dir = fs::canonical(temp.path()).string();
    const std::string program = dir + "/conv";
    const std::string encoder = dir + "/opusenc";
    const std::string log = dir + "/encoder.log";
    const std::string input = dir + "/take1.wav";
    const std::string output = dir + "/take1.opus";

    void SetUp() override { fs::copy_file(CONV_BINARY, program); }
    void UseFakeEncoder() { fs::copy_file(FAKE_ENCODER, encoder); }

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
    WriteWave(input);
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
    WriteWave(input);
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
        const char* exitCode;
        const char* outputMode;
        bool converted;  // the source goes and no message follows the cmdline line
    } cases[] = {
        {"success", "0", "write", true},
        {"encoder failed", "1", "skip", false},
        {"failed after writing part", "3", "write", false},
        {"exit 0 with an empty output", "0", "empty", false},
        {"exit 0 without output", "0", "skip", false},
        {"killed by a signal", "kill", "write", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(input, "RIFF source");
        fs::remove(output);
        const Finished run =
            RunProgram({program, input},
                       WithEnvironment({std::string("FAKE_ENCODER_EXIT=") + c.exitCode,
                                        std::string("FAKE_ENCODER_OUTPUT=") + c.outputMode}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output,
                  CmdlineMessage(input, output) + (c.converted ? "" : "Error converting " + input));
        EXPECT_EQ(fs::exists(input), !c.converted);
        if (!c.converted) {
            EXPECT_EQ(ReadBytes(input), "RIFF source");
        }
    }
}

TEST_F(Conv, MissingEncoderCannotStart) {
    WriteBytes(input, "RIFF source");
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
        const Finished run = RunProgram(words, WithEnvironment({"FAKE_ENCODER_LOG=" + log}));
        EXPECT_EQ(run.output, "Argument is missing (name of the file to process), exiting\n");
        EXPECT_EQ(run.status, 255);
    }
    EXPECT_EQ(ReadBytes(dir + "/conv.json"), DefaultDocument);
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(Conv, EncoderIsToldExactlyTheWordsWhateverTheFileName) {
    UseFakeEncoder();
    WriteBytes(dir + "/conv.json",
               R"({"Conversion":{"Params":"--vbr  --comment \"title=a b\" --bitrate 48"}})");
    const std::string odd = dir + "/-x \"q\" $(echo) b.wav";
    const std::string oddOutput = dir + "/-x \"q\" $(echo) b.opus";
    WriteBytes(odd, "RIFF");
    const int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec: conv must not pass it on
    const Finished run = RunProgram({program, odd}, WithEnvironment({"FAKE_ENCODER_LOG=" + log}));
    close(leaked);
    EXPECT_EQ(run.output, "cmdline = " +
                              CommandLine(odd, oddOutput,
                                          "--vbr  --comment \"title=a b\" --bitrate 48") +
                              "\n");  // the fake's own chatter is not passed on
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Records(log), (std::vector<std::string>{encoder, "--vbr", "--comment", "title=a b",
                                                      "--bitrate", "48", odd, oddOutput}));
    EXPECT_NE(ReadBytes(log).find("sigpipe=default\nfds=\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(odd));
}

TEST_F(Conv, ConvertsOnlyTheFirstNonEmptyArgumentRelativeToTheCaller) {
    UseFakeEncoder();
    fs::create_directory(dir + "/rec");
    WriteBytes(dir + "/rec/a.wav", "RIFF");
    WriteBytes(dir + "/rec/b.wav", "RIFF");
    Start start;
    start.directory = dir + "/rec";
    const Finished run = RunProgram({program, "", "a.wav", "b.wav"}, start);
    EXPECT_EQ(run.output, CmdlineMessage("a.wav", "a.opus"));
    EXPECT_FALSE(fs::exists(dir + "/rec/a.wav"));
    EXPECT_TRUE(fs::exists(dir + "/rec/a.opus"));
    EXPECT_TRUE(fs::exists(dir + "/rec/b.wav"));
    EXPECT_FALSE(fs::exists(dir + "/rec/b.opus"));
}

TEST_F(Conv, OpusInputIsRefusedUntouched) {
    UseFakeEncoder();
    const std::string opus = dir + "/take1.OPUS";
    WriteBytes(opus, "OggS mine");
    const Finished run = RunProgram({program, opus}, WithEnvironment({"FAKE_ENCODER_LOG=" + log}));
    EXPECT_EQ(run.output, "Input file already has the .opus extension (" + opus + "), exiting\n");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(ReadBytes(opus), "OggS mine");
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(Conv, SourceThatCannotBeDeletedStays) {
    // The folder is the user's to read but not to change. Root may delete anything,
    // so as root the program runs as nobody.
    UseFakeEncoder();
    WriteBytes(dir + "/conv.json", "{}");
    WriteBytes(input, "RIFF source");
    WriteBytes(output, "");
    fs::permissions(output, fs::perms(0666));
    std::vector<std::string> words{program, input};
    if (geteuid() == 0) {
        fs::permissions(dir, fs::perms(0755));
        words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "--"});
    } else {
        fs::permissions(dir, fs::perms(0555));
    }
    const Finished run = RunProgram(words);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(run.output, CmdlineMessage(input, output) + "Error deleting " + input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadBytes(input), "RIFF source");
    EXPECT_EQ(ReadBytes(output), "OggS fake opus data");
}

TEST_F(Conv, ReaderThatStopsListeningChangesNothing) {
    UseFakeEncoder();
    WriteBytes(input, "RIFF source");
    Start start;
    start.readerGone = true;
    const Finished run = RunProgram({program, input}, start);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(input));
    EXPECT_TRUE(fs::exists(output));
}

}  // namespace
}  // namespace conv
