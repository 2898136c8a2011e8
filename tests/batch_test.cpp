// The built program under load and against a hostile settings folder: many runs
// released at the same moment, as a parallel batch starts them, a settings folder
// that cannot be written, and a settings file of a megabyte.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "rules/paths.h"
#include "tests/default_document.h"
#include "tests/fake_records.h"
#include "tests/program_folder.h"
#include "tests/run_program.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

constexpr int BatchSize = 32;

struct ProgramRun {
    std::vector<std::string> words;  // the program and its arguments
    std::string standardOutput;      // file that receives the run's standard output
};

// Forks one child per run; each waits on a shared pipe until all are forked, so
// that they start the program together, then the results are collected in order.
std::vector<Finished> RunAtOnce(const std::vector<ProgramRun>& runs) {
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) return {};
    // Everything a child needs is made before forking: after it, the child only
    // opens, reads and executes.
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<char*> argv;
        for (const std::string& word : runs[i].words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(gate[1]);
            const int out =
                open(runs[i].standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(120);
            char released;
            if (read(gate[0], &released, 1) != 0) _exit(121);
            execve(argv[0], argv.data(), environ);
            _exit(122);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);

    std::vector<Finished> finished;
    for (std::size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        const bool exited = waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status);
        finished.push_back({ReadBytes(runs[i].standardOutput), exited ? WEXITSTATUS(status) : -1});
    }
    return finished;
}

// Many runs of the program folder's conv, each on an input of its own, with the
// fake encoder recording what each was told.
class Batch : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        WriteBytes(encoder + ".control", "0 tone");
    }

    std::string Input(int n) const { return work + "/take" + std::to_string(n) + ".wav"; }
    std::string Output(int n) const { return work + "/take" + std::to_string(n) + ".opus"; }

    // What the program folder holds after runs: conv, the fake encoder with its
    // control file and records, and `more`.
    std::set<std::string> FolderWith(const std::set<std::string>& more) const {
        std::set<std::string> names{"conv", "opusenc", "opusenc.control", "opusenc.received",
                                    "opusenc.startup"};
        names.insert(more.begin(), more.end());
        return names;
    }

    // Runs `count` conversions at once, each on a fresh input of its own.
    std::vector<Finished> Convert(int count, const std::vector<std::string>& prefix = {}) {
        std::vector<ProgramRun> runs;
        WriteBytes(encoder + ".received", "");  // emptied, not removed: the folder may be read-only
        for (int n = 0; n < count; ++n) {
            WriteBytes(Input(n), ToneWave());
            // The recording of the user the runs are (see WithoutWriteAccessTo), so
            // that they may tell whether a program still writes it.
            if (!prefix.empty()) EXPECT_EQ(chown(Input(n).c_str(), 65534, 65534), 0);
            fs::remove(Output(n));
            std::vector<std::string> words = prefix;
            words.push_back(program);
            words.push_back(Input(n));
            runs.push_back({words, work + "/stdout" + std::to_string(n)});
        }
        return RunAtOnce(runs);
    }

    // Each run printed only its command line, converted its own input with
    // `params`, and deleted that input.
    void ExpectEachConverted(const std::vector<Finished>& finished, const std::string& params) {
        ASSERT_FALSE(finished.empty());
        std::vector<std::string> paramWords = SplitCommandLine(params, PosixStyle());
        std::vector<std::vector<std::string>> told;
        for (int n = 0; n < static_cast<int>(finished.size()); ++n) {
            SCOPED_TRACE("run " + std::to_string(n));
            EXPECT_EQ(finished[n].status, 0);
            EXPECT_EQ(
                finished[n].output,
                "cmdline = " + FormatCommandLine(encoder, params, Input(n), Output(n)) + "\n");
            told.push_back({encoder});
            told.back().insert(told.back().end(), paramWords.begin(), paramWords.end());
            told.back().push_back(Input(n));
            told.back().push_back(Output(n));
            EXPECT_FALSE(fs::exists(Input(n)));
            EXPECT_GT(fs::file_size(Output(n)), 0u);
        }
        // One record a run, each of exactly its own words, in whatever order they came.
        std::vector<std::vector<std::string>> received = ReceivedWords(folder);
        std::sort(received.begin(), received.end());
        std::sort(told.begin(), told.end());
        EXPECT_EQ(received, told);
    }

    // Runs as a user who may not change the program folder: as root, nobody, who
    // may still reach everything else (whatever the umask made of it).
    std::vector<std::string> WithoutWriteAccessTo(const std::string& directory) {
        // The fake encoder's records, made beforehand for that user to append to.
        for (const char* record : {".received", ".startup"}) {
            WriteBytes(encoder + record, "");
            fs::permissions(encoder + record, fs::perms(0666));
        }
        fs::permissions(directory, fs::perms(0555));
        if (geteuid() != 0) return {};
        fs::permissions(root, fs::perms(0755));
        fs::permissions(program, fs::perms(0755));
        fs::permissions(encoder, fs::perms(0755));
        fs::permissions(work, fs::perms(0777));
        return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
};

TEST_F(Batch, RunsStartedTogetherWithoutSettingsAllConvertAndWriteTheDefaultsWhole) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(settingsPath);
        ExpectEachConverted(Convert(BatchSize), "--vbr --bitrate 32");
        EXPECT_EQ(ReadBytes(settingsPath), DefaultDocument);
        // No temporary file and no backup is left behind by the runs that wrote.
        EXPECT_EQ(NamesIn(folder), FolderWith({"conv.json"}));
    }
}

TEST_F(Batch, RunsStartedTogetherUseTheUsersSettingsAndNeverRewriteThem) {
    const std::string users =
        "// tuned for speech\n{ \"Conversion\" : { \"Params\" : \"--bitrate 64 --comment "
        "batch=user\" },\n  \"Logging\" : { \"MaxUiLogLines\" : 10 } }\n";
    WriteBytes(settingsPath, users);
    struct stat before;
    ASSERT_EQ(stat(settingsPath.c_str(), &before), 0);

    ExpectEachConverted(Convert(BatchSize), "--bitrate 64 --comment batch=user");
    struct stat after;
    ASSERT_EQ(stat(settingsPath.c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(settingsPath), users);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(NamesIn(folder), FolderWith({"conv.json"}));
}

TEST_F(Batch, ReadOnlyProgramFolderConvertsWithTheDefaults) {
    const std::vector<std::string> prefix = WithoutWriteAccessTo(folder);
    const std::vector<Finished> finished = Convert(1, prefix);
    fs::permissions(folder, fs::perms(0755));
    ExpectEachConverted(finished, "--vbr --bitrate 32");
    EXPECT_EQ(NamesIn(folder), FolderWith({}));
}

TEST_F(Batch, SettingsFileWithAMegabyteOfCommentsLoads) {
    const std::string settings =
        "{\n  \"Conversion\" : {\n    /* speech */ \"Params\" : \"--bitrate 48\"\n  }\n}\n";
    std::string big = "/* conv settings, kept with the notes of every change */\n";
    for (int line = 0; big.size() + 100 + settings.size() < 1024 * 1024; ++line) {
        big +=
            "// " + std::to_string(line) + ": bitrate tried for the archive, kept for the record\n";
    }
    big.resize(1024 * 1024 - settings.size(), '\n');
    big += settings;
    WriteBytes(settingsPath, big);

    ExpectEachConverted(Convert(1), "--bitrate 48");
    EXPECT_EQ(ReadBytes(settingsPath), big);
    EXPECT_EQ(NamesIn(folder), FolderWith({"conv.json"}));
}

// True when every line of `log` is whole: the local time with its offset, the
// process id in brackets, then what happened, ended by a line feed.
bool EveryLineWhole(const std::string& log) {
    static const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} \[\d+\] [^\n]+)");
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        if (!std::regex_match(log.substr(start, end - start), line)) return false;
    }
    return start == log.size();
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST_F(Batch, LogOfRunsStartedTogetherKeepsEveryLineWhole) {
    WriteBytes(settingsPath, R"({ "Logging" : { "LogToFile" : true } })");
    ExpectEachConverted(Convert(BatchSize), "--vbr --bitrate 32");
    const std::string log = ReadBytes(folder + "/conv.log");
    EXPECT_TRUE(EveryLineWhole(log)) << log;
    EXPECT_EQ(Count(log, ": converted into "), static_cast<std::size_t>(BatchSize));
    for (int n = 0; n < BatchSize; ++n) {
        EXPECT_EQ(Count(log, "] " + Input(n) + ": converted into " + Output(n) + "\n"), 1u) << n;
    }
}

TEST_F(Batch, LogIsKeptAsideAtItsLimit) {
    WriteBytes(settingsPath, R"({ "Logging" : { "LogToFile" : true, "MaxFileSize" : 1500 } })");
    for (int round = 0; round < 8; ++round) ExpectEachConverted(Convert(1), "--vbr --bitrate 32");
    const std::string log = ReadBytes(folder + "/conv.log"),
                      older = ReadBytes(folder + "/conv.log.1");
    EXPECT_LE(log.size(), 1500u);
    EXPECT_LE(older.size(), 1500u);
    EXPECT_GT(older.size(), 1000u);
    EXPECT_TRUE(EveryLineWhole(log) && EveryLineWhole(older)) << older << log;
    // The last run's last line is the log's.
    const std::string last = ": converted into " + Output(0) + "\n";
    EXPECT_EQ(log.rfind(last), log.size() - last.size()) << log;
}

TEST_F(Batch, LogGoesToTheUsersOwnPlaceWhereTheFolderCannotBeWritten) {
    WriteBytes(settingsPath, R"({ "Logging" : { "LogToFile" : true } })");
    std::vector<std::string> prefix = WithoutWriteAccessTo(folder);
    const std::string state = work + "/state";
    prefix.insert(prefix.end(), {"/usr/bin/env", "XDG_STATE_HOME=" + state});
    const std::vector<Finished> finished = Convert(1, prefix);
    fs::permissions(folder, fs::perms(0755));
    ExpectEachConverted(finished, "--vbr --bitrate 32");
    EXPECT_FALSE(fs::exists(folder + "/conv.log"));
    const std::string log = ReadBytes(state + "/conv/conv.log");
    EXPECT_EQ(Count(log, Input(0) + ": converted into " + Output(0)), 1u) << log;
}

TEST_F(Batch, SweepWithXargsConvertsAllButTheOneRefused) {
    constexpr int kFiles = 50;
    std::string names;
    for (int n = 0; n < kFiles; ++n) {
        WriteBytes(Input(n), ToneWave());
        names += Input(n) + "\n";
    }
    WriteBytes(Output(7), "an earlier take");
    WriteBytes(work + "/names", names);
    const std::vector<Finished> swept = RunAtOnce(
        {{{"/bin/sh", "-c", "xargs -P8 -n1 \"$0\" <\"$1\" >/dev/null", program, work + "/names"},
          work + "/stdout"}});
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_EQ(swept[0].status, 123);  // xargs: a run ended with a status from 1 to 125
    for (int n = 0; n < kFiles; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(fs::exists(Input(n)), n == 7);
        EXPECT_TRUE(fs::exists(Output(n)));
    }
    EXPECT_EQ(ReadBytes(Output(7)), "an earlier take");
}

}  // namespace
}  // namespace conv
