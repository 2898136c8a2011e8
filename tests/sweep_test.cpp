// A folder swept over fakes of its seams: which names are recordings, how the
// children's ends add up, and what the sweep writes and returns when they end.
#include "run/sweep.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "run/run.h"
#include "tests/fakes/children.h"
#include "tests/fakes/folder.h"
#include "tests/fakes/log.h"
#include "tests/fakes/owner.h"
#include "tests/fakes/program.h"
#include "tests/temp_dir.h"
#include "tests/wave.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

TEST(Sweep, RecordingsAreTheNamesWithTheirExtensionsInAnyCase) {
    for (const char* name : {"take1.wav", "TAKE1.WAV", "a.Wave", "a.aif", "a.AIFF", "a.aifc",
                             "a.FLAC", "a.oga", ".wav", "two.dots.wav"}) {
        EXPECT_TRUE(IsRecordingName(name)) << name;
    }
    for (const char* name : {"take1.opus", "take1.wav.bak", "take1.ogg", "take1.wa", "wav",
                             "take1.wav.", "take1.mp3", "take1.flac~"}) {
        EXPECT_FALSE(IsRecordingName(name)) << name;
    }
}

TEST(Sweep, AChildsLastLineIsEndedWhereItHasNoLineBreak) {
    EXPECT_EQ(AsWholeLines("", PosixStyle()), "");
    EXPECT_EQ(AsWholeLines("cmdline = x\n", PosixStyle()), "cmdline = x\n");
    EXPECT_EQ(AsWholeLines("cmdline = x\nError converting a", PosixStyle()),
              "cmdline = x\nError converting a\n");
    const PathStyle windows = WindowsStyle(nullptr);
    EXPECT_EQ(AsWholeLines("cmdline = x\r\n", windows), "cmdline = x\r\n");
    EXPECT_EQ(AsWholeLines("Error converting a", windows), "Error converting a\r\n");
}

TEST(Sweep, StatusIsTheWorstOfTheChildrenThoseLeftForLaterNoFailure) {
    const ChildEnd held = Exited(
        1, "cmdline = a\n" + LaterLine("./a.wav", "still written") + "Error converting ./a.wav",
        "./a.wav");
    const ChildEnd live = Exited(1,
                                 LaterLine("./b.wav", "converted by another run") +
                                     "Output file already exists (./b.opus), exiting\n",
                                 "./b.wav");
    // A name that puts the line into its run's messages: "cmdline = ... \"NAME\" ..." and
    // "Error converting NAME" hold, on a line of their own, what a later run writes.
    const std::string crafted = "./x\n" + LaterLine("./x", "y") + ".wav";
    const struct {
        const char* name;
        std::vector<ChildEnd> ends;
        int status;
        const char* counts;  // converted, not converted, not deleted, left for later
    } cases[] = {
        {"none", {}, ExitConverted, "0 0 0 0"},
        {"all converted", {Exited(0), Exited(0)}, ExitConverted, "2 0 0 0"},
        {"one not deleted", {Exited(0), Exited(2)}, ExitNotDeleted, "1 0 1 0"},
        {"one not converted", {Exited(2), Exited(1), Exited(0)}, ExitNotConverted, "1 1 1 0"},
        {"a run that failed", {Exited(0), Exited(-1)}, ExitNotConverted, "1 1 0 0"},
        {"a child killed", {Exited(2), Killed()}, ExitNotConverted, "0 1 1 0"},
        {"the encoder missing",
         {Exited(2), Exited(-2), Exited(1)},
         ExitEncoderNotStarted,
         "0 2 1 0"},
        {"only later ones not converted", {Exited(0), held, live}, ExitConverted, "1 0 0 2"},
        {"later ones beside a failure", {held, Exited(1)}, ExitNotConverted, "0 1 0 1"},
        {"later ones beside one not deleted", {live, Exited(2)}, ExitNotDeleted, "0 0 1 1"},
        {"the line in a name, not on a line of its own",
         {Exited(1, "Error converting ./x " + LaterLine("./x", "z"), "./x")},
         ExitNotConverted,
         "0 1 0 0"},
        {"the line on a line of its own from a name with a line break",
         {Exited(1, "cmdline = \"" + crafted + "\"\nError converting " + crafted, crafted)},
         ExitNotConverted,
         "0 1 0 0"},
        {"the line naming another recording",
         {Exited(1, LaterLine("./b.wav", "still written"), "./a.wav")},
         ExitNotConverted,
         "0 1 0 0"},
        {"the line from a run that ended otherwise",
         {Exited(-1, LaterLine("./a", "b"), "./a")},
         ExitNotConverted,
         "0 1 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SweepTally tally;
        for (const ChildEnd& end : c.ends) tally.Count(end);
        EXPECT_EQ(tally.Status(), c.status);
        EXPECT_EQ(std::to_string(tally.converted) + " " + std::to_string(tally.notConverted) + " " +
                      std::to_string(tally.notDeleted) + " " + std::to_string(tally.leftForLater),
                  c.counts);
    }
}

class SweepOverFakes : public ::testing::Test {
protected:
    FakeProgram program;
    FakeFolder folder;
    FakeChildren children;
    FakeOwner owner;
    FakeLog log;
    Settings settings;
    TempDir dir;  // where the program lies, with its settings file

    void SetUp() override {
        program.executablePath = children.program = dir / "conv";
        program.firstArgument = "/rec";
        folder.files = {"c.flac", "notes.txt", "a.wav", "b.AIFF", "d.opus", "e.oga"};
    }
    int Sweep() { return SweepFolder(program, "/rec", folder, children, owner, log, settings); }
};

TEST_F(SweepOverFakes, RecordingLeftUnderAPrivateNameIsRunForByItsOwnName) {
    folder.files = {"a.wav.conv-removing",
                    "b.flac.conv-removing3",
                    "b.flac",
                    "notes.txt.conv-removing",
                    "c.wav.conv-removingx",
                    std::string(200, 'd') + "~0123456789abcdef.conv-removing"};
    EXPECT_EQ(Sweep(), 0);
    EXPECT_EQ(children.started, (std::vector<std::string>{"/rec/a.wav", "/rec/b.flac"}));
}

TEST_F(SweepOverFakes, FolderRootMayNotTrustStartsNothing) {
    owner.folderOpenToOthers = true;
    EXPECT_EQ(Sweep(), 1);
    EXPECT_EQ(owner.askedFor, "/rec");
    EXPECT_TRUE(children.started.empty());
    EXPECT_EQ(program.written, std::string("Folder /rec ") + Owner::kOpenFolder + ", exiting\n");
}

TEST_F(SweepOverFakes, EachRecordingRunsOnceAtMostMostAtOnceTogetherItsOutputWhole) {
    children.ends["/rec/b.AIFF"] = Exited(1, "cmdline = b\nError converting /rec/b.AIFF");
    children.ends["/rec/c.flac"] = Exited(2, "cmdline = c\nError deleting /rec/c.flac");
    EXPECT_EQ(Sweep(), ExitNotConverted);
    EXPECT_EQ(children.started,
              (std::vector<std::string>{"/rec/a.wav", "/rec/b.AIFF", "/rec/c.flac", "/rec/e.oga"}));
    EXPECT_EQ(children.mostRunning, 2u);
    EXPECT_EQ(program.passedOn,
              "cmdline = /rec/a.wav\n"
              "cmdline = b\nError converting /rec/b.AIFF\n"
              "cmdline = c\nError deleting /rec/c.flac\n"
              "cmdline = /rec/e.oga\n");
    EXPECT_EQ(program.written,
              "Folder /rec: 2 converted, 1 not converted, 1 converted but not deleted, "
              "0 not started, 0 left alone, 0 left for later\n");
}

TEST_F(SweepOverFakes, ProgressIsShownAsEachRunEndsAndTakenAwayBeforeTheSummary) {
    children.ends["/rec/a.wav"] = Exited(1, "cmdline = a\nError converting /rec/a.wav");
    children.ends["/rec/b.AIFF"] = Exited(2, "cmdline = b\nError deleting /rec/b.AIFF");
    children.ends["/rec/c.flac"] =
        Exited(1, LaterLine("/rec/c.flac", "still written") + "Error converting /rec/c.flac");
    EXPECT_EQ(Sweep(), ExitNotConverted);
    EXPECT_EQ(program.progress, (std::vector<std::string>{
                                    "Folder /rec: 0 of 4 done, 0 converted, 0 not converted",
                                    "Folder /rec: 1 of 4 done, 0 converted, 1 not converted",
                                    "Folder /rec: 2 of 4 done, 0 converted, 1 not converted",
                                    "Folder /rec: 3 of 4 done, 0 converted, 1 not converted",
                                    "Folder /rec: 4 of 4 done, 1 converted, 1 not converted",
                                    "",
                                }));
}

TEST_F(SweepOverFakes, MissingEncoderOrAStopStartsNoFurtherChildAndWaitsForTheRunning) {
    const std::string missing = "cmdline = b\nCreateProcess for opusenc.exe failed (2)";
    enum What { EncoderMissing, StopDuringAWait, StopWhileALineIsWritten };
    const struct {
        const char* name;
        What what;
        int status;
        std::size_t started;
        const char* summary;
    } cases[] = {
        {"the encoder missing", EncoderMissing, ExitEncoderNotStarted, 3,
         "Folder /rec: 2 converted, 1 not converted, 0 converted but not deleted, "
         "1 not started, 0 left alone, 0 left for later\n"},
        {"a stop", StopDuringAWait, ExitNotConverted, 2,
         "Folder /rec: 1 converted, 1 not converted, 0 converted but not deleted, "
         "2 not started, 0 left alone, 0 left for later\n"},
        // a's lines are being written when the stop comes: b, running, ends as it may.
        {"a stop while a run's lines are written", StopWhileALineIsWritten, ExitConverted, 2,
         "Folder /rec: 2 converted, 0 not converted, 0 converted but not deleted, "
         "2 not started, 0 left alone, 0 left for later\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        children = FakeChildren();
        children.program = program.executablePath;
        program.written.clear();
        children.mostAtOnce = 2;
        if (c.what == EncoderMissing) {
            // b ends with -2 while c runs: c is waited for, e is never started.
            children.ends["/rec/a.wav"] = Exited(0, "cmdline = a\n");
            children.ends["/rec/b.AIFF"] = Exited(-2, missing);
        } else if (c.what == StopDuringAWait) {
            children.stopAtWait = 1;
            children.ends["/rec/b.AIFF"] = Killed();
        } else {
            children.stopAfterWait = 1;
        }
        EXPECT_EQ(Sweep(), c.status);
        EXPECT_EQ(children.started.size(), c.started);
        EXPECT_EQ(program.written, c.summary);
    }
}

TEST_F(SweepOverFakes, TheSweepsOwnLinesGoToTheLogTheRunsLinesStayTheirs) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    folder.heads["/rec/e.oga"] =
        std::string("OggS\0\x02", 6) + std::string(20, '\0') + std::string("\x01\x1e\x01vorbis", 9);
    children.stopAtWait = 1;
    EXPECT_EQ(Sweep(), ExitConverted);
    EXPECT_EQ(log.openedAt, dir / "conv.log");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "settings: read " + dir / "conv.json",
                  "Left alone (/rec/e.oga: Ogg Vorbis, a form the encoder does not read)",
                  "Folder /rec: 2 converted, 0 not converted, 0 converted but not "
                  "deleted, 1 not started, 1 left alone, 0 left for later",
              }));
    // With the log off, nothing is kept, and a settings file that is not there is written.
    fs::remove(dir / "conv.json");
    log = FakeLog();
    children = FakeChildren();
    children.program = program.executablePath;
    EXPECT_EQ(Sweep(), ExitConverted);
    EXPECT_EQ(log.openedAt, "");
    EXPECT_TRUE(fs::exists(dir / "conv.json"));
}

TEST_F(SweepOverFakes, ChildThatCannotStartEndsTheSweepWithMinusOne) {
    children.startFailsFor = "/rec/b.AIFF";
    EXPECT_EQ(Sweep(), ExitFailed);
    EXPECT_EQ(children.started, std::vector<std::string>{"/rec/a.wav"});
    EXPECT_EQ(program.written,
              "conv cannot be started for /rec/b.AIFF (Resource temporarily unavailable), "
              "exiting\n"
              "Folder /rec: 1 converted, 0 not converted, 0 converted but not deleted, "
              "3 not started, 0 left alone, 0 left for later\n");
}

TEST_F(SweepOverFakes, UnexpectedFailureEndsTheSweepAndSaysSo) {
    children.startRaisesFor = "/rec/b.AIFF";
    EXPECT_EQ(Sweep(), ExitFailed);
    EXPECT_EQ(children.started, std::vector<std::string>{"/rec/a.wav"});
    EXPECT_EQ(program.written, "The sweep of /rec failed unexpectedly (out of memory), exiting\n");
}

TEST_F(SweepOverFakes, FolderThatCannotBeListedConvertsNothing) {
    folder.unlisted = "Permission denied";
    EXPECT_EQ(Sweep(), ExitNotConverted);
    EXPECT_TRUE(children.started.empty());
    EXPECT_EQ(program.written, "Folder cannot be read (/rec: Permission denied), exiting\n");
}

TEST_F(SweepOverFakes, EmptyFolderEndsConverted) {
    folder.files = {"notes.txt"};
    EXPECT_EQ(Sweep(), ExitConverted);
    EXPECT_EQ(program.written,
              "Folder /rec: 0 converted, 0 not converted, 0 converted but not deleted, "
              "0 not started, 0 left alone, 0 left for later\n");
}

TEST_F(SweepOverFakes, FormsTheEncoderDoesNotReadAreLeftAloneAndCountedSo) {
    WaveLayout mp3;
    mp3.form = {"MP3", 0x55, 0};
    folder.heads["/rec/e.oga"] =
        std::string("OggS\0\x02", 6) + std::string(20, '\0') + std::string("\x01\x1e\x01vorbis", 9);
    folder.heads["/rec/b.AIFF"] = Wave(mp3, std::string(417, '\xff'));
    children.ends["/rec/c.flac"] = Exited(1, "cmdline = c\nError converting /rec/c.flac");
    EXPECT_EQ(Sweep(), ExitNotConverted);
    EXPECT_EQ(children.started, (std::vector<std::string>{"/rec/a.wav", "/rec/c.flac"}));
    EXPECT_EQ(program.written,
              "Left alone (/rec/b.AIFF: MP3 in a WAV file, a form the encoder does not read)\n"
              "Left alone (/rec/e.oga: Ogg Vorbis, a form the encoder does not read)\n"
              "Folder /rec: 1 converted, 1 not converted, 0 converted but not deleted, "
              "0 not started, 2 left alone, 0 left for later\n");
    // Left alone, the rest converted: the sweep did all it could.
    children = FakeChildren();
    children.program = program.executablePath;
    program.written.clear();
    EXPECT_EQ(Sweep(), ExitConverted);
}

TEST_F(SweepOverFakes, RecordingsLeftForLaterAreCountedApartAndEndItConverted) {
    const std::string later =
        "cmdline = b\n" + LaterLine("/rec/b.AIFF", "another program still has it open for writing");
    children.ends["/rec/b.AIFF"] = Exited(1, later + "Error converting /rec/b.AIFF");
    EXPECT_EQ(Sweep(), ExitConverted);
    EXPECT_NE(program.passedOn.find(later + "Error converting /rec/b.AIFF\n"), std::string::npos);
    EXPECT_EQ(program.written,
              "Folder /rec: 3 converted, 0 not converted, 0 converted but not deleted, "
              "0 not started, 0 left alone, 1 left for later\n");
}

TEST_F(SweepOverFakes, FolderAnotherRunSweepsIsLeftToIt) {
    folder.claim = FolderClaim::SweptByAnother;
    EXPECT_EQ(Sweep(), ExitConverted);
    EXPECT_TRUE(children.started.empty());
    EXPECT_EQ(program.written,
              "Folder /rec is being swept by another conv run now, and is left to it\n");
    // Where the file system keeps no claim, the sweep goes on.
    folder.claim = FolderClaim::Failed;
    program.written.clear();
    EXPECT_EQ(Sweep(), ExitConverted);
    EXPECT_EQ(children.started.size(), 4u);
}

TEST_F(SweepOverFakes, OnlyAFolderNamedIsSweptAndTheOptionsStayOptions) {
    for (const char* argument : {"--help", "--version", "/rec/a.wav", ""}) {
        program.firstArgument = argument;
        EXPECT_EQ(FolderToSweep(program, folder), "") << argument;
    }
    program.firstArgument = "/rec";
    EXPECT_EQ(FolderToSweep(program, folder), "/rec");
}

}  // namespace
}  // namespace conv
