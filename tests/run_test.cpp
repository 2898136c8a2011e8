// The run over fakes of its seams, with the files in memory: for success and each
// way a conversion can end, what the run leaves (files, lines, status).
#include "run/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/default_document.h"
#include "tests/fakes/encoder.h"
#include "tests/fakes/files.h"
#include "tests/fakes/log.h"
#include "tests/fakes/owner.h"
#include "tests/fakes/program.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tag_files.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

namespace conv {
namespace {

const std::string kInput = "/rec/take1.wav";
const std::string kOutput = "/rec/take1.opus";

// Everything one run meets: the program in `folder`, the recording kInput, the
// encoder and the log; a fresh one for each case of a table.
struct Fakes {
    explicit Fakes(const std::string& folder) {
        program.executablePath = folder + "/conv";
        files.Write(kInput, ToneWave());
    }

    int RunIt() { return RunConversion(program, files, encoder, log, owner, settings); }

    Settings settings{};
    FakeProgram program;
    FakeFiles files;
    FakeEncoder encoder{files};
    FakeLog log;
    FakeOwner owner;
};

class Run : public ::testing::Test {
public:
    TempDir dir;
    Fakes fakes{dir.path().generic_string()};
    Settings& settings = fakes.settings;
    FakeProgram& program = fakes.program;
    FakeFiles& files = fakes.files;
    FakeEncoder& encoder = fakes.encoder;
    FakeLog& log = fakes.log;

    int RunIt() { return fakes.RunIt(); }

    std::string Cmdline() const {
        return "cmdline = \"" + dir / "opusenc" + "\" --vbr --bitrate 32 \"" + kInput + "\" \"" +
               kOutput + "\" \n";
    }
};

TEST_F(Run, ConvertsThenKeepsTheOutputAsTheRecordingAndRemovesTheSource) {
    files.entries[kInput].version.mode = 0440;
    EXPECT_EQ(RunIt(), 0);
    EXPECT_EQ(program.written, Cmdline());
    EXPECT_FALSE(files.Has(kInput));
    ASSERT_TRUE(files.Has(kOutput));
    EXPECT_EQ(files.At(kOutput).bytes, ToneOpus());
    EXPECT_EQ(files.At(kOutput).version.mode, 0440u);
    EXPECT_EQ(files.At(kOutput).version.modified, 1234);
    EXPECT_EQ(ReadText(dir / "conv.json"), DefaultDocument);
}

TEST_F(Run, EveryOtherEndLeavesTheSourceAndSaysWhy) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    const std::string converting = "Error converting " + kInput;
    const std::string deleting = "Error deleting " + kInput;
    using Setup = std::function<void(Fakes&)>;
    const auto encoderDoes = [](FakeEncoder::Work work) {
        return [work](Fakes& t) { t.encoder.work = work; };
    };
    const struct Case {
        const char* name;
        Setup setUp;
        int status;
        std::string after;   // what follows the cmdline line; the whole output when no encoder ran
        bool cmdline;        // the cmdline line comes first
        std::string source;  // the source as it is left (empty: the tone as written)
        const char* output;  // what is left at the output path: "" nothing, "tone", or its bytes
        const char* why;     // what the log says of it, in part
    } cases[] = {
        {"no file named", [](Fakes& t) { t.program.firstArgument = ""; }, -1,
         "Argument is missing (name of the file to process), exiting\n", false, "", "",
         "not converted: no file named"},
        {"input already Opus", [](Fakes& t) { t.program.firstArgument = "/rec/a.OPUS"; }, 1,
         "Input file already has the .opus extension (/rec/a.OPUS), exiting\n", false, "", "",
         "/rec/a.OPUS: not converted: it is an Opus file already"},
        {"output already there", [](Fakes& t) { t.files.Write(kOutput, "earlier take"); }, 1,
         "Output file already exists (" + kOutput + "), exiting\n", false, "", "earlier take",
         "is there already"},
        {"output a live run holds",
         [](Fakes& t) {
             t.files.Write(kOutput, "OggS live");
             t.files.entries.at(kOutput).mark = "live";
             t.files.entries.at(kOutput).held = true;
         },
         1,
         "Left for later (" + kInput + ": another conv run is converting it now)\n" +
             "Output file already exists (" + kOutput + "), exiting\n",
         false, "", "OggS live", "is there already: another conv run is converting it now"},
        {"output cannot be created", [](Fakes& t) { t.files.reserveFails = true; }, 1, converting,
         true, "", "", "cannot be created: the disk says no"},
        {"encoder missing", [](Fakes& t) { t.encoder.startError = 2; }, -2,
         "CreateProcess for opusenc.exe failed (2)", true, "", "",
         "could not be started (2): no such file"},
        {"exit code unknown", [](Fakes& t) { t.encoder.exit = EncoderExit{}; }, 1,
         "Could not get status code from opusenc.exe", true, "", "", "exit code could not be had"},
        {"encoder failed after writing",
         [](Fakes& t) {
             t.encoder.exit.code = 1;
             t.encoder.exit.errors = "Error: unsupported input file\nSecond line";
         },
         1, converting, true, "", "", "the encoder said: Error: unsupported input file"},
        {"encoder killed", [](Fakes& t) { t.encoder.exit.code = 0xC0000005u; }, 1, converting, true,
         "", "", "exit code 3221225477"},
        {"conv asked to stop while it waited", [](Fakes& t) { t.encoder.exit.stoppedBy = 15; }, 1,
         converting, true, "", "", "asked to stop (signal 15)"},
        {"exit 0 with nothing written", encoderDoes([](FakeFiles&, const EncoderCall&) {}), 1,
         converting, true, "", "", "is empty, or no longer the file conv created"},
        {"exit 0 with no Opus stream", encoderDoes([](FakeFiles& f, const EncoderCall& c) {
             f.Write(c.outputPath, "OggS junk");
         }),
         1, converting, true, "", "", "not one whole Ogg Opus stream"},
        {"exit 0 with another file in the output's place",
         encoderDoes(
             [](FakeFiles& f, const EncoderCall& c) { f.Replace(c.outputPath, "not ours"); }),
         1, converting, true, "", "not ours", "no longer the file conv created"},
        {"output shorter than the source",
         [](Fakes& t) {
             t.files.Write(kInput, PcmWave(48000, 1, std::vector<std::int16_t>(96000)));
         },
         1, converting, true, PcmWave(48000, 1, std::vector<std::int16_t>(96000)), "",
         "the Opus file holds 1.000 s, the recording 2.000 s"},
        {"output cannot be flushed", [](Fakes& t) { t.files.flushFails = true; }, 1, converting,
         true, "", "", "cannot be flushed to disk: the disk says no"},
        {"output cannot be read back", [](Fakes& t) { t.files.outputUnreadable = true; }, 1,
         converting, true, "", "", "take1.opus cannot be read: the disk says no"},
        {"source grew under the encoder", encoderDoes([](FakeFiles& f, const EncoderCall& c) {
             f.Write(c.outputPath, ToneOpus());
             f.Write(kInput, ToneWave() + "more");
         }),
         1, converting, true, ToneWave() + "more", "", "it changed while it was encoded"},
        {"source replaced under the encoder", encoderDoes([](FakeFiles& f, const EncoderCall& c) {
             f.Write(c.outputPath, ToneOpus());
             f.Replace(kInput, ToneWave());
         }),
         1, converting, true, "", "", "it changed while it was encoded"},
        {"source's metadata changed under the encoder",
         encoderDoes([](FakeFiles& f, const EncoderCall& c) {
             f.Write(c.outputPath, ToneOpus());
             ++f.entries[kInput].version.changed;
         }),
         1, converting, true, "", "", "it changed while it was encoded"},
        {"source still held open for writing",
         [](Fakes& t) { t.files.sourceHeldForWriting = true; }, 1,
         "Left for later (" + kInput + ": another program still has it open for writing)\n" +
             converting,
         true, "", "", "another program still has it open for writing"},
        {"source cannot be removed", [](Fakes& t) { t.files.removeFails = true; }, 2, deleting,
         true, "", "tone", "but it cannot be deleted: the disk says no"},
        {"no writer check offered", [](Fakes& t) { t.files.leaseNotOffered = true; }, 2, deleting,
         true, "", "tone",
         "but not deleted: conv cannot tell whether another program still writes it"},
        {"its folder refused by root", [](Fakes& t) { t.owner.folderOpenToOthers = true; }, 1,
         converting, false, "", "",
         "not converted: the folder /rec may be changed by users other than its owner"},
        {"a failure raised inside", [](Fakes& t) { t.encoder.raiseOnStart = true; }, -1, "", true,
         "", "", "take1.wav: the run failed unexpectedly: out of handles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes t(dir.path().generic_string());
        c.setUp(t);
        const FakeFiles& files = t.files;
        const FakeProgram& program = t.program;
        const FakeLog& log = t.log;
        const std::string inputBefore = files.At(kInput).bytes;
        EXPECT_EQ(t.RunIt(), c.status);
        EXPECT_EQ(program.written, (c.cmdline ? Cmdline() : "") + c.after);
        ASSERT_TRUE(files.Has(kInput));
        EXPECT_EQ(files.At(kInput).bytes, c.source.empty() ? inputBefore : c.source);
        const std::string output = c.output;
        EXPECT_EQ(files.Has(kOutput), !output.empty());
        if (files.Has(kOutput) && !output.empty()) {
            EXPECT_EQ(files.At(kOutput).bytes, output == "tone" ? ToneOpus() : output);
        }
        EXPECT_EQ(log.openedAt, dir / "conv.log");
        const bool told = std::any_of(
            log.lines.begin(), log.lines.end(),
            [&](const std::string& line) { return line.find(c.why) != std::string::npos; });
        EXPECT_TRUE(told) << ::testing::PrintToString(log.lines);
        // The log's last words, once, where a person at a terminal looks, after the
        // encoder's own where it said any.
        std::vector<std::string> explained;
        for (const std::string& line : log.lines) {
            if (line.find(": the encoder said: ") != std::string::npos)
                explained.push_back("conv: " + line);
        }
        explained.push_back("conv: " + log.lines.back());
        EXPECT_EQ(program.explained, explained);
    }
}

TEST_F(Run, CauseIsExplainedWithTheLogOffAndNothingWhenConverted) {
    EXPECT_EQ(RunIt(), 0);
    EXPECT_TRUE(program.explained.empty());
    EXPECT_TRUE(log.openedAt.empty());
    // The encoder's own last words come first, as the log would have them.
    encoder.exit.code = 1;
    encoder.exit.errors = "Invalid bit-rate: 3\nDid you mistake bits for kilobits?\n";
    files.Write(kInput, ToneWave());
    files.entries.erase(kOutput);
    EXPECT_EQ(RunIt(), 1);
    EXPECT_EQ(program.explained,
              (std::vector<std::string>{
                  "conv: " + kInput + ": the encoder said: Invalid bit-rate: 3",
                  "conv: " + kInput + ": the encoder said: Did you mistake bits for kilobits?",
                  "conv: " + kInput + ": not converted: the encoder ended with exit code 1"}));
    EXPECT_TRUE(log.openedAt.empty());
    // After the status line a script reads, the system's words for why the encoder
    // could not be started.
    program.explained.clear();
    program.written.clear();
    encoder.startError = 2;
    EXPECT_EQ(RunIt(), -2);
    EXPECT_EQ(program.written, Cmdline() + "CreateProcess for opusenc.exe failed (2)");
    EXPECT_EQ(program.explained,
              (std::vector<std::string>{"conv: " + kInput +
                                        ": not converted: the encoder could not be started (2): "
                                        "no such file"}));
}

TEST_F(Run, LogNamesARelativeRecordingByItsFullPathAndNothingElseChanges) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    const struct {
        const char* name;
        std::string given;
        std::string workingFolder;  // empty: it cannot be had
        std::string logged;
    } cases[] = {
        {"a name in the working folder", "take1.wav", "/rec", "/rec/take1.wav"},
        {"a name in the root", "take1.wav", "/", "/take1.wav"},
        {"a name in a folder below", "b/take1.wav", "/rec/a", "/rec/a/b/take1.wav"},
        {"a full path", kInput, "/elsewhere", kInput},
        {"a working folder that cannot be had", "take1.wav", "", "take1.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes t(dir.path().generic_string());
        t.files.Write(c.given, ToneWave());
        t.program.firstArgument = c.given;
        t.program.workingFolder = c.workingFolder;
        t.encoder.exit.code = 1;
        const FakeProgram& program = t.program;
        const FakeLog& log = t.log;
        EXPECT_EQ(t.RunIt(), 1);
        const std::string outputGiven = OutputPathFor(c.given, PosixStyle());
        const std::string shown = "cmdline = \"" + dir / "opusenc" + "\" --vbr --bitrate 32 \"" +
                                  c.given + "\" \"" + outputGiven + "\" \n";
        EXPECT_EQ(program.written, shown + "Error converting " + c.given);
        ASSERT_EQ(t.encoder.calls.size(), 1u);
        EXPECT_EQ(t.encoder.calls[0].inputPath, c.given);
        EXPECT_EQ(t.encoder.calls[0].outputPath, outputGiven);
        EXPECT_TRUE(log.Has(c.logged + ": encoder told: " + shown.substr(10, shown.size() - 11)))
            << ::testing::PrintToString(log.lines);
        EXPECT_TRUE(log.Has(c.logged + ": not converted: the encoder ended with exit code 1"));
        EXPECT_EQ(program.explained,
                  (std::vector<std::string>{
                      "conv: " + c.given + ": not converted: the encoder ended with exit code 1"}));
        if (c.workingFolder.empty()) {
            EXPECT_TRUE(
                log.Has("take1.wav: the folder conv was started in cannot be had, so the "
                        "name is as given: no such folder"));
        }
    }
    // The Opus file in the log lines is the one beside the recording's full path.
    Fakes t(dir.path().generic_string());
    t.files.Write("take1.wav", ToneWave());
    t.program.firstArgument = "take1.wav";
    t.program.workingFolder = "/rec";
    EXPECT_EQ(t.RunIt(), 0);
    EXPECT_TRUE(t.log.Has("/rec/take1.wav: converted into /rec/take1.opus"));
    EXPECT_TRUE(t.files.Has("take1.opus"));
}

TEST_F(Run, WindowsDeviceNameIsRefusedBeforeAnythingIsTouched) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    program.style = WindowsStyle(nullptr);
    program.workingFolder = "C:\\rec";
    for (const std::string name : {"CON.wav", "aux.wav", "C:\\rec\\Com1.flac.", "nul"}) {
        SCOPED_TRACE(name);
        program.written.clear();
        log.lines.clear();
        program.firstArgument = name;
        files.Write(name, ToneWave());
        EXPECT_EQ(RunIt(), 1);
        EXPECT_EQ(program.written, "Input file is a device name (" + name + "), exiting\n");
        const std::string full = name.find('\\') == std::string::npos ? "C:\\rec\\" + name : name;
        EXPECT_EQ(log.lines.back(),
                  full + ": not converted: its name is one Windows keeps for a device");
        EXPECT_TRUE(encoder.calls.empty());
        EXPECT_EQ(files.At(name).bytes, ToneWave());
        EXPECT_EQ(files.entries.size(), 2u);  // the recording and this one
        files.entries.erase(name);
    }
}

TEST_F(Run, RecordingStillBeingWrittenStartsNoEncoder) {
    files.sourceHeldForWriting = true;
    EXPECT_EQ(RunIt(), 1);
    EXPECT_EQ(program.written, Cmdline() + "Left for later (" + kInput +
                                   ": another program still has it open for writing)\n" +
                                   "Error converting " + kInput);
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_FALSE(files.Has(kOutput));
    EXPECT_EQ(files.At(kInput).bytes, ToneWave());
}

TEST_F(Run, SamplesTheEncoderWouldMisreadStartNoEncoder) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    WaveLayout slots{48000, 2, kPcm24};  // arecord -f S24_LE
    slots.slotBytes = 4;
    const std::string recording = WaveOf(slots, 4800);
    files.Write(kInput, recording);
    EXPECT_EQ(RunIt(), 1);
    EXPECT_EQ(program.written, Cmdline() + "Error converting " + kInput);
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_FALSE(files.Has(kOutput));
    EXPECT_EQ(files.At(kInput).bytes, recording);
    EXPECT_EQ(log.lines.back(),
              kInput +
                  ": not converted: 24-bit samples in 4-byte slots, which the encoder "
                  "misreads: `sox IN -b 24 OUT` packs them");
}

TEST_F(Run, FlacDecodedWhileEncodingProvesOnlyTheRecordingLeftUntouched) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    const struct {
        const char* name;
        std::string source;
        FakeEncoder::Work work;
        int status;
        const char* why;
    } cases[] = {
        {"FLAC without a total", Flac(48000, 48000, 0), FakeEncoder::WriteTone, 0,
         "converted into"},
        {"Ogg FLAC", Flac(48000, 48000, 0, FlacContainer::Ogg), FakeEncoder::WriteTone, 0,
         "converted into"},
        {"shorter than its Opus file", Flac(48000, 24000, 0), FakeEncoder::WriteTone, 1,
         "the Opus file holds 1.000 s, the recording 0.500 s"},
        // Decoded as it was, then rewritten in place: what was decoded is not what is there.
        {"rewritten while it was encoded", Flac(48000, 48000, 0),
         [](FakeFiles& f, const EncoderCall& c) {
             f.Write(c.outputPath, ToneOpus());
             f.Write(kInput, Flac(48000, 24000, 0));
         },
         1, "it changed while it was encoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.Write(kInput, c.source);
        files.entries.erase(kOutput);
        encoder.work = c.work;
        log = FakeLog();
        EXPECT_EQ(RunIt(), c.status);
        EXPECT_EQ(files.Has(kInput), c.status != 0);
        const bool told = std::any_of(
            log.lines.begin(), log.lines.end(),
            [&](const std::string& line) { return line.find(c.why) != std::string::npos; });
        EXPECT_TRUE(told) << ::testing::PrintToString(log.lines);
    }
}

TEST_F(Run, RecordingsTagsGoIntoItsOpusFileWhichIsThenProvenAsItWillStay) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    // The tone of ToneWave(), after its 44 bytes of header, and twice as long.
    const std::string tone = ToneWave().substr(44);
    const std::string title = InfoList({{"INAM", "Take 2"}});
    const std::string longComment = InfoList({{"ICMT", std::string(70000, 'n')}});
    const struct {
        const char* name;
        std::string source;
        std::string opus;  // what the encoder writes
        int status;
        std::vector<std::string> comments;  // the kept Opus file's, after the encoder's
        const char* why;
    } cases[] = {
        {"in the comment header's padding",
         Wave({48000, 1, kPcm16, false, "", title}, tone),
         ToneOpus(),
         0,
         {"TITLE=Take 2"},
         "(in its comment header's padding): TITLE"},
        {"a malformed chunk skipped",
         Wave({48000, 1, kPcm16, false, RiffChunk("bext", "short")}, tone),
         ToneOpus(),
         0,
         {},
         "tags: the \"bext\" chunk skipped: it holds 5 bytes"},
        {"an Opus file too short, its pages rewritten",
         Wave({48000, 1, kPcm16, false, "", longComment}, tone + tone),
         ToneOpus(),
         1,
         {},
         "the Opus file holds 1.000 s, the recording 2.000 s"},
        {"an Opus file cut short, its pages rewritten",
         Wave({48000, 1, kPcm16, false, "", longComment}, tone),
         ToneOpus().substr(0, ToneOpus().size() - 50),
         1,
         {},
         "the Opus file is not one whole Ogg Opus stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.Write(kInput, c.source);
        files.entries.erase(kOutput);
        const std::string opus = c.opus;
        encoder.work = [opus](FakeFiles& f, const EncoderCall& call) {
            f.Write(call.outputPath, opus);
        };
        log = FakeLog();
        EXPECT_EQ(RunIt(), c.status);
        EXPECT_EQ(files.Has(kInput), c.status != 0);
        EXPECT_EQ(files.Has(kOutput), c.status == 0);
        if (c.status == 0) {
            std::vector<std::string> comments = CommentsOf(ToneOpus());
            comments.insert(comments.end(), c.comments.begin(), c.comments.end());
            EXPECT_EQ(CommentsOf(files.At(kOutput).bytes), comments);
        }
        const bool told = std::any_of(
            log.lines.begin(), log.lines.end(),
            [&](const std::string& line) { return line.find(c.why) != std::string::npos; });
        EXPECT_TRUE(told) << ::testing::PrintToString(log.lines);
    }
}

TEST_F(Run, EncoderThatFailsOrIsStoppedEndsTheDecodeAtOnce) {
    const std::string minute = Flac(44100, 44100 * 60, 0);
    std::atomic<std::uint64_t> read{0};
    files.sourceRead = &read;
    // The encoder ends once the decode beside it is under way.
    encoder.work = [&](FakeFiles&, const EncoderCall&) {
        for (int wait = 0; wait < 10000 && read.load() <= 33; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (const EncoderExit& exit : {EncoderExit{true, 1, 0, ""}, EncoderExit{true, 0, 15, ""}}) {
        SCOPED_TRACE(exit.code);
        files.Write(kInput, minute);
        read = 0;
        encoder.exit = exit;
        EXPECT_EQ(RunIt(), 1);
        EXPECT_GT(read.load(), 33u) << "the decode had begun";
        EXPECT_LT(read.load(), minute.size() / 2);
        EXPECT_FALSE(files.Has(kOutput));
    }
}

TEST_F(Run, OptionsThatWouldTakeTheRecordingForSomethingElseStartNoEncoder) {
    for (const std::string params :
         {"--vbr --save-range", "--bitrate 32 other.wav", "--frobnicate"}) {
        SCOPED_TRACE(params);
        program.written.clear();
        WriteBytes(dir / "conv.json", "{\"Conversion\":{\"Params\":\"" + params + "\"}}");
        EXPECT_EQ(RunIt(), 1);
        EXPECT_EQ(program.written, "cmdline = \"" + dir / "opusenc" + "\" " + params + " \"" +
                                       kInput + "\" \"" + kOutput + "\" \nError converting " +
                                       kInput);
        EXPECT_TRUE(encoder.calls.empty());
        EXPECT_EQ(files.entries.size(), 1u);
        EXPECT_EQ(files.At(kInput).bytes, ToneWave());
    }
}

TEST_F(Run, WhatIsNoRecordingIsRefusedBeforeTheEncoderUnderAnyParams) {
    const struct {
        const char* name;
        std::function<void(Fakes&)> arrange;
        const char* why;
    } cases[] = {
        {"a FIFO", [](Fakes& t) { t.files.kinds[kInput] = EntryKind::Pipe; }, "it is a FIFO"},
        {"a device", [](Fakes& t) { t.files.kinds[kInput] = EntryKind::Device; }, "it is a device"},
        {"a socket", [](Fakes& t) { t.files.kinds[kInput] = EntryKind::Socket; }, "it is a socket"},
        {"a folder", [](Fakes& t) { t.files.kinds[kInput] = EntryKind::Folder; }, "it is a folder"},
        {"a link", [](Fakes& t) { t.files.kinds[kInput] = EntryKind::Link; },
         "it is a link; name the recording itself"},
        {"conv itself", [&](Fakes& t) { t.files.sameFiles[dir / "conv"] = kInput; },
         "it is conv itself"},
        {"its encoder", [&](Fakes& t) { t.files.sameFiles[dir / "opusenc"] = kInput; },
         "it is conv's encoder"},
        {"its settings file", [&](Fakes& t) { t.files.sameFiles[dir / "conv.json"] = kInput; },
         "it is conv's settings file"},
        {"its log", [&](Fakes& t) { t.files.sameFiles[dir / "conv.log"] = kInput; },
         "it is conv's log"},
    };
    WriteBytes(dir / "conv.json",
               R"({"Logging":{"LogToFile":true},"Conversion":{"Params":"--raw"}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes t(dir.path().generic_string());
        c.arrange(t);
        EXPECT_EQ(t.RunIt(), 1);
        EXPECT_EQ(t.program.written, "Error converting " + kInput);
        EXPECT_TRUE(t.encoder.calls.empty());
        EXPECT_EQ(t.files.entries.size(), 1u);
        EXPECT_EQ(t.files.At(kInput).bytes, ToneWave());
        ASSERT_FALSE(t.log.lines.empty());
        EXPECT_EQ(
            t.log.lines.back(),
            kInput + ": not converted: " + c.why +
                (std::string(c.why).find(';') == std::string::npos ? ", not a recording" : ""));
    }
}

TEST_F(Run, LogSaysWhichUserTheRunWorkedAs) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    fakes.owner.who = "alice (uid 1000, gid 1000), its owner";
    EXPECT_EQ(RunIt(), 0);
    EXPECT_EQ(fakes.owner.askedFor, "/rec");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        kInput + ": works as alice (uid 1000, gid 1000), its owner"),
              log.lines.end())
        << ::testing::PrintToString(log.lines);
}

TEST_F(Run, RecordingACutOffRunLeftGetsItsNameBackAndGoesOnlyBesideItsProvenOpusFile) {
    const std::string aside = "/rec/take1.wav.conv-removing";
    const struct {
        const char* name;
        std::string leftOutput;  // at the Opus file's name; empty: none
        int status;
        bool recordingLeft;
        bool encoded;
        const char* told;
    } cases[] = {
        {"its Opus file kept and whole", ToneOpus(), 0, false, false, "and proven again"},
        {"its Opus file not whole", "OggS junk", 1, true, false, "is there already, and"},
        {"no Opus file", "", 0, false, true, "given its name back"},
        {"a link at the Opus file's name", ToneOpus(), 1, true, false, "is no regular file"},
    };
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes t(dir.path().generic_string());
        t.files.entries[aside] = t.files.entries[kInput];
        t.files.entries.erase(kInput);
        t.files.leftUnder = aside;
        if (!c.leftOutput.empty()) t.files.Write(kOutput, c.leftOutput);
        if (std::string(c.name).find("link") != std::string::npos)
            t.files.kinds[kOutput] = EntryKind::Link;
        EXPECT_EQ(t.RunIt(), c.status);
        EXPECT_FALSE(t.files.Has(aside));
        EXPECT_EQ(t.files.Has(kInput), c.recordingLeft);
        EXPECT_EQ(!t.encoder.calls.empty(), c.encoded);
        ASSERT_TRUE(t.files.Has(kOutput));
        if (!c.encoded) {
            EXPECT_EQ(t.files.At(kOutput).bytes, c.leftOutput);
        }
        const std::string log = ::testing::PrintToString(t.log.lines);
        EXPECT_NE(log.find("given its name back: it was left as " + aside), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.told), std::string::npos) << log;
    }
}

TEST_F(Run, ShortNamesAreTakenByTheLongNamesTheyStandFor) {
    const std::string longName = "/rec/Recording session one.wav";
    files.Write(longName, ToneWave());
    files.longNames["/rec/RECO~AFJ.WAV"] = longName;
    files.longNames["/rec/TAKE1~1.OPU"] = "/rec/take1.opus";
    program.firstArgument = "/rec/TAKE1~1.OPU";
    EXPECT_EQ(RunIt(), 1);
    EXPECT_EQ(program.written,
              "Input file already has the .opus extension (/rec/take1.opus), exiting\n");
    program.written.clear();
    program.firstArgument = "/rec/RECO~AFJ.WAV";
    EXPECT_EQ(RunIt(), 0);
    EXPECT_EQ(program.written, "cmdline = \"" + dir / "opusenc" + "\" --vbr --bitrate 32 \"" +
                                   longName + "\" \"/rec/Recording session one.opus\" \n");
    EXPECT_FALSE(files.Has(longName));
    EXPECT_TRUE(files.Has("/rec/Recording session one.opus"));
}

// What a run cut off before it ended left at the Opus file's name, and what the next
// run for the recording makes of it.
TEST_F(Run, WhatACutOffRunLeftIsTakenUpByTheNext) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    const std::string tone = ToneOpus();
    const std::string left = kOutput + ", left by a run cut off before it ended, is ";
    const struct Case {
        const char* name;
        std::string bytes;     // what the cut-off run left
        int recordingChanged;  // its mark is for the recording as it was this many bytes ago
        const char* mark;      // "": that recording's; otherwise the mark as it is
        bool held;             // a live run still holds it
        bool removeFails;      // the recording cannot be deleted
        int status;
        bool encoded;
        std::string output;  // what stays at the output's name
        std::string told;    // a line of the log
    } cases[] = {
        {"a whole conversion", tone, 0, "", false, false, 0, false, tone,
         left + "a whole conversion of it: kept"},
        {"a whole conversion of a recording that cannot be deleted", tone, 0, "", false, true, 2,
         false, tone, left + "a whole conversion of it: kept"},
        {"a part of one", tone.substr(0, tone.size() / 2), 0, "", false, false, 0, true, tone,
         left + "removed: "},
        {"nothing yet", "", 0, "", false, false, 0, true, tone,
         left + "removed: " + kOutput + " is empty, or no longer the file conv created"},
        {"unwanted, for a recording since changed", "held once", 5, kUnwantedMark, false, false, 0,
         true, tone, "converted into " + kOutput},
        {"a whole conversion of the recording before it changed", tone, 5, "", false, false, 1,
         false, tone, "not converted: " + kOutput + " is there already"},
        {"a live run's", "OggS live", 0, "", true, false, 1, false, "OggS live",
         "not converted: " + kOutput + " is there already"},
        {"another program's, with no mark", tone, 0, "none", false, false, 1, false, tone,
         "not converted: " + kOutput + " is there already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes t(dir.path().generic_string());
        FileVersion markedFor = t.files.At(kInput).version;
        markedFor.size -= static_cast<std::uint64_t>(c.recordingChanged);
        t.files.Write(kOutput, c.bytes);
        FakeFile& output = t.files.entries.at(kOutput);
        output.mark = std::string(c.mark) == "none" ? ""
                      : *c.mark == '\0'             ? IdentityText(markedFor)
                                                    : c.mark;
        output.held = c.held;
        t.files.removeFails = c.removeFails;
        EXPECT_EQ(t.RunIt(), c.status);
        EXPECT_EQ(t.encoder.calls.size(), c.encoded ? 1u : 0u);
        EXPECT_EQ(t.files.Has(kInput), c.status != 0);
        ASSERT_TRUE(t.files.Has(kOutput));
        EXPECT_EQ(t.files.At(kOutput).bytes, c.output);
        if (c.status != 1) {
            EXPECT_EQ(t.files.At(kOutput).mark, "") << "a kept file keeps no mark";
        }
        const bool told = std::any_of(
            t.log.lines.begin(), t.log.lines.end(),
            [&](const std::string& line) { return line.rfind(kInput + ": " + c.told, 0) == 0; });
        EXPECT_TRUE(told) << ::testing::PrintToString(t.log.lines);
    }
}

// A run cut off after its encoder but before the recording's tags went in left a
// whole conversion without them: the next run keeps it and gives it the tags.
TEST_F(Run, ACutOffRunsOpusFileTakenUpIsGivenTheRecordingsTags) {
    const std::string tone = ToneWave().substr(44);
    files.Write(kInput, Wave({48000, 1, kPcm16, false, "", InfoList({{"INAM", "Take 2"}})}, tone));
    files.Write(kOutput, ToneOpus());
    files.entries.at(kOutput).mark = IdentityText(files.At(kInput).version);
    EXPECT_EQ(RunIt(), 0);
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_FALSE(files.Has(kInput));
    std::vector<std::string> comments = CommentsOf(ToneOpus());
    comments.push_back("TITLE=Take 2");
    EXPECT_EQ(CommentsOf(files.At(kOutput).bytes), comments);
}

// A run cut off just before the recording's removal, or just after it, leaves what
// the next run ends with only the whole Opus file from, with no second encoding.
TEST_F(Run, ACutOffAroundTheRemovalLeavesOnlyTheOpusFileAfterTheNextRun) {
    ASSERT_EQ(RunIt(), 0);
    for (const auto& left : {files.beforeRemoval, files.afterRemoval}) {
        Fakes next(dir.path().generic_string());
        next.files.entries = left;
        for (auto& entry : next.files.entries) entry.second.held = false;  // that run is gone
        next.RunIt();
        EXPECT_TRUE(next.encoder.calls.empty());
        EXPECT_FALSE(next.files.Has(kInput));
        ASSERT_TRUE(next.files.Has(kOutput));
        EXPECT_EQ(next.files.At(kOutput).bytes, ToneOpus());
        EXPECT_EQ(next.files.entries.size(), 1u);
    }
}

// An output conv could not remove (another program held it) is marked as unwanted:
// the next run removes it, though the recording changed meanwhile, and converts.
TEST_F(Run, AnOutputThatCouldNotBeRemovedGoesWithTheNextRun) {
    encoder.exit.code = 1;
    files.outputStays = true;
    EXPECT_EQ(RunIt(), 1);
    ASSERT_TRUE(files.Has(kOutput));
    EXPECT_EQ(files.At(kOutput).mark, kUnwantedMark);
    files.outputStays = false;
    files.Write(kInput, ToneWave());
    encoder.exit.code = 0;
    EXPECT_EQ(RunIt(), 0);
    EXPECT_FALSE(files.Has(kInput));
    EXPECT_EQ(files.At(kOutput).bytes, ToneOpus());
}

TEST_F(Run, SourceThatCannotBeSeenStartsNoEncoderAndLeavesNoOutput) {
    files.entries.erase(kInput);
    EXPECT_EQ(RunIt(), 1);
    EXPECT_EQ(program.written, Cmdline() + "Error converting " + kInput);
    EXPECT_TRUE(files.entries.empty());
    EXPECT_TRUE(encoder.calls.empty());
}

TEST_F(Run, HelpNamesTheFilesLinksLeadToAndAMissingEncoder) {
    const std::string missing = " (missing: conv converts nothing until it is there)";
    program.firstArgument = "--help";
    EXPECT_EQ(RunIt(), 0);
    EXPECT_NE(program.written.find("Encoder:  " + dir / "opusenc" + missing + "\n"),
              std::string::npos)
        << program.written;

    // As the package installs it: the settings file and the log are links into
    // /etc and /var/log, and the encoder is there.
    std::filesystem::create_directories(dir / "etc");
    std::filesystem::create_directories(dir / "var");
    WriteBytes(dir / "etc/conv.json", "{}");
    WriteBytes(dir / "var/conv.log", "");
    std::error_code noLinks;
    std::filesystem::create_symlink(dir / "etc/conv.json", dir / "conv.json", noLinks);
    if (noLinks) GTEST_SKIP() << "no symbolic links here: " << noLinks.message();
    std::filesystem::create_symlink(dir / "var/conv.log", dir / "conv.log");
    files.Write(dir / "opusenc", "an encoder");
    program.written.clear();
    EXPECT_EQ(RunIt(), 0);
    const std::string real = std::filesystem::canonical(dir.path()).string();
    for (const std::string& told :
         {"Encoder:  " + dir / "opusenc" + "\n", "Settings: " + real + "/etc/conv.json,",
          "Log:      " + real + "/var/conv.log,"}) {
        EXPECT_NE(program.written.find(told), std::string::npos) << told << "\n" << program.written;
    }
    EXPECT_EQ(program.written.find(missing), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "etc/conv.json"), "{}");
}

TEST_F(Run, HelpGivesTheStatusesAsThisPlatformsShellShowsThem) {
    const struct {
        const char* name;
        PathStyle style;
        std::vector<std::string> told;
    } cases[] = {
        {"POSIX, where a status is a byte",
         PosixStyle(),
         {"failure); -2 (254) starts no further\none.",
          "\n  -1 (255)   no file named, or the run failed unexpectedly\n",
          "\n  -2 (254)   the encoder could not be started\n"}},
        {"Windows",
         WindowsStyle(nullptr),
         {"failure); -2 starts no further\none.",
          "\n  -1         no file named, or the run failed unexpectedly\n",
          "\n  -2         the encoder could not be started\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program.style = c.style;
        program.written.clear();
        program.firstArgument = "--help";
        EXPECT_EQ(RunIt(), 0);
        for (const std::string& told : c.told)
            EXPECT_NE(program.written.find(told), std::string::npos) << told << program.written;
        EXPECT_EQ(program.written.find("(25") == std::string::npos, c.style.windows);
    }
}

TEST_F(Run, HelpAndVersionAloneTellAndTouchNothing) {
    for (const char* help : {"--help", "-h"}) {
        program.written.clear();
        program.firstArgument = help;
        EXPECT_EQ(RunIt(), 0);
        for (const std::string& told : {dir / "opusenc", dir / "conv.json", dir / "conv.log",
                                        log.UserPath(), std::string("Usage: conv FILE")}) {
            EXPECT_NE(program.written.find(told), std::string::npos) << help << ": " << told;
        }
    }
    program.written.clear();
    program.firstArgument = "--version";
    EXPECT_EQ(RunIt(), 0);
    EXPECT_EQ(program.written, "conv " CONV_VERSION ", with the encoder " + dir / "opusenc" + "\n");
    EXPECT_TRUE(NamesIn(dir.path().string()).empty());
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_EQ(files.entries.size(), 1u);
    // With another argument it is a file's name like any other.
    program.written.clear();
    program.furtherArguments = {"b.wav"};
    EXPECT_EQ(RunIt(), 1);
    EXPECT_EQ(program.written.rfind("Error converting --version"), program.written.size() - 26);
}

TEST_F(Run, FurtherFilesNamedAreToldAndLeftTheStatusTheFirstOnes) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    const std::string told =
        "/rec/b.wav, c.wav not converted: conv converts one recording a run; name their folder "
        "to convert them all";
    for (const int status : {0, 1}) {
        SCOPED_TRACE(status);
        files.Write(kInput, ToneWave());
        files.entries.erase(kOutput);
        files.Write("/rec/b.wav", ToneWave());
        program.furtherArguments = {"/rec/b.wav", "c.wav"};
        program.explained.clear();
        log.lines.clear();
        encoder.exit.code = static_cast<std::uint32_t>(status);
        EXPECT_EQ(RunIt(), status);
        EXPECT_EQ(files.Has(kInput), status != 0);
        EXPECT_EQ(files.At("/rec/b.wav").bytes, ToneWave());
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), told), 1)
            << ::testing::PrintToString(log.lines);
        ASSERT_FALSE(program.explained.empty());
        EXPECT_EQ(program.explained.front(), "conv: " + told);
        EXPECT_EQ(program.explained.size(), status == 0 ? 1u : 2u);
    }
}

TEST_F(Run, LogTellsWhatBecameOfTheSettings) {
    const std::string path = dir / "conv.json";
    const struct {
        const char* name;
        const char* content;            // null: no file
        std::vector<std::string> told;  // empty: the log is not opened
    } cases[] = {
        {"read", R"({"Logging":{"LogToFile":true}})", {"settings: read " + path}},
        {"read, with members conv does not know",
         R"({"Logging":{"LogToFile":true},"Conversion":{"params":"-b 8"}})",
         {"settings: read " + path,
          "settings: " + path +
              ": \"params\" in \"Conversion\" is not a setting conv knows; ignored"}},
        {"created", nullptr, {}},
        {"read, logging off", "{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (c.content != nullptr) WriteBytes(path, c.content);
        Fakes t(dir.path().generic_string());
        t.log.exists = true;
        const FakeLog& log = t.log;
        EXPECT_EQ(t.RunIt(), 0);
        if (c.told.empty()) {
            EXPECT_EQ(log.openedAt, "");
            continue;
        }
        ASSERT_GE(log.lines.size(), c.told.size());
        EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + c.told.size()),
                  c.told);
    }
}

TEST_F(Run, LogThatCannotBeWrittenBesideTheSettingsIsKeptInTheUsersPlaceWithTheReason) {
    WriteBytes(dir / "conv.json", R"({"Logging":{"LogToFile":true}})");
    log.refused = true;
    EXPECT_EQ(RunIt(), 0);
    EXPECT_EQ(log.openedAt, log.UserPath());
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), "the log " + dir / "conv.log" +
                                     " cannot be written (permission denied): this log is kept "
                                     "in its place");
    EXPECT_FALSE(files.Has(kInput));
}

TEST_F(Run, SettingsFileThatDoesNotLoadConvertsNothingAndStaysAsItIs) {
    const std::string path = dir / "conv.json";
    const struct {
        const char* name;
        std::string content;
        std::string why;
    } cases[] = {
        {"a trailing comma", "{ \"Conversion\" : { \"Params\" : \"--bitrate 64\", } }",
         "line 1, column 47: Missing '}' or object member name"},
        {"a number for the options", R"({"Conversion":{"Params":64}})",
         "\"Params\" in \"Conversion\" is a number, where conv takes text"},
        {"empty", "", "it is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.content);
        Fakes t(dir.path().generic_string());
        const FakeFiles& files = t.files;
        const FakeProgram& program = t.program;
        const FakeEncoder& encoder = t.encoder;
        const FakeLog& log = t.log;
        const FileVersion before = files.At(kInput).version;
        EXPECT_EQ(t.RunIt(), 1);
        EXPECT_EQ(program.written,
                  "Settings file does not load (" + path + ": " + c.why + "), exiting\n");
        EXPECT_EQ(log.openedAt, dir / "conv.log");  // made for this, though no setting asks for it
        EXPECT_TRUE(
            log.Has("settings: " + path + " does not load, so nothing is converted: " + c.why));
        EXPECT_TRUE(log.Has(kInput + ": not converted: the settings file does not load"));
        EXPECT_TRUE(encoder.calls.empty());
        EXPECT_TRUE(SameVersion(files.At(kInput).version, before));
        EXPECT_FALSE(files.Has(kOutput));
        EXPECT_EQ(ReadBytes(path), c.content);
        EXPECT_EQ(NamesIn(dir.path().string()), std::set<std::string>{"conv.json"});
    }
}

TEST_F(Run, UnknownExecutablePathTouchesNoSettingsFileAndStartsNothing) {
    program.executableError = 2;
    settings.Conversion.Params = "left over";
    EXPECT_EQ(RunIt(), -2);
    EXPECT_EQ(program.written, "cmdline = \"\" --vbr --bitrate 32 \"" + kInput + "\" \"" + kOutput +
                                   "\" \nCreateProcess for opusenc.exe failed (2)");
    EXPECT_TRUE(encoder.calls.empty());
    EXPECT_FALSE(files.Has(kOutput));
    EXPECT_TRUE(NamesIn(dir.path().string()).empty());
    EXPECT_FALSE(std::filesystem::exists(".json"));  // no stray settings file where the caller is
}

TEST_F(Run, WritesSettingsBeforeLookingAtArgumentsButNeverOverTheUsersFile) {
    program.firstArgument = "";
    EXPECT_EQ(RunIt(), -1);
    EXPECT_EQ(program.written, "Argument is missing (name of the file to process), exiting\n");
    EXPECT_EQ(ReadText(dir / "conv.json"), DefaultDocument);

    WriteBytes(dir / "conv.json", "{ broken");
    program.written.clear();
    EXPECT_EQ(RunIt(), -1);
    EXPECT_EQ(program.written, "Argument is missing (name of the file to process), exiting\n");
    EXPECT_EQ(ReadBytes(dir / "conv.json"), "{ broken");
    EXPECT_EQ(NamesIn(dir.path().string()), std::set<std::string>{"conv.json"});
}

TEST_F(Run, EncoderIsToldWhatTheLineShows) {
    const struct {
        const char* name;
        std::string params;  // as written in the settings file
        std::string input;
        std::string line;  // after the encoder's path
        std::vector<std::string> options;
    } cases[] = {
        {"options from the settings file",
         "--bitrate 64 --comment \\\"a=b c\\\"",
         kInput,
         "--bitrate 64 --comment \"a=b c\" \"/rec/take1.wav\" \"/rec/take1.opus\" ",
         {"--bitrate", "64", "--comment", "a=b c"}},
        {"a name that begins with a dash",
         "--vbr",
         "-Vocals.wav",
         "--vbr \"./-Vocals.wav\" \"./-Vocals.opus\" ",
         {"--vbr"}},
        {"a name that would be an option",
         "--vbr",
         "--save-range=take1.wav",
         "--vbr \"./--save-range=take1.wav\" \"./--save-range=take1.opus\" ",
         {"--vbr"}},
        {"a zero byte in the options",
         "--vbr\\u0000 --help",
         kInput,
         "--vbr \"/rec/take1.wav\" \"/rec/take1.opus\" ",
         {"--vbr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes t(dir.path().generic_string());
        t.files.Write(c.input, ToneWave());
        t.program.firstArgument = c.input;
        const FakeProgram& program = t.program;
        const FakeEncoder& encoder = t.encoder;
        const std::string settingsText = "{\"Conversion\":{\"Params\":\"" + c.params + "\"}}";
        WriteBytes(dir / "conv.json", settingsText);
        EXPECT_EQ(t.RunIt(), 0);
        const std::string line = "\"" + dir / "opusenc" + "\" " + c.line;
        EXPECT_EQ(program.written, "cmdline = " + line + "\n");
        ASSERT_EQ(encoder.calls.size(), 1u);
        EXPECT_EQ(encoder.calls[0].commandLine, line);
        EXPECT_EQ(encoder.calls[0].options, c.options);
        EXPECT_EQ(ReadBytes(dir / "conv.json"), settingsText);  // not rewritten
    }
}

}  // namespace
}  // namespace conv
