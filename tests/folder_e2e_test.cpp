// The built program named a folder: each recording directly in it converted by a
// conv run of its own, the rest left alone; stopped, and without an encoder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "tests/default_document.h"
#include "tests/run_program.h"
#include "tests/source_files.h"
#include "tests/temp_dir.h"

// Runs the built conv on a folder of recordings and checks what it prints, how it ends and which
// files remain. The fixture gives each test its own directory with conv copied into it, and what
// the test puts beside conv as encoder decides its course: the real opusenc, nothing, or a script
// that hangs. Expected output is put together by Cmdline; where several runs may finish in any
// order, Without takes their blocks out and leaves the summary line to compare. Tests that wait
// for the end use RunProgram, while the one that sends signals needs the process id and uses
// Spawn.
extern char** environ;

namespace conv {
namespace {

namespace fs = std::filesystem;

// One second of a tone, 48 kHz mono, as each form a recorder writes holds it.
const std::string kSamples = ToneSamples(48000, 48000, 1, kPcm16);
// Built from kSamples, so it must stay defined after it; the default layout has to describe the
// same 48 kHz mono samples.
const std::string kWave = Wave(WaveLayout{}, kSamples);

// conv in a folder of its own, and a folder of recordings apart from it.
class Folder : public ::testing::Test {
protected:
    TempDir temp;
    // The members below are built from this one, and this one from temp, so their order matters.
    // Paths that conv prints are compared as text with paths built from root, hence the canonical
    // form without symbolic links.
    const std::string root = fs::canonical(temp.path()).string();
    const std::string program = root + "/program/conv";
    const std::string encoder = root + "/program/opusenc";
    const std::string rec = root + "/rec";

    // Leaves the encoder out on purpose: each test puts its own at that path, or none.
    void SetUp() override {
        fs::create_directory(root + "/program");
        fs::create_directory(rec);
        fs::copy_file(CONV_BINARY, program);
    }

    std::string In(const std::string& name) const { return rec + "/" + name; }
    // A recording as the sweep names it to its run: from within the folder.
    static std::string Named(const std::string& name) { return "./" + name; }
    std::string Cmdline(const std::string& name, const std::string& opus) const {
        return "cmdline = \"" + encoder + "\" --vbr --bitrate 32 \"" + Named(name) + "\" \"" +
               Named(opus) + "\" \n";
    }
    // `output` without each of `lines`, each found exactly once, whole, in it.
    static std::string Without(std::string output, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            const std::size_t at = output.find(line);
            EXPECT_NE(at, std::string::npos) << line << "\nnot whole in\n" << output;
            if (at == std::string::npos) continue;
            output.erase(at, line.size());
            EXPECT_EQ(output.find(line), std::string::npos) << line;
        }
        return output;
    }
    // conv started on `words`, its standard output into `out`; -1 when it did not start.
    static pid_t Spawn(const std::vector<std::string>& words, const std::string& out) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_t child = -1;
        const int error = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        return error == 0 ? child : -1;
    }
};

TEST_F(Folder, ConvertsEachRecordingInItAndLeavesEverythingElse) {
    fs::create_symlink(SYSTEM_OPUSENC, encoder);
    const std::string flac = Flac(48000, 48000, 48000);
    const std::string oggFlac = Flac(48000, 48000, 48000, FlacContainer::Ogg);
    ASSERT_FALSE(flac.empty());
    ASSERT_FALSE(oggFlac.empty());
    const struct {
        const char* name;
        std::string bytes;
        const char* opus;
    } recordings[] = {
        {"take1.wav", kWave, "take1.opus"},
        {"Take 2.WAVE", kWave, "Take 2.opus"},
        {"take3.aiff", Aiff(48000, 1, 16, 48000, ToneSamples(48000, 48000, 1, {"", 1, 16}, true)),
         "take3.opus"},
        {"take4.Flac", flac, "take4.opus"},
        {"take5.oga", oggFlac, "take5.opus"},
    };
    for (const auto& r : recordings) WriteBytes(In(r.name), r.bytes);
    // Left as they are: a text file named as a recording, an Opus file, a recording
    // whose Opus file is there already, one a recorder still writes, and what is
    // not directly in the folder or not a file.
    WriteBytes(In(".wav"), "a note, not a recording");
    WriteBytes(In("old.opus"), "an earlier conversion");
    WriteBytes(In("take6.wav"), kWave);
    WriteBytes(In("take6.opus"), "not conv's");
    WaveLayout growing;
    growing.dataLength = 0;
    const std::string heldBytes = Wave(growing, kSamples);
    const int recorder = open(In("take7.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(recorder, 0);
    ASSERT_EQ(write(recorder, heldBytes.data(), heldBytes.size()),
              static_cast<ssize_t>(heldBytes.size()));
    fs::create_directory(In("sub"));
    WriteBytes(In("sub/take8.wav"), kWave);
    fs::create_directory(In("folder.wav"));
    WriteBytes(root + "/elsewhere.wav", kWave);
    fs::create_symlink(root + "/elsewhere.wav", In("link.wav"));
    WriteBytes(In("notes.txt"), "notes");

    const Finished run = RunProgram({program, rec});
    close(recorder);

    std::vector<std::string> lines;
    for (const auto& r : recordings) {
        SCOPED_TRACE(r.name);
        lines.push_back(Cmdline(r.name, r.opus));
        EXPECT_FALSE(fs::exists(In(r.name)));
        EXPECT_EQ(RunProgram({"/usr/bin/opusinfo", In(r.opus)}).status, 0);
    }
    lines.push_back(Cmdline(".wav", ".opus") + "Error converting " + Named(".wav") + "\n");
    lines.push_back("Output file already exists (" + Named("take6.opus") + "), exiting\n");
    lines.push_back(Cmdline("take7.wav", "take7.opus") + "Left for later (" + Named("take7.wav") +
                    ": another program still has it open for writing)\nError converting " +
                    Named("take7.wav") + "\n");
    EXPECT_EQ(Without(run.output, lines),
              "Folder " + rec +
                  ": 5 converted, 2 not converted, 0 converted but not "
                  "deleted, 0 not started, 0 left alone, 1 left for later\n");
    EXPECT_EQ(run.status, 1);

    EXPECT_EQ(ReadBytes(In(".wav")), "a note, not a recording");
    EXPECT_FALSE(fs::exists(In(".opus")));
    EXPECT_EQ(ReadBytes(In("old.opus")), "an earlier conversion");
    EXPECT_EQ(ReadBytes(In("take6.wav")), kWave);
    EXPECT_EQ(ReadBytes(In("take6.opus")), "not conv's");
    EXPECT_EQ(ReadBytes(In("take7.wav")), heldBytes);
    EXPECT_FALSE(fs::exists(In("take7.opus")));
    EXPECT_EQ(ReadBytes(In("sub/take8.wav")), kWave);
    EXPECT_FALSE(fs::exists(In("sub/take8.opus")));
    EXPECT_TRUE(fs::is_directory(In("folder.wav")));
    EXPECT_TRUE(fs::is_symlink(In("link.wav")));
    EXPECT_EQ(ReadBytes(root + "/elsewhere.wav"), kWave);
    EXPECT_FALSE(fs::exists(In("link.opus")));
    EXPECT_EQ(ReadBytes(In("notes.txt")), "notes");

    // Once every recording is converted or left alone for good, the sweep says so with 0.
    fs::remove(In(".wav"));
    fs::remove(In("take6.wav"));
    fs::remove(In("take6.opus"));
    const Finished again = RunProgram({program, rec + "/"});
    EXPECT_EQ(again.output, Cmdline("take7.wav", "take7.opus") + "Folder " + rec +
                                "/: 1 converted, 0 not converted, 0 converted but not deleted, "
                                "0 not started, 0 left alone, 0 left for later\n");
    EXPECT_EQ(again.status, 0);
    EXPECT_FALSE(fs::exists(In("take7.wav")));
}

TEST_F(Folder, FormsTheEncoderDoesNotReadAreLeftAloneAndTheSweepEndsWithZero) {
    fs::create_symlink(SYSTEM_OPUSENC, encoder);
    // An Ogg Vorbis file's first page (the sound theme's .oga files), and MP3 in a WAV.
    const std::string vorbis = std::string("OggS\0\x02", 6) + std::string(20, '\0') +
                               std::string("\x01\x1e\x01vorbis\0\0\0\0\x02", 14) +
                               std::string(400, 'v');
    WaveLayout mp3;
    mp3.form = {"MP3", 0x55, 0};
    const std::string mp3Wave = Wave(mp3, std::string(418, '\xff'));
    WriteBytes(In("bell.oga"), vorbis);
    WriteBytes(In("call.wav"), mp3Wave);
    WriteBytes(In("take1.wav"), kWave);
    WriteBytes(In("take2.flac"), Flac(48000, 48000, 48000));

    const Finished run = RunProgram({program, rec});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Without(run.output,
                      {Cmdline("take1.wav", "take1.opus"), Cmdline("take2.flac", "take2.opus")}),
              "Left alone (" + In("bell.oga") +
                  ": Ogg Vorbis, a form the encoder does not read)\n"
                  "Left alone (" +
                  In("call.wav") +
                  ": MP3 in a WAV file, a form the encoder does not read)\n"
                  "Folder " +
                  rec +
                  ": 2 converted, 0 not converted, 0 converted but not deleted, 0 not started, "
                  "2 left alone, 0 left for later\n");
    EXPECT_EQ(ReadBytes(In("bell.oga")), vorbis);
    EXPECT_EQ(ReadBytes(In("call.wav")), mp3Wave);
    EXPECT_FALSE(fs::exists(In("bell.opus")));
    EXPECT_FALSE(fs::exists(In("call.opus")));
    EXPECT_FALSE(fs::exists(In("take1.wav")));
    EXPECT_TRUE(fs::exists(In("take2.opus")));
}

TEST_F(Folder, MissingEncoderStopsTheSweepAtOnceWithMinusTwo) {
    for (int i = 0; i < 20; ++i) WriteBytes(In("take" + std::to_string(i) + ".wav"), kWave);
    // One processor, two runs at once: the first run's end decides whether a third starts.
    const Finished run = RunProgram({"/usr/bin/taskset", "-c", "0", program, rec});
    EXPECT_EQ(run.status, 254);
    const std::string missing = "CreateProcess for opusenc.exe failed (2)\n";
    EXPECT_EQ(Without(run.output, {Cmdline("take0.wav", "take0.opus") + missing,
                                   Cmdline("take1.wav", "take1.opus") + missing}),
              "Folder " + rec +
                  ": 0 converted, 2 not converted, 0 converted but not deleted, "
                  "18 not started, 0 left alone, 0 left for later\n");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ReadBytes(In("take" + std::to_string(i) + ".wav")), kWave);
    EXPECT_EQ(std::distance(fs::directory_iterator(rec), fs::directory_iterator()), 20);
}

TEST_F(Folder, RunsStoppedAsTheyFlushOrDeleteAreCountedAsTheDiskShows) {
    // Each run is sent SIGTERM just as it flushes its Opus file, or as it deletes its
    // recording (strace injects it there). Stopped at its flush, a run keeps its
    // recording; at the deletion, the recording goes all the same and the run, its
    // work done, ends 0. The summary counts what each run did.
    fs::create_symlink(SYSTEM_OPUSENC, encoder);
    // The settings there already, so that a run's first flush and first deletion
    // are its Opus file's and its recording's.
    WriteBytes(root + "/program/conv.json", DefaultDocument);
    const std::vector<std::string> takes{"take0", "take1", "take2"};
    // A sanitized build's leak check cannot run under a tracer.
    const char* const sanitizing = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        "ASAN_OPTIONS=" + std::string(sanitizing != nullptr ? sanitizing : "") + ":detect_leaks=0";
    for (const char* calls : {"fsync,fdatasync", "unlink,unlinkat"}) {
        SCOPED_TRACE(calls);
        for (const auto& entry : fs::directory_iterator(rec)) fs::remove(entry);
        for (const std::string& take : takes) WriteBytes(In(take + ".wav"), kWave);
        const Finished swept =
            RunProgram({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E", noLeakCheck, "-e",
                        std::string("trace=") + calls, "-e",
                        std::string("inject=") + calls + ":signal=SIGTERM:when=1", program, rec});
        std::size_t converted = 0, kept = 0;
        for (const std::string& take : takes) {
            if (!fs::exists(In(take + ".wav"))) {
                converted += RunProgram({"/usr/bin/opusinfo", In(take + ".opus")}).status == 0;
            } else if (ReadBytes(In(take + ".wav")) == kWave && !fs::exists(In(take + ".opus"))) {
                ++kept;
            }
        }
        EXPECT_EQ(converted + kept, takes.size());
        EXPECT_EQ(swept.status, kept == 0 ? 0 : 1) << swept.output;
        EXPECT_NE(swept.output.find("Folder " + rec + ": " + std::to_string(converted) +
                                    " converted, " + std::to_string(kept) +
                                    " not converted, 0 converted but not deleted, "),
                  std::string::npos)
            << swept.output;
    }
}

TEST_F(Folder, SummaryGoesToTheLogBegunAnewWhenTheOldIsMovedAside) {
    // The first encoder to start moves the log aside, as logrotate would, while the
    // sweep, which opened it first, waits for its runs.
    const std::string log = root + "/program/conv.log";
    WriteBytes(encoder, "#!/bin/sh\nmkdir \"" + root + "/moved\" 2>/dev/null && mv \"" + log +
                            "\" \"" + log + ".1\"\nexec \"" SYSTEM_OPUSENC "\" \"$@\"\n");
    fs::permissions(encoder, fs::perms(0755));
    WriteBytes(root + "/program/conv.json", R"({"Logging":{"LogToFile":true}})");
    for (int i = 0; i < 6; ++i) WriteBytes(In("take" + std::to_string(i) + ".wav"), kWave);
    const Finished swept = RunProgram({program, rec});
    EXPECT_EQ(swept.status, 0) << swept.output;
    ASSERT_TRUE(fs::exists(log + ".1"));
    const std::string summary = "Folder " + rec +
                                ": 6 converted, 0 not converted, 0 converted but not deleted, "
                                "0 not started, 0 left alone, 0 left for later\n";
    const std::string begunAnew = ReadBytes(log);
    ASSERT_GE(begunAnew.size(), summary.size());
    EXPECT_EQ(begunAnew.substr(begunAnew.size() - summary.size()), summary) << begunAnew;
    // Every run's last line follows the log too.
    for (int i = 0; i < 6; ++i) {
        const std::string converted = In("take" + std::to_string(i) + ".wav") + ": converted into ";
        EXPECT_NE(begunAnew.find(converted), std::string::npos) << converted << "\n" << begunAnew;
    }
}

TEST_F(Folder, SweepBehindAReaderThatStopsReadingStartsNothingOnceStopped) {
    // The real encoder, each start of it told; one processor, so two runs at once.
    fs::create_directory(root + "/started");
    WriteBytes(encoder, "#!/bin/sh\nfor last; do :; done\n: >\"" + root +
                            "/started/$(basename \"$last\")\"\nexec \"" SYSTEM_OPUSENC
                            "\" \"$@\"\n");
    fs::permissions(encoder, fs::perms(0755));
    for (int i = 0; i < 4; ++i) WriteBytes(In("take" + std::to_string(i) + ".wav"), kWave);
    // Each run started tells the log of its recording.
    WriteBytes(root + "/program/conv.json", R"({"Logging":{"LogToFile":true}})");
    // Standard output a pipe already full that nobody reads.
    int ends[2];
    ASSERT_TRUE(FullPipe(ends));
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDOUT_FILENO);
    const std::vector<std::string> words{"/usr/bin/taskset", "-c", "0", program, rec};
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t sweep = -1;
    ASSERT_EQ(posix_spawn(&sweep, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // The first two runs have converted their recordings, and the sweep waits in a
    // poll: to pass on what the first wrote.
    for (int waited = 0; waited < 20000; waited += 10) {
        if (!fs::exists(In("take0.wav")) && !fs::exists(In("take1.wav")) && WaitsInPoll(sweep))
            break;
        usleep(10000);
    }
    ASSERT_FALSE(fs::exists(In("take0.wav")));
    ASSERT_FALSE(fs::exists(In("take1.wav")));
    ASSERT_TRUE(WaitsInPoll(sweep));
    ASSERT_EQ(kill(sweep, SIGTERM), 0);
    // The reader catches up at once: the lines held back and the summary still reach it.
    close(ends[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(sweep, &status, 0), sweep);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::set<std::string> started;
    for (const auto& entry : fs::directory_iterator(root + "/started"))
        started.insert(entry.path().filename());
    EXPECT_EQ(started, (std::set<std::string>{"take0.opus", "take1.opus"}));
    const std::string log = ReadBytes(root + "/program/conv.log");
    EXPECT_NE(log.find("take1.wav"), std::string::npos) << log;
    EXPECT_EQ(log.find("take2.wav"), std::string::npos) << log;
    // The summary, in the log and at the end of standard output.
    const std::string summary = "Folder " + rec +
                                ": 2 converted, 0 not converted, 0 converted but not deleted, "
                                "2 not started, 0 left alone, 0 left for later\n";
    EXPECT_NE(log.find(summary), std::string::npos) << log;
    const std::string lines = out.substr(std::min(out.find_first_not_of('x'), out.size()));
    ASSERT_GE(lines.size(), summary.size()) << lines;
    EXPECT_EQ(lines.substr(lines.size() - summary.size()), summary) << lines;
    for (const char* converted : {"take0.opus", "take1.opus"})
        EXPECT_EQ(RunProgram({"/usr/bin/opusinfo", In(converted)}).status, 0) << converted;
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(ReadBytes(In("take" + std::to_string(i) + ".wav")), kWave);
        EXPECT_FALSE(fs::exists(In("take" + std::to_string(i) + ".opus")));
    }
}

TEST_F(Folder, StoppedSweepStopsItsRunsKeepsEveryRecordingAndEndsByTheSignal) {
    // An encoder that writes the start of a stream, tells it runs, and takes a minute.
    fs::create_directory(root + "/running");
    WriteBytes(encoder,
               "#!/bin/sh\nfor last; do :; done\nprintf OggS >\"$last\"\n"
               "echo $$ >\"" +
                   root + "/running/$$\"\nexec sleep 60\n");
    fs::permissions(encoder, fs::perms(0755));
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        for (const auto& entry : fs::directory_iterator(root + "/running")) fs::remove(entry);
        for (int i = 0; i < 5; ++i) WriteBytes(In("take" + std::to_string(i) + ".wav"), kWave);
        // Two processors: three runs at once, two waiting.
        const pid_t sweep =
            Spawn({"/usr/bin/taskset", "-c", "0,1", program, rec}, root + "/sweep.out");
        ASSERT_GT(sweep, 0);
        std::vector<pid_t> encoders;
        for (int waited = 0; waited < 10000 && encoders.size() < 3; waited += 10) {
            usleep(10000);
            encoders.clear();
            for (const auto& entry : fs::directory_iterator(root + "/running"))
                encoders.push_back(std::atoi(entry.path().filename().c_str()));
        }
        ASSERT_EQ(encoders.size(), 3u);
        ASSERT_EQ(kill(sweep, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(sweep, &status, 0), sweep);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        for (const pid_t encoderProcess : encoders) {
            EXPECT_TRUE(kill(encoderProcess, 0) != 0 && errno == ESRCH);
        }
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(rec)) {
            left.insert(entry.path().filename());
            EXPECT_EQ(ReadBytes(entry.path()), kWave) << entry.path();
        }
        EXPECT_EQ(left, (std::set<std::string>{"take0.wav", "take1.wav", "take2.wav", "take3.wav",
                                               "take4.wav"}));
        EXPECT_EQ(Without(ReadBytes(root + "/sweep.out"),
                          {Cmdline("take0.wav", "take0.opus") + "Error converting " +
                               Named("take0.wav") + "\n",
                           Cmdline("take1.wav", "take1.opus") + "Error converting " +
                               Named("take1.wav") + "\n",
                           Cmdline("take2.wav", "take2.opus") + "Error converting " +
                               Named("take2.wav") + "\n"}),
                  "Folder " + rec +
                      ": 0 converted, 3 not converted, 0 converted but not deleted, "
                      "2 not started, 0 left alone, 0 left for later\n");
    }
}

// A cron tick while the last sweep still runs, and a recorder still writing: no
// sweep reports the other's work, or the recording still written, as a failure.
TEST_F(Folder, SecondSweepLeavesTheFolderToTheFirstAndRecordingsStillWrittenAreForLater) {
    // An encoder that tells it runs and waits for the gate before it encodes.
    fs::create_directory(root + "/running");
    WriteBytes(encoder, "#!/bin/sh\nfor last; do :; done\necho \"$last\" >>\"" + root +
                            "/encoded\"\ntouch \"" + root + "/running/$$\"\nwhile [ ! -e \"" +
                            root +
                            "/gate\" ]; do sleep 0.01; done\nexec " SYSTEM_OPUSENC " \"$@\"\n");
    fs::permissions(encoder, fs::perms(0755));
    for (const char* name : {"take1.wav", "take2.wav", "take3.wav", "held.wav"})
        WriteBytes(In(name), kWave);
    const int recorder = open(In("held.wav").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(recorder, 0);

    const pid_t first = Spawn({program, rec}, root + "/first.out");
    ASSERT_GT(first, 0);
    for (int waited = 0; waited < 10000 && fs::is_empty(root + "/running"); waited += 10)
        usleep(10000);
    ASSERT_FALSE(fs::is_empty(root + "/running"));
    const Finished second = RunProgram({program, rec});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output,
              "Folder " + rec + " is being swept by another conv run now, and is left to it\n");

    WriteBytes(root + "/gate", "");
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Without(ReadBytes(root + "/first.out"),
                      {Cmdline("take1.wav", "take1.opus"), Cmdline("take2.wav", "take2.opus"),
                       Cmdline("take3.wav", "take3.opus"),
                       Cmdline("held.wav", "held.opus") + "Left for later (" + Named("held.wav") +
                           ": another program still has it open for writing)\nError converting " +
                           Named("held.wav") + "\n"}),
              "Folder " + rec +
                  ": 3 converted, 0 not converted, 0 converted but not deleted, "
                  "0 not started, 0 left alone, 1 left for later\n");
    EXPECT_TRUE(fs::exists(In("held.wav")));

    // The recorder done, the next sweep converts it.
    close(recorder);
    const Finished next = RunProgram({program, rec});
    EXPECT_EQ(next.status, 0) << next.output;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(rec)) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"held.opus", "take1.opus", "take2.opus", "take3.opus"}));
    for (const std::string& opus : left)
        EXPECT_EQ(RunProgram({"/usr/bin/opusinfo", In(opus)}).status, 0) << opus;
    std::vector<std::string> encoded;
    std::istringstream told(ReadBytes(root + "/encoded"));
    for (std::string line; std::getline(told, line);) encoded.push_back(line);
    std::sort(encoded.begin(), encoded.end());
    EXPECT_EQ(encoded, (std::vector<std::string>{"./held.opus", "./take1.opus", "./take2.opus",
                                                 "./take3.opus"}))
        << "each encoded once";
}

}  // namespace
}  // namespace conv
