// The run over a recording fake of the platform: the order of every call and
// message, for success and for each way a conversion can end.
#include "converter/run.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/default_document.h"
#include "tests/string_bytes.h"
#include "tests/temp_dir.h"
#include "tests/tone.h"

namespace conv {
namespace {

// Answers as configured and writes down every call, messages included.
class RecordingPlatform : public Platform {
public:
    explicit RecordingPlatform(std::string executablePath)
        : executablePath_(std::move(executablePath)) {
        source.exists = true, source.regular = true;
        source.volume = 3, source.index = 77, source.size = 96044, source.modified = 1234;
        source.mode = 0640;
        sourceLater = source;
    }

    int executableError = 0;
    std::string firstArgument = "/rec/take1.wav";
    bool sourceSeen = true;
    FileVersion source;       // what the first look at the source finds
    FileVersion sourceLater;  // what every later look finds
    Reservation reservation = Reservation::Reserved;
    int startError = 0;
    bool exitCodeKnown = true;
    std::uint32_t exitCode = 0;
    bool outputReserved = true;
    std::string sourceBytes = ToneWave();
    std::string outputBytes = ToneOpus();
    bool keepSucceeds = true;
    bool removeSucceeds = true;
    enum class Raise { Nothing, StandardFailure, AnythingElse } raiseOnStart = Raise::Nothing;
    std::vector<std::string> calls;

    PathStyle Style() const override { return PosixStyle(); }
    int ExecutablePath(std::string& path) override {
        calls.push_back("ExecutablePath");
        if (executableError == 0) path = executablePath_;
        return executableError;
    }
    std::string FirstArgument() override {
        calls.push_back("FirstArgument");
        return firstArgument;
    }
    void Write(const std::string& text) override { calls.push_back("Write " + text); }
    bool InspectFile(const std::string& path, FileVersion& facts) override {
        calls.push_back("InspectFile " + path);
        facts = inspections_++ == 0 ? source : sourceLater;
        return sourceSeen;
    }
    Reservation ReserveOutput(const std::string& path, const FileVersion& facts) override {
        calls.push_back("ReserveOutput " + path + " " + std::to_string(facts.mode));
        return reservation;
    }
    int StartEncoder(const EncoderCall& call) override {
        calls.push_back("StartEncoder " + call.commandLine);
        if (raiseOnStart == Raise::StandardFailure) throw std::runtime_error("out of handles");
        if (raiseOnStart == Raise::AnythingElse) throw 42;
        return startError;
    }
    void WaitForEncoder() override { calls.push_back("WaitForEncoder"); }
    bool EncoderExitCode(std::uint32_t& code) override {
        calls.push_back("EncoderExitCode");
        EXPECT_EQ(code, 0xFFFFFFFFu);  // preset before the query
        if (exitCodeKnown) code = exitCode;
        return exitCodeKnown;
    }
    void CloseEncoder() override { calls.push_back("CloseEncoder"); }
    bool OutputIsReserved() override {
        calls.push_back("OutputIsReserved");
        return outputReserved;
    }
    std::unique_ptr<ByteReader> ReadOutput() override {
        calls.push_back("ReadOutput");
        return std::make_unique<StringBytes>(outputBytes);
    }
    std::unique_ptr<ByteReader> ReadSource(const std::string& path) override {
        calls.push_back("ReadSource " + path);
        return std::make_unique<StringBytes>(sourceBytes);
    }
    bool KeepOutput(const FileVersion& facts) override {
        calls.push_back("KeepOutput " + std::to_string(facts.mode));
        return keepSucceeds;
    }
    void DiscardOutput() override { calls.push_back("DiscardOutput"); }
    bool RemoveSource(const std::string& path) override {
        calls.push_back("RemoveSource " + path);
        return removeSucceeds;
    }

private:
    std::string executablePath_;
    int inspections_ = 0;
};

using Calls = std::vector<std::string>;

Calls Then(Calls calls, const Calls& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

class Run : public ::testing::Test {
public:
    TempDir dir;
    Settings settings{};

    std::string CommandLine(const std::string& encoder = "") const {
        return "\"" + (encoder.empty() ? dir / "opusenc" : encoder) +
               "\" --vbr --bitrate 32 \"/rec/take1.wav\" \"/rec/take1.opus\" ";
    }
    // The calls up to the encoder's start: settings, the source seen, the output reserved.
    Calls ThroughReserve() const {
        return {"ExecutablePath", "FirstArgument", "InspectFile /rec/take1.wav",
                "ReserveOutput /rec/take1.opus 416"};  // 0640
    }
    // The calls up to and including closing the encoder, when all goes well.
    Calls ThroughClose() const {
        return Then(ThroughReserve(),
                    {"Write cmdline = " + CommandLine() + "\n", "StartEncoder " + CommandLine(),
                     "WaitForEncoder", "EncoderExitCode", "CloseEncoder"});
    }
    // After exit 0: the output is ours and the source what it was.
    Calls ThroughChecks() const {
        return Then(ThroughClose(), {"OutputIsReserved", "InspectFile /rec/take1.wav"});
    }
    Calls ThroughProof() const {
        return Then(ThroughChecks(), {"ReadSource /rec/take1.wav", "ReadOutput"});
    }
};

TEST_F(Run, ConvertsThenKeepsTheOutputAndRemovesTheSource) {
    RecordingPlatform platform{dir / "conv"};
    EXPECT_EQ(RunConversion(platform, settings), 0);
    EXPECT_EQ(platform.calls, Then(ThroughProof(), {"KeepOutput 416", "InspectFile /rec/take1.wav",
                                                    "RemoveSource /rec/take1.wav"}));
    EXPECT_EQ(ReadText(dir / "conv.json"), DefaultDocument);
}

TEST_F(Run, EveryFailureEndsWithItsMessageAndStatus) {
    using Setup = std::function<void(RecordingPlatform&)>;
    const std::string converting = "Write Error converting /rec/take1.wav";
    const std::string deleting = "Write Error deleting /rec/take1.wav";
    const std::string cmdline = "Write cmdline = " + CommandLine() + "\n";
    const struct Case {
        const char* name;
        Setup setUp;
        Calls expected;
        int status;
    } cases[] = {
        {"no file named", [](RecordingPlatform& p) { p.firstArgument = ""; },
         {"ExecutablePath", "FirstArgument",
          "Write Argument is missing (name of the file to process), exiting\n"},
         -1},
        {"input already Opus", [](RecordingPlatform& p) { p.firstArgument = "/rec/a.OPUS"; },
         {"ExecutablePath", "FirstArgument",
          "Write Input file already has the .opus extension (/rec/a.OPUS), exiting\n"},
         -1},
        {"output already there",
         [](RecordingPlatform& p) { p.reservation = Reservation::AlreadyThere; },
         Then(ThroughReserve(), {"Write Output file already exists (/rec/take1.opus), exiting\n"}),
         -1},
        {"output cannot be created", [](RecordingPlatform& p) { p.reservation = Reservation::Failed; },
         Then(ThroughReserve(), {cmdline, converting}), 0},
        {"source cannot be seen", [](RecordingPlatform& p) { p.sourceSeen = false; },
         Then(ThroughReserve(), {"DiscardOutput", cmdline, converting}),
         0},
        {"encoder missing", [](RecordingPlatform& p) { p.startError = 2; },
         Then(ThroughReserve(), {cmdline, "StartEncoder " + CommandLine(), "DiscardOutput",
                                 "Write CreateProcess for opusenc.exe failed (2)"}),
         -2},
        {"exit code unknown", [](RecordingPlatform& p) { p.exitCodeKnown = false; },
         Then(ThroughClose(), {"DiscardOutput", "Write Could not get status code from opusenc.exe"}),
         0},
        {"encoder failed", [](RecordingPlatform& p) { p.exitCode = 1; },
         Then(ThroughClose(), {"DiscardOutput", converting}), 0},
        {"killed encoder", [](RecordingPlatform& p) { p.exitCode = 0xC0000005u; },
         Then(ThroughClose(), {"DiscardOutput", converting}), 0},
        {"exit 0 but the output is not ours or empty",
         [](RecordingPlatform& p) { p.outputReserved = false; },
         Then(ThroughClose(), {"OutputIsReserved", "DiscardOutput", converting}), 0},
        {"source grew under the encoder", [](RecordingPlatform& p) { p.sourceLater.size += 4096; },
         Then(ThroughChecks(), {"KeepOutput 416", deleting}), 0},
        {"source rewritten under the encoder",
         [](RecordingPlatform& p) { p.sourceLater.modified += 1; },
         Then(ThroughChecks(), {"KeepOutput 416", deleting}), 0},
        {"source replaced under the encoder", [](RecordingPlatform& p) { p.sourceLater.index = 78; },
         Then(ThroughChecks(), {"KeepOutput 416", deleting}), 0},
        {"output shorter than the source",
         [](RecordingPlatform& p) { p.sourceBytes = PcmWave(48000, 1, std::vector<std::int16_t>(96000)); },
         Then(ThroughProof(), {"DiscardOutput", converting}), 0},
        {"output no Opus stream", [](RecordingPlatform& p) { p.outputBytes = "OggS fake opus data"; },
         Then(ThroughProof(), {"DiscardOutput", converting}), 0},
        {"output cannot be flushed", [](RecordingPlatform& p) { p.keepSucceeds = false; },
         Then(ThroughProof(), {"KeepOutput 416", "DiscardOutput", converting}), 0},
        {"source cannot be removed", [](RecordingPlatform& p) { p.removeSucceeds = false; },
         Then(ThroughProof(), {"KeepOutput 416", "InspectFile /rec/take1.wav",
                               "RemoveSource /rec/take1.wav", deleting}),
         0},
        {"standard failure raised",
         [](RecordingPlatform& p) { p.raiseOnStart = RecordingPlatform::Raise::StandardFailure; },
         Then(ThroughReserve(), {cmdline, "StartEncoder " + CommandLine()}), -1},
        {"other failure raised",
         [](RecordingPlatform& p) { p.raiseOnStart = RecordingPlatform::Raise::AnythingElse; },
         Then(ThroughReserve(), {cmdline, "StartEncoder " + CommandLine()}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlatform platform{dir / "conv"};
        c.setUp(platform);
        EXPECT_EQ(RunConversion(platform, settings), c.status);
        EXPECT_EQ(platform.calls, c.expected);
    }
}

TEST_F(Run, UnknownExecutablePathTouchesNoSettingsFileAndStartsNothing) {
    RecordingPlatform platform{dir / "conv"};
    platform.executableError = 2;
    settings.Conversion.Params = "left over";
    EXPECT_EQ(RunConversion(platform, settings), -2);
    const std::string line = "\"\" --vbr --bitrate 32 \"/rec/take1.wav\" \"/rec/take1.opus\" ";
    EXPECT_EQ(platform.calls,
              Then(ThroughReserve(), {"Write cmdline = " + line + "\n", "DiscardOutput",
                                      "Write CreateProcess for opusenc.exe failed (2)"}));
    EXPECT_FALSE(std::filesystem::exists(".json"));  // no stray settings file where the caller is
}

TEST_F(Run, WritesSettingsBeforeLookingAtArguments) {
    RecordingPlatform platform{dir / "conv"};
    platform.firstArgument = "";
    WriteBytes(dir / "conv.json", "{ broken");
    EXPECT_EQ(RunConversion(platform, settings), -1);
    Settings loaded{};
    EXPECT_EQ(loaded.Load(dir / "conv.json"), Loaded);
    EXPECT_EQ(ReadBytes(dir / "conv.json.bak"), "{ broken");
}

TEST_F(Run, EncoderIsToldWhatTheLineShows) {
    const struct {
        const char* name;
        std::string params;  // as written in the settings file
        std::string input;
        std::string line;  // after "cmdline = "
    } cases[] = {
        {"options from the settings file", "--bitrate 64 --comment \\\"a=b c\\\"", "/rec/take1.wav",
         "--bitrate 64 --comment \"a=b c\" \"/rec/take1.wav\" \"/rec/take1.opus\" "},
        {"a name that begins with a dash", "--vbr", "-Vocals.wav",
         "--vbr \"./-Vocals.wav\" \"./-Vocals.opus\" "},
        {"a name that would be an option", "--vbr", "--save-range=take1.wav",
         "--vbr \"./--save-range=take1.wav\" \"./--save-range=take1.opus\" "},
        {"a zero byte in the options", "--vbr\\u0000 --help", "/rec/take1.wav",
         "--vbr \"/rec/take1.wav\" \"/rec/take1.opus\" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlatform platform{dir / "conv"};
        platform.firstArgument = c.input;
        const std::string settingsText = "{\"Conversion\":{\"Params\":\"" + c.params + "\"}}";
        WriteBytes(dir / "conv.json", settingsText);
        EXPECT_EQ(RunConversion(platform, settings), 0);
        const std::string line = "\"" + dir / "opusenc" + "\" " + c.line;
        EXPECT_EQ(platform.calls.at(4), "Write cmdline = " + line + "\n");
        EXPECT_EQ(platform.calls.at(5), "StartEncoder " + line);
        EXPECT_EQ(ReadBytes(dir / "conv.json"), settingsText);  // not rewritten
    }
}

}  // namespace
}  // namespace conv
