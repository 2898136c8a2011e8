// The run over a recording fake of the platform: the order of every call and
// message, for success and for each way a conversion can end.
#include "converter/run.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/temp_dir.h"

namespace conv {
namespace {

// Answers as configured and writes down every call, messages included.
class RecordingPlatform : public Platform {
public:
    explicit RecordingPlatform(std::string executablePath)
        : executablePath_(std::move(executablePath)) {}

    std::string firstArgument = "/rec/take1.wav";
    int startError = 0;
    bool exitCodeKnown = true;
    std::uint32_t exitCode = 0;
    bool outputHasContent = true;
    bool removeSucceeds = true;
    enum class Raise { Nothing, StandardFailure, AnythingElse } raiseOnStart = Raise::Nothing;
    std::vector<std::string> calls;

    PathStyle Style() const override { return PosixStyle(); }
    std::string ExecutablePath() override {
        calls.push_back("ExecutablePath");
        return executablePath_;
    }
    std::string FirstArgument() override {
        calls.push_back("FirstArgument");
        return firstArgument;
    }
    void Write(const std::string& text) override { calls.push_back("Write " + text); }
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
    bool FileHasContent(const std::string& path) override {
        calls.push_back("FileHasContent " + path);
        return outputHasContent;
    }
    bool RemoveFile(const std::string& path) override {
        calls.push_back("RemoveFile " + path);
        return removeSucceeds;
    }

private:
    std::string executablePath_;
};

using Calls = std::vector<std::string>;

class Run : public ::testing::Test {
public:
    TempDir dir;
    RecordingPlatform platform{dir / "conv"};
    Settings settings{};

    std::string CommandLine() const {
        return "\"" + dir / "opusenc" +
               "\" --vbr --bitrate 32 \"/rec/take1.wav\" \"/rec/take1.opus\" ";
    }
    // The calls up to and including closing the encoder, when all goes well.
    Calls ThroughClose() const {
        return {"ExecutablePath", "FirstArgument", "Write cmdline = " + CommandLine() + "\n",
                "StartEncoder " + CommandLine(), "WaitForEncoder", "EncoderExitCode",
                "CloseEncoder"};
    }
    static Calls Then(Calls calls, const Calls& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    }
};

TEST_F(Run, ConvertsThenRemovesTheSource) {
    EXPECT_EQ(RunConversion(platform, settings), 0);
    EXPECT_EQ(platform.calls, Then(ThroughClose(), {"FileHasContent /rec/take1.opus",
                                                    "RemoveFile /rec/take1.wav"}));
    EXPECT_EQ(settings.Save(dir / "expected.json"), 0);
    EXPECT_EQ(ReadBytes(dir / "conv.json"), ReadBytes(dir / "expected.json"));
}

TEST_F(Run, EveryFailureEndsWithItsMessageAndStatus) {
    struct Case {
        const char* name;
        std::function<void(RecordingPlatform&)> setUp;
        std::function<Calls(const Run&)> expected;
        int status;
    };
    const Case cases[] = {
        {"no file named", [](RecordingPlatform& p) { p.firstArgument = ""; },
         [](const Run&) {
             return Calls{"ExecutablePath", "FirstArgument",
                          "Write Argument is missing (name of the file to process), exiting\n"};
         },
         -1},
        {"input already Opus", [](RecordingPlatform& p) { p.firstArgument = "/rec/a.OPUS"; },
         [](const Run&) {
             return Calls{"ExecutablePath", "FirstArgument",
                          "Write Input file already has the .opus extension (/rec/a.OPUS), exiting\n"};
         },
         -1},
        {"encoder missing", [](RecordingPlatform& p) { p.startError = 2; },
         [](const Run& r) {
             return Calls{"ExecutablePath", "FirstArgument",
                          "Write cmdline = " + r.CommandLine() + "\n",
                          "StartEncoder " + r.CommandLine(),
                          "Write CreateProcess for opusenc.exe failed (2)"};
         },
         -2},
        {"exit code unknown", [](RecordingPlatform& p) { p.exitCodeKnown = false; },
         [](const Run& r) {
             return Then(r.ThroughClose(), {"Write Could not get status code from opusenc.exe"});
         },
         0},
        {"encoder failed", [](RecordingPlatform& p) { p.exitCode = 1; },
         [](const Run& r) {
             return Then(r.ThroughClose(), {"Write Error converting /rec/take1.wav"});
         },
         0},
        {"killed encoder", [](RecordingPlatform& p) { p.exitCode = 0xC0000005u; },
         [](const Run& r) {
             return Then(r.ThroughClose(), {"Write Error converting /rec/take1.wav"});
         },
         0},
        {"exit 0 without output", [](RecordingPlatform& p) { p.outputHasContent = false; },
         [](const Run& r) {
             return Then(r.ThroughClose(), {"FileHasContent /rec/take1.opus",
                                            "Write Error converting /rec/take1.wav"});
         },
         0},
        {"source cannot be removed", [](RecordingPlatform& p) { p.removeSucceeds = false; },
         [](const Run& r) {
             return Then(r.ThroughClose(), {"FileHasContent /rec/take1.opus",
                                            "RemoveFile /rec/take1.wav",
                                            "Write Error deleting /rec/take1.wav"});
         },
         0},
        {"standard failure raised",
         [](RecordingPlatform& p) { p.raiseOnStart = RecordingPlatform::Raise::StandardFailure; },
         [](const Run& r) {
             return Calls{"ExecutablePath", "FirstArgument",
                          "Write cmdline = " + r.CommandLine() + "\n",
                          "StartEncoder " + r.CommandLine()};
         },
         -1},
        {"other failure raised",
         [](RecordingPlatform& p) { p.raiseOnStart = RecordingPlatform::Raise::AnythingElse; },
         [](const Run& r) {
             return Calls{"ExecutablePath", "FirstArgument",
                          "Write cmdline = " + r.CommandLine() + "\n",
                          "StartEncoder " + r.CommandLine()};
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlatform fresh{dir / "conv"};
        c.setUp(fresh);
        EXPECT_EQ(RunConversion(fresh, settings), c.status);
        EXPECT_EQ(fresh.calls, c.expected(*this));
    }
}

TEST_F(Run, WritesSettingsBeforeLookingAtArguments) {
    platform.firstArgument = "";
    WriteBytes(dir / "conv.json", "{ broken");
    EXPECT_EQ(RunConversion(platform, settings), -1);
    Settings loaded{};
    EXPECT_EQ(loaded.Load(dir / "conv.json"), Loaded);
    EXPECT_EQ(ReadBytes(dir / "conv.json.bak"), "{ broken");
}

TEST_F(Run, UsesTheOptionsOfTheSettingsFile) {
    WriteBytes(dir / "conv.json", R"({"Conversion":{"Params":"--bitrate 64 --comment \"a=b c\""}})");
    EXPECT_EQ(RunConversion(platform, settings), 0);
    const std::string expected = "\"" + dir / "opusenc" +
                                 "\" --bitrate 64 --comment \"a=b c\" \"/rec/take1.wav\" "
                                 "\"/rec/take1.opus\" ";
    EXPECT_EQ(platform.calls.at(3), "StartEncoder " + expected);
    EXPECT_EQ(ReadBytes(dir / "conv.json"),
              R"({"Conversion":{"Params":"--bitrate 64 --comment \"a=b c\""}})");  // not rewritten
}

}  // namespace
}  // namespace conv
