// conv.exe with the real encoder (real_opusenc.exe beside this program, installed
// as opusenc.exe), over the names and places a recording has on Windows. Each Opus
// file that conv.exe keeps is copied, with its length in 48 kHz samples beside it
// (<case>.samples) and a tag it must hold where there is one (<case>.tag), into
// real_encoder_outputs beside this program, where the next test reads it with the
// host's opusinfo and opusdec.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "proof/opus_stream.h"
#include "proof/source_length.h"
#include "rules/paths.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tag_files.h"
#include "tests/tone.h"
#include "tests/windows/harness.h"

namespace conv {
namespace {

// A new folder in `parent`, named `stem` and the first number free there: Wine's
// process ids repeat from one Wine prefix to the next, and all of them share Z:.
// Empty when none could be made.
std::wstring NewFolder(const std::wstring& parent, const std::wstring& stem) {
    for (int n = 1;; ++n) {
        const std::wstring folder = parent + L"\\" + stem + std::to_wstring(n);
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
    }
}

// A case folder with conv.exe and the real encoder, a second installation under
// Program Files, and a folder reached through Wine's drive Z:, which maps /.
class RealEncoder : public CaseFolder {
protected:
    void SetUp() override {
        CaseFolder::SetUp();
        InstallConv(folder_, L"real_opusenc.exe");
        wchar_t programFiles[MAX_PATH + 1] = L"";
        ASSERT_GT(GetEnvironmentVariableW(L"ProgramFiles", programFiles, MAX_PATH + 1), 0u);
        programFiles_ = NewFolder(programFiles, L"conv-test-");
        ASSERT_FALSE(programFiles_.empty());
        InstallConv(programFiles_, L"real_opusenc.exe");
        unixSide_ = NewFolder(L"Z:\\tmp", L"conv-case-");
        ASSERT_FALSE(unixSide_.empty());
    }

    // An empty name would make RemoveTree empty the current drive's root.
    void TearDown() override {
        if (!unixSide_.empty()) RemoveTree(unixSide_);
        if (!programFiles_.empty()) RemoveTree(programFiles_);
        CaseFolder::TearDown();
    }

    std::wstring programFiles_;
    std::wstring unixSide_;
};

TEST_F(RealEncoder, ConvertsWhereverTheFilesLieAndKeepsWhatItCannotProve) {
    const std::string flac = Flac(44100, 44100, 44100);
    ASSERT_FALSE(flac.empty());
    const struct {
        const char* name;      // also the name of its copy for the host's check
        std::wstring program;  // the folder of conv.exe and its encoder
        std::wstring input;    // as named to conv.exe
        std::wstring output;   // as conv.exe names it to the encoder
        std::wstring base;     // what a relative name is relative to
        std::string source;
        std::uint64_t frames;  // the source's length at `rate`; 0: conv.exe keeps it
        std::uint32_t rate;
    } cases[] = {
        {"blanks", folder_, In(L"my recordings\\take 1.wav"), In(L"my recordings\\take 1.opus"),
         L"", WaveOf({44100, 2, kPcm16}, 44101), 44101, 44100},
        {"program-files", programFiles_, In(L"take1.wav"), In(L"take1.opus"), L"", ToneWave(),
         48000, 48000},
        {"unicode", folder_, In(L"\u0141\u00f3d\u017a \U0001F600.wav"),
         In(L"\u0141\u00f3d\u017a \U0001F600.opus"), L"", ToneWave(), 48000, 48000},
        {"flac", folder_, In(L"take2.flac"), In(L"take2.opus"), L"", flac, 44100, 44100},
        {"relative", folder_, L"rec\\take3.wav", L"rec\\take3.opus", folder_ + L"\\",
         WaveOf({16000, 1, kPcm16}, 16001), 16001, 16000},
        {"unix-path", folder_, unixSide_ + L"\\take4.wav", unixSide_ + L"\\take4.opus", L"",
         ToneWave(), 48000, 48000},
        {"refused", folder_, In(L"take5.wav"), In(L"take5.opus"), L"",
         WaveOf({8000, 1, kPcm32}, 8000), 0, 0},
        {"short-header", folder_, In(L"take6.wav"), In(L"take6.opus"), L"",
         WaveOf({16000, 1, kPcm16, false, "", "", 16000}, 32000), 0, 0},
    };
    const std::wstring copies = OwnFolder() + L"\\real_encoder_outputs";
    RemoveTree(copies);
    ASSERT_TRUE(CreateDirectoryW(copies.c_str(), nullptr));
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const std::wstring input = one.base + one.input, output = one.base + one.output;
        CreateDirectoryW(input.substr(0, input.find_last_of(L'\\')).c_str(), nullptr);
        WriteBytes(input, one.source);
        const Outcome outcome = RunConv(one.program, L" " + Quoted(one.input));
        const std::string shown =
            "cmdline = " +
            EncoderLine(one.program + L"\\opusenc.exe", kDefaultParams, one.input, one.output) +
            "\r\n";
        EXPECT_EQ(outcome.exitCode, one.frames == 0 ? 1u : 0u);
        if (one.frames == 0) {
            EXPECT_EQ(outcome.output, shown + "Error converting " + Utf8(one.input));
            EXPECT_EQ(ReadBytes(input), one.source);
            EXPECT_FALSE(Exists(output));
            continue;
        }
        EXPECT_EQ(outcome.output, shown);
        EXPECT_FALSE(Exists(input));
        const std::string opus = ReadBytes(output);
        StringBytes stream(opus);
        OpusStream facts;
        EXPECT_TRUE(WholeOpusStream(stream, facts));
        const std::uint64_t expected = At48kHz(one.frames, one.rate);
        EXPECT_EQ(facts.samples, static_cast<std::int64_t>(expected));
        const std::wstring copy =
            copies + L"\\" + std::wstring(one.name, one.name + std::strlen(one.name));
        WriteBytes(copy + L".opus", opus);
        WriteBytes(copy + L".samples", std::to_string(expected));
    }
}

// `text` as a JSON string's contents.
std::string JsonText(const std::string& text) {
    std::string json;
    for (const char c : text) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    return json;
}

// The arguments the system's CommandLineToArgvW, which the encoder calls, gives
// for `line`, in UTF-8.
std::vector<std::string> SystemArguments(const std::string& line) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** const split = CommandLineToArgvW(Wide(line).c_str(), &count);
    for (int i = 0; split != nullptr && i < count; ++i) arguments.push_back(Utf8(split[i]));
    LocalFree(split);
    return arguments;
}

TEST(EncoderStartup, SplitsEveryLineOfQuotesBackslashesAndBlanksAsTheSystemDoes) {
    // Every line of up to seven of these after a program's name, and the same after
    // a quoted one.
    const std::string letters[] = {"a", "\"", "\\", " ", "\t", "\xc5\x81"};
    std::vector<std::string> tails{""};
    for (std::size_t begin = 0, length = 0; length < 7; ++length) {
        const std::size_t end = tails.size();
        for (std::size_t i = begin; i < end; ++i)
            for (const std::string& letter : letters) tails.push_back(tails[i] + letter);
        begin = end;
    }
    for (const std::string& tail : tails) {
        for (const std::string& line : {"e " + tail, "\"C:\\a b\\e.exe\"" + tail}) {
            ASSERT_EQ(WindowsArguments(line, WindowsStyle(nullptr)), SystemArguments(line)) << line;
        }
    }
}

TEST_F(RealEncoder, ParamsAreTakenAsTheEncoderReadsThem) {
    const std::wstring input = In(L"take1.wav"), output = In(L"take1.opus");
    const std::string ranges = Utf8(In(L"ranges.txt"));
    const struct {
        const char* name;
        std::string params;
        const char* why;  // in the log
    } refused[] = {
        {"a backslash before a quote", "--comment a=b\\\" --save-range", "--save-range"},
        {"two quotes inside quotes", "--comment \"a\"\" --vbr\"", "not its last two words"},
        {"an odd number of quotes", "--comment \"a b", "not its last two words"},
        {"--save-range alone", "--save-range", "--save-range"},
        {"--save-range with a path", "--save-range \"" + ranges + "\"", "--save-range"},
        {"--save-range with the recording's path", "--save-range=\"" + Utf8(input) + "\"",
         "--save-range"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        WriteBytes(In(L"conv.json"), R"({ "Logging" : { "LogToFile" : true }, )"
                                     R"("Conversion" : { "Params" : ")" +
                                         JsonText(c.params) + "\" } }");
        WriteBytes(input, ToneWave());
        DeleteFileW(In(L"conv.log").c_str());
        const Outcome outcome = RunConv(folder_, L" " + Quoted(input));
        EXPECT_EQ(outcome.output,
                  "cmdline = " + EncoderLine(In(L"opusenc.exe"), c.params, input, output) +
                      "\r\nError converting " + Utf8(input));
        EXPECT_EQ(outcome.exitCode, 1u);
        EXPECT_TRUE(ReadBytes(input) == ToneWave()) << "the recording is not as it was";
        EXPECT_FALSE(Exists(output));
        EXPECT_FALSE(Exists(In(L"ranges.txt")));
        const std::string log = ReadBytes(In(L"conv.log"));
        EXPECT_NE(log.find(Utf8(input) + ": not converted: Params cannot be handed to the encoder"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
    }

    // Quotes meant for the encoder reach it as meant: the host's opusinfo reads the tag.
    const struct {
        const char* name;
        std::string params;
        const char* tag;
    } converted[] = {
        {"quoted-tag", "--comment \"TITLE=\\\"Live at\\\" 2024\"", "TITLE=\"Live at\" 2024"},
        {"three-quotes-tag", "--comment \"TITLE=a\"\"\"b\"", "TITLE=a\"b"},
    };
    const std::wstring copies = OwnFolder() + L"\\real_encoder_outputs";
    CreateDirectoryW(copies.c_str(), nullptr);
    DeleteFileW(In(L"conv.json").c_str());
    for (const auto& c : converted) {
        SCOPED_TRACE(c.name);
        WriteBytes(In(L"conv.json"),
                   R"({ "Conversion" : { "Params" : ")" + JsonText(c.params) + "\" } }");
        WriteBytes(input, ToneWave());
        const Outcome outcome = RunConv(folder_, L" " + Quoted(input));
        EXPECT_EQ(outcome.output,
                  "cmdline = " + EncoderLine(In(L"opusenc.exe"), c.params, input, output) + "\r\n");
        EXPECT_EQ(outcome.exitCode, 0u);
        const std::string opus = ReadBytes(output);
        ASSERT_NE(opus, "");
        const std::wstring copy = copies + L"\\" + Wide(c.name);
        WriteBytes(copy + L".opus", opus);
        WriteBytes(copy + L".samples", "48000");
        WriteBytes(copy + L".tag", c.tag);
        DeleteFileW(output.c_str());
    }
}

TEST_F(RealEncoder, RecordingsOwnTagsGoIntoItsOpusFileThroughConvsHandle) {
    const std::string bext = BextChunk("Scene 4", "Sound Devices 744T", "USSDVAB744T1",
                                       "2026-12-31", "23-59-58", 4147104000, "");
    const std::string note(70000, 'n');
    const struct {
        const char* name;  // also the name of its copy for the host's check
        std::string chunks;
        std::vector<std::string> comments;  // after the encoder's own two
    } cases[] = {
        {"bext-in-padding",
         bext,
         {"DESCRIPTION=Scene 4", "BWF_ORIGINATOR=Sound Devices 744T",
          "BWF_ORIGINATOR_REFERENCE=USSDVAB744T1", "BWF_ORIGINATION_DATE=2026-12-31",
          "BWF_ORIGINATION_TIME=23-59-58", "BWF_TIME_REFERENCE=4147104000"}},
        {"info-pages-rewritten",
         bext + InfoList({{"ICMT", note}}),
         {"DESCRIPTION=Scene 4", "BWF_ORIGINATOR=Sound Devices 744T",
          "BWF_ORIGINATOR_REFERENCE=USSDVAB744T1", "BWF_ORIGINATION_DATE=2026-12-31",
          "BWF_ORIGINATION_TIME=23-59-58", "BWF_TIME_REFERENCE=4147104000", "COMMENT=" + note}},
    };
    const std::wstring input = In(L"take1.wav"), output = In(L"take1.opus");
    const std::wstring copies = OwnFolder() + L"\\real_encoder_outputs";
    CreateDirectoryW(copies.c_str(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(input, WaveOf({48000, 2, kPcm16, false, c.chunks}, 48000));
        const Outcome outcome = RunConv(folder_, L" " + Quoted(input));
        EXPECT_EQ(outcome.exitCode, 0u);
        EXPECT_FALSE(Exists(input));
        const std::string opus = ReadBytes(output);
        std::vector<std::string> comments = CommentsOf(opus);
        ASSERT_GE(comments.size(), 2u);
        comments.erase(comments.begin(), comments.begin() + 2);
        EXPECT_EQ(comments, c.comments);
        const std::wstring copy = copies + L"\\" + Wide(c.name);
        WriteBytes(copy + L".opus", opus);
        WriteBytes(copy + L".samples", "48000");
        WriteBytes(copy + L".tag", "BWF_ORIGINATOR=Sound Devices 744T");
        DeleteFileW(output.c_str());
    }
}

// The line conv.exe shows for `input` with the default options, CR LF included.
std::string Cmdline(const std::wstring& folder, const std::wstring& input,
                    const std::wstring& output) {
    return "cmdline = " + EncoderLine(folder + L"\\opusenc.exe", kDefaultParams, input, output) +
           "\r\n";
}

TEST_F(RealEncoder, RecordingHeldOpenForWritingStaysUntilTheRecorderLetsGo) {
    // A recorder writes a WAV whose header says 0 until it finishes, and holds it
    // open sharing everything, deleting included, idle while conv.exe runs.
    const std::string first = WaveOf({16000, 1, kPcm16, false, "", "", 0}, 16000);
    const std::string more = ToneSamples(16000, 16000, 1, kPcm16);
    const std::wstring input = In(L"take1.wav"), output = In(L"take1.opus");
    WriteBytes(input, first);
    const HANDLE recorder = CreateFileW(input.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(recorder, INVALID_HANDLE_VALUE);
    const Outcome paused = RunConv(folder_, L" " + Quoted(input));
    EXPECT_EQ(paused.output, Cmdline(folder_, input, output) + "Left for later (" + Utf8(input) +
                                 ": another program still has it open for writing)\r\n" +
                                 "Error converting " + Utf8(input));
    EXPECT_EQ(paused.exitCode, 1u);
    EXPECT_FALSE(Exists(output));
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(recorder, more.data(), static_cast<DWORD>(more.size()), &written, nullptr));
    CloseHandle(recorder);
    EXPECT_EQ(ReadBytes(input), first + more) << "the recording lost what came after the pause";

    const Outcome finished = RunConv(folder_, L" " + Quoted(input));
    EXPECT_EQ(finished.output, Cmdline(folder_, input, output));
    EXPECT_EQ(finished.exitCode, 0u);
    EXPECT_FALSE(Exists(input));
    StringBytes stream(ReadBytes(output));
    OpusStream facts;
    EXPECT_TRUE(WholeOpusStream(stream, facts));
    EXPECT_EQ(facts.samples, 2 * 48000);
}

TEST_F(RealEncoder, NamesAreTheFilesOwnAsWindowsTakesThem) {
    // Windows opens "take1.opus." as take1.opus: it is refused as its own output.
    WriteBytes(In(L"take1.opus"), ToneOpus());
    const Outcome dotted = RunConv(folder_, L" " + Quoted(In(L"take1.opus.")));
    EXPECT_EQ(dotted.output, "Input file already has the .opus extension (" +
                                 Utf8(In(L"take1.opus")) + "), exiting\r\n");
    EXPECT_EQ(dotted.exitCode, 1u);
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());

    // A short 8.3 name is converted under its long one, and its Opus file too.
    const std::wstring input = In(L"Recording session one.wav");
    const std::wstring output = In(L"Recording session one.opus");
    WriteBytes(input, ToneWave());
    wchar_t shortPath[MAX_PATH + 1] = L"";
    ASSERT_GT(GetShortPathNameW(input.c_str(), shortPath, MAX_PATH + 1), 0u);
    const std::wstring shortName = shortPath;
    ASSERT_NE(shortName, input) << "this file system gives no short names";
    WriteBytes(output, "an earlier take");
    const Outcome taken = RunConv(folder_, L" " + Quoted(shortName));
    EXPECT_EQ(taken.output, "Output file already exists (" + Utf8(output) + "), exiting\r\n");
    EXPECT_EQ(taken.exitCode, 1u);
    EXPECT_EQ(ReadBytes(output), "an earlier take");
    ASSERT_TRUE(DeleteFileW(output.c_str()));
    const Outcome converted = RunConv(folder_, L" " + Quoted(shortName));
    EXPECT_EQ(converted.output, Cmdline(folder_, input, output));
    EXPECT_EQ(converted.exitCode, 0u);
    EXPECT_FALSE(Exists(input));
    EXPECT_TRUE(Exists(output));
}

TEST_F(RealEncoder, OptionsThatMakeNoWholeConversionKeepTheRecording) {
    const struct {
        const char* name;
        const char* params;
    } cases[] = {
        // The recording would be read as headerless samples: noise.
        {"raw options on a recording with a header", "--raw"},
        // The encoder prints its usage and exits 0, writing no Opus file; none of
        // its text may reach conv's caller.
        {"--help", "--help"},
    };
    const std::wstring input = In(L"take1.wav"), output = In(L"take1.opus");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(In(L"conv.json"),
                   std::string(R"({ "Conversion" : { "Params" : ")") + c.params + "\" } }");
        WriteBytes(input, ToneWave());
        const Outcome outcome = RunConv(folder_, L" " + Quoted(input));
        EXPECT_EQ(outcome.output,
                  "cmdline = " + EncoderLine(In(L"opusenc.exe"), c.params, input, output) +
                      "\r\nError converting " + Utf8(input));
        EXPECT_EQ(outcome.exitCode, 1u);
        EXPECT_EQ(ReadBytes(input), ToneWave());
        EXPECT_FALSE(Exists(output));
    }
}

TEST_F(RealEncoder, LogTellsEachRunsCause) {
    WriteBytes(In(L"conv.json"), R"({ "Logging" : { "LogToFile" : true } })");
    const std::wstring refused = In(L"take1.wav"), converted = In(L"take2.wav");
    WriteBytes(refused, WaveOf({8000, 1, kPcm32}, 8000));  // the encoder refuses 32-bit integers
    WriteBytes(converted, ToneWave());
    EXPECT_EQ(RunConv(folder_, L" " + Quoted(refused)).exitCode, 1u);
    EXPECT_EQ(RunConv(folder_, L" " + Quoted(converted)).exitCode, 0u);
    const std::string log = ReadBytes(In(L"conv.log"));
    for (const std::string& told :
         {Utf8(refused) + ": not converted: the encoder ended with exit code 1",
          Utf8(refused) + ": the encoder said: ",
          Utf8(converted) + ": converted into " + Utf8(In(L"take2.opus")),
          "settings: read " + Utf8(In(L"conv.json"))}) {
        EXPECT_NE(log.find(told), std::string::npos) << told << "\n" << log;
    }
    // Each line the local time with its offset, the process id, then what happened,
    // ended in CR LF: the encoder's own line ends are not among them.
    const auto count = [&](const std::string& what) {
        std::size_t found = 0;
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("\r\n"), count("\n"));
    EXPECT_EQ(count("\r"), count("\n"));
    EXPECT_EQ(log.substr(19, 2), " +");
}

}  // namespace
}  // namespace conv
