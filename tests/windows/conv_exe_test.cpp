// conv.exe end to end, started as a real caller starts it: CreateProcess with
// standard output on a pipe, then its exact bytes, its full 32-bit exit code and
// the files it left are checked. The fake encoder (fake_encoder.exe, installed
// as opusenc.exe) tells what it received. conv.exe, fake_encoder.exe and
// fault_probe.exe lie beside this program. CONV_TEST_DRIVE names a drive letter
// ("R:") whose root the tests may write to.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/default_document.h"
#include "tests/tone.h"
#include "tests/utf16.h"
#include "tests/windows/harness.h"

namespace conv {
namespace {

// The settings file that conv.exe writes when there is none: text mode, CR LF.
std::string WithCrLf(const std::string& text) {
    // Each line feed becomes two bytes, so "a\n" gives "a\r\n". The text must hold bare line
    // feeds: one that already ended its lines in CR LF would come out with "\r\r\n".
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}
const std::string kDefaultSettings = WithCrLf(DefaultDocument);

// A recording whose conversion, as the fake encoder makes it, is the one-second
// Opus stream ToneOpus().
const std::string kRecording = ToneWave();

// One case: a fresh folder holding conv.exe and the fake encoder as opusenc.exe.
class ConvExe : public CaseFolder {
protected:
    void SetUp() override {
        // The base prepares the case first, because the installation below writes into folder_,
        // which belongs to it.
        CaseFolder::SetUp();
        Install(folder_);
    }

    // The fake writes the tone's Opus stream once it has read its input, so that
    // a wrong or mangled input name fails the conversion, and records every run
    // beside itself.
    static void Install(const std::wstring& directory) {
        InstallConv(directory, L"fake_encoder.exe");
        // The control file holds the fake's exit code, then a word for what it does. A test that
        // needs another behaviour overwrites it before it starts conv.exe.
        WriteBytes(directory + L"\\opusenc.control", "0 tone");
    }

    // The line shown for take1.wav with the default options, CR LF included.
    std::string Take1Cmdline() const {
        // The encoder and the recording are both named by full path, so this fits only runs given
        // In(L"take1.wav"). Tests of failures append the error text to it, since the line is shown
        // before the encoder is started.
        return "cmdline = " +
               EncoderLine(In(L"opusenc.exe"), kDefaultParams, In(L"take1.wav"),
                           In(L"take1.opus")) +
               "\r\n";
    }

    // A successful run: the line shown is the line received, the Opus file holds
    // what the encoder read, and the source is gone.
    void ExpectConverted(const Outcome& outcome, const std::wstring& encoderDirectory,
                         const std::string& line, const std::wstring& input,
                         const std::wstring& output) const {
        // The same line is checked at both ends of the hand-over: as conv.exe prints it, ended in
        // CR LF, and below as the fake notes it, ended in a bare line feed. A difference in
        // quoting or encoding between the two fails one of them.
        EXPECT_EQ(outcome.output, "cmdline = " + line + "\r\n");
        EXPECT_EQ(outcome.exitCode, 0u);
        EXPECT_EQ(ReadBytes(encoderDirectory + L"\\opusenc.received"), line + "\n");
        EXPECT_FALSE(Exists(input));
        EXPECT_EQ(ReadBytes(output), ToneOpus());
    }

    // take1.wav of the case folder converted by the conv.exe of `directory`,
    // which names `encoder` and writes the default settings beside itself.
    void ExpectTake1ConvertedBy(const std::wstring& directory, const std::wstring& encoder) {
        // The recording stays in the case folder even when `directory` is elsewhere, so a test can
        // move the program without moving its input.
        WriteBytes(In(L"take1.wav"), kRecording);
        const Outcome outcome = RunConv(directory, L" " + Quoted(In(L"take1.wav")));
        ExpectConverted(outcome, directory,
                        EncoderLine(encoder, kDefaultParams, In(L"take1.wav"), In(L"take1.opus")),
                        In(L"take1.wav"), In(L"take1.opus"));
        // This holds only if `directory` had no conv.json before the run. An existing one is left
        // as it is, and the comparison would then fail.
        EXPECT_EQ(ReadBytes(directory + L"\\conv.json"), kDefaultSettings);
    }
};

TEST_F(ConvExe, ConvertsDeletesTheSourceAndHandsTheEncoderTheLineItShows) {
    ExpectTake1ConvertedBy(folder_, In(L"opusenc.exe"));
    EXPECT_EQ(ReadBytes(In(L"opusenc.startup")),
              "257 0\n");  // STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES, SW_HIDE
}

// Several files dropped at once: the first is converted, with its exit code, and
// the log names the others, split from the command line as the first is.
TEST_F(ConvExe, SeveralFilesDroppedConvertTheFirstAndTheLogNamesTheOthers) {
    WriteBytes(In(L"conv.json"), R"({ "Logging" : { "LogToFile" : true } })");
    for (const wchar_t* name : {L"take1.wav", L"take 2.wav", L"take3.wav"})
        WriteBytes(In(name), kRecording);
    const Outcome outcome =
        RunConv(folder_, L" " + Quoted(In(L"take1.wav")) + L" " + Quoted(In(L"take 2.wav")) + L" " +
                             In(L"take3.wav"));
    EXPECT_EQ(outcome.exitCode, 0u) << outcome.output;
    EXPECT_FALSE(Exists(In(L"take1.wav")));
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());
    for (const wchar_t* name : {L"take 2.wav", L"take3.wav"})
        EXPECT_EQ(ReadBytes(In(name)), kRecording);
    const std::string log = ReadBytes(In(L"conv.log"));
    EXPECT_NE(log.find("] " + Utf8(In(L"take 2.wav")) + ", " + Utf8(In(L"take3.wav")) +
                       " not converted: conv converts one recording a run; name their folder "
                       "to convert them all\r\n"),
              std::string::npos)
        << log;
}

TEST_F(ConvExe, OutputThatCannotBeWrittenChangesNothing) {
    WriteBytes(In(L"take1.wav"), kRecording);
    // The pipe's reader is gone here, so the output itself is not compared. What counts is that
    // the conversion does not hang on it: exit code 0, the source deleted and the Opus file whole.
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")), Reader::Gone);
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_FALSE(Exists(In(L"take1.wav")));
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());
}

TEST_F(ConvExe, NamesOutsideEveryAnsiCodePageArriveIntact) {
    // The name joins Polish letters with a character beyond U+FFFF, which is two units in UTF-16
    // and four bytes in UTF-8. No ANSI code page holds them all, so a detour through one would
    // change the name and the encoder would not find its input.
    const std::wstring input = In(L"\u0141\u00f3d\u017a \U0001F600.wav");
    const std::wstring output = In(L"\u0141\u00f3d\u017a \U0001F600.opus");
    WriteBytes(input, kRecording);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(input));
    ExpectConverted(outcome, folder_,
                    EncoderLine(In(L"opusenc.exe"), kDefaultParams, input, output), input, output);
}

TEST_F(ConvExe, FolderDroppedOnItConvertsEachRecordingInItWhateverTheirNames) {
    // As Explorer passes a dropped folder: one quoted argument, here also with a
    // trailing backslash, as a folder typed or pasted may have.
    const std::wstring rec = In(L"\u0141\u00f3d\u017a \U0001F600");
    for (const std::wstring& named : {rec, rec + L"\\"}) {
        SCOPED_TRACE(Utf8(named));
        ASSERT_TRUE(CreateDirectoryW(rec.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((rec + L"\\sub").c_str(), nullptr));
        const std::wstring names[] = {L"\u0141\u00f3d\u017a \U0001F600", L"take2"};
        for (const std::wstring& name : names) WriteBytes(rec + L"\\" + name + L".WAV", kRecording);
        WriteBytes(rec + L"\\sub\\take3.wav", kRecording);
        WriteBytes(rec + L"\\notes.txt", "notes");
        const Outcome outcome = RunConv(folder_, L" " + Quoted(named));
        std::string output = outcome.output;
        for (const std::wstring& name : names) {
            const std::string line =
                "cmdline = " +
                EncoderLine(In(L"opusenc.exe"), kDefaultParams, rec + L"\\" + name + L".WAV",
                            rec + L"\\" + name + L".opus") +
                "\r\n";
            const std::size_t at = output.find(line);
            ASSERT_NE(at, std::string::npos) << line << " not whole in " << outcome.output;
            output.erase(at, line.size());
            EXPECT_FALSE(Exists(rec + L"\\" + name + L".WAV"));
            EXPECT_EQ(ReadBytes(rec + L"\\" + name + L".opus"), ToneOpus());
        }
        EXPECT_EQ(output, "Folder " + Utf8(named) +
                              ": 2 converted, 0 not converted, 0 converted but not deleted, "
                              "0 not started, 0 left alone, 0 left for later\r\n");
        EXPECT_EQ(outcome.exitCode, 0u);
        EXPECT_EQ(ReadBytes(rec + L"\\sub\\take3.wav"), kRecording);
        EXPECT_FALSE(Exists(rec + L"\\sub\\take3.opus"));
        EXPECT_EQ(ReadBytes(rec + L"\\notes.txt"), "notes");
        RemoveTree(rec);
    }
}

TEST_F(ConvExe, QuotesGroupAndAnEmptyArgumentVanishes) {
    // In the first case the empty argument drops out and "my take.wav" becomes the first name,
    // while the further name is ignored. In the second, three quoted pieces touch one another, the
    // path up to "my", a space, and "take.wav", and must be joined into the single name "my
    // take.wav".
    const struct {
        std::wstring arguments;
    } cases[] = {
        {L" \"\" " + Quoted(In(L"my take.wav")) + L" " + Quoted(In(L"other.wav"))},
        {L" " + Quoted(In(L"my")) + L"\" \"" + Quoted(L"take.wav")},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(Utf8(one.arguments));
        // Both rounds convert the same name, and an Opus file left by the first would make
        // conv.exe refuse the second. The encoder's note goes too, so that the one compared below
        // comes from this round.
        DeleteFileW(In(L"my take.opus").c_str());
        DeleteFileW(In(L"opusenc.received").c_str());
        WriteBytes(In(L"my take.wav"), kRecording);
        WriteBytes(In(L"other.wav"), kRecording);
        const Outcome outcome = RunConv(folder_, one.arguments);
        ExpectConverted(outcome, folder_,
                        EncoderLine(In(L"opusenc.exe"), kDefaultParams, In(L"my take.wav"),
                                    In(L"my take.opus")),
                        In(L"my take.wav"), In(L"my take.opus"));
        EXPECT_TRUE(Exists(In(L"other.wav")));
        EXPECT_FALSE(Exists(In(L"other.opus")));
    }
}

TEST_F(ConvExe, ForwardSlashesSeparateAsBackslashesDo) {
    // The dot in the folder's name is no extension of the file's.
    ASSERT_TRUE(CreateDirectoryW(In(L"rec.d").c_str(), nullptr));
    // The file has no extension, so .opus is appended to its name instead of replacing anything.
    // Cutting at the last dot of the whole path would give "rec.opus" beside the folder.
    WriteBytes(In(L"rec.d\\take"), kRecording);
    std::wstring slashed = In(L"rec.d/take");
    // Every separator is turned, those of the case folder's own path included, so no backslash is
    // left for the program to find the folder by.
    for (wchar_t& c : slashed) {
        if (c == L'\\') c = L'/';
    }
    const Outcome outcome = RunConv(folder_, L" " + Quoted(slashed));
    // The encoder gets the name with its slashes as given, while the files are looked up with
    // backslashes. Windows takes both spellings for the same file.
    ExpectConverted(outcome, folder_,
                    EncoderLine(In(L"opusenc.exe"), kDefaultParams, slashed, slashed + L".opus"),
                    In(L"rec.d\\take"), In(L"rec.d\\take.opus"));
}

TEST_F(ConvExe, ProgramInADriveRootFindsItsEncoder) {
    wchar_t drive[8] = L"";
    // The function returns 0 for a variable that is not set. The test then fails instead of being
    // skipped, so a run without the drive cannot pass for a complete one.
    if (GetEnvironmentVariableW(L"CONV_TEST_DRIVE", drive, 8) == 0) {
        FAIL() << "CONV_TEST_DRIVE names no drive (tools/test-windows sets it)";
    }
    // The value is a bare drive such as "R:", with no backslash of its own. The helpers add one,
    // which gives "R:\opusenc.control" for the control file.
    const std::wstring root = drive;
    Install(root);
    // The directory keeps its backslash, and the encoder's name brings another.
    ExpectTake1ConvertedBy(root, root + L"\\\\opusenc.exe");
    // The drive's root lies outside the case folder, so this test clears it itself.
    RemoveTree(root);
}

TEST_F(ConvExe, ExecutablePathOfMoreThan260BytesIsNotCut) {
    // Within the system's path limit in characters, but each of these takes three
    // bytes in UTF-8, the program's code page, so the path outgrows 261 bytes.
    std::wstring deep = folder_;
    for (int level = 0; level < 5; ++level) {
        // Each level adds a backslash and 20 characters: 21 units in UTF-16 but 1 + 20 * 3 = 61
        // bytes in UTF-8. Five levels make 105 units and 305 bytes, so the check for more than 300
        // bytes holds however short the case folder's path is.
        deep +=
            L"\\\u9332\u97f3\u9332\u97f3\u9332\u97f3\u9332\u97f3\u9332\u97f3\u9332\u97f3"
            L"\u9332\u97f3\u9332\u97f3\u9332\u97f3\u9332\u97f3";
        // CreateDirectoryW makes only the last part of a path, so each level is created before the
        // next is added.
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    ASSERT_GT(Utf8(deep).size(), 300u);
    Install(deep);
    ExpectTake1ConvertedBy(deep, deep + L"\\opusenc.exe");
}

TEST_F(ConvExe, UsesSettingsAsWindowsEditorsSaveThemRefusesWhatDoesNotLoadAndWritesNoneOfThem) {
    // The same text as `utf8` below, in UTF-16 units. Keep the two alike, because the cases built
    // from either expect the same `params`.
    const std::u16string document =
        u"// written by hand\r\n"
        u"{\r\n"
        u"   /* a lower rate */\r\n"
        u"   \"Conversion\" : { \"Params\" : \"--bitrate 64 --comment A=\u0141\u00F3d\u017A\" }\r\n"
        u"}\r\n";
    // The literal is broken before the "d" because a hexadecimal escape takes in every hexadecimal
    // digit that follows it: \xB3d would be read as one escape, too large for a char.
    const std::string utf8 =
        "// written by hand\r\n"
        "{\r\n"
        "   /* a lower rate */\r\n"
        "   \"Conversion\" : { \"Params\" : \"--bitrate 64 --comment A=\xC5\x81\xC3\xB3"
        "d\xC5\xBA\" }\r\n"
        "}\r\n";
    const std::string params =
        "--bitrate 64 --comment A=\xC5\x81\xC3\xB3"
        "d\xC5\xBA";
    const std::string settingsPath = Utf8(In(L"conv.json"));
    // An empty `why` means that the run converts with `params`; otherwise it is refused with that
    // reason. The column in the typo's reason counts from 1: in that text the comma after "-b" is
    // character 35, a space is 36, and the brace found where a member name should stand is 37.
    const struct {
        const char* name;
        bool present;  // false: no file, and the run creates the defaults
        std::string settings;
        DWORD attributes;
        std::string params;  // what the run tells the encoder, when it converts
        std::string why;     // why it does not, when it is refused
    } cases[] = {
        {"none: created", false, "", FILE_ATTRIBUTE_NORMAL, kDefaultParams, ""},
        {"UTF-8, CR LF and comments", true, utf8, FILE_ATTRIBUTE_NORMAL, params, ""},
        {"Notepad's UTF-8 with BOM", true, "\xEF\xBB\xBF" + utf8, FILE_ATTRIBUTE_NORMAL, params,
         ""},
        {"Notepad's Unicode, PowerShell's >", true, Utf16File(document, Endian::Little),
         FILE_ATTRIBUTE_NORMAL, params, ""},
        {"Notepad's Unicode big endian", true, Utf16File(document, Endian::Big),
         FILE_ATTRIBUTE_NORMAL, params, ""},
        // An older Notepad's "ANSI": the system's code page, 1252 here.
        {"ANSI", true, "{ \"Conversion\" : { \"Params\" : \"--comment ARTIST=M\xFCller\" } }\r\n",
         FILE_ATTRIBUTE_NORMAL, "--comment ARTIST=M\xC3\xBCller", ""},
        {"read-only", true, utf8, FILE_ATTRIBUTE_READONLY, params, ""},
        {"read-only, with a typo", true, "{ \"Conversion\" : { \"Params\" : \"-b\", } }\r\n",
         FILE_ATTRIBUTE_READONLY, "", "line 1, column 37: Missing '}' or object member name"},
        {"the options as a number", true, "{ \"Conversion\" : { \"Params\" : 64 } }\r\n",
         FILE_ATTRIBUTE_NORMAL, "",
         "\"Params\" in \"Conversion\" is a number, where conv takes text"},
        {"empty", true, "", FILE_ATTRIBUTE_NORMAL, "", "it is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // DeleteFileW fails on a read-only file, so the attribute that an earlier case set is
        // taken off first. Otherwise that case's settings would still be there for the next one.
        SetFileAttributesW(In(L"conv.json").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(In(L"conv.json").c_str());
        // The log goes as well, so that the refusal found in it further down was written by this
        // case's run.
        DeleteFileW(In(L"conv.log").c_str());
        if (c.present) {
            WriteBytes(In(L"conv.json"), c.settings);
            // The attributes come after the bytes, since a file already read-only could not be
            // opened for writing.
            ASSERT_TRUE(SetFileAttributesW(In(L"conv.json").c_str(), c.attributes));
        }
        WriteBytes(In(L"take1.wav"), kRecording);
        const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
        if (c.why.empty()) {
            ExpectConverted(
                outcome, folder_,
                EncoderLine(In(L"opusenc.exe"), c.params, In(L"take1.wav"), In(L"take1.opus")),
                In(L"take1.wav"), In(L"take1.opus"));
        } else {
            EXPECT_EQ(outcome.output, "Settings file does not load (" + settingsPath + ": " +
                                          c.why + "), exiting\r\n");
            EXPECT_EQ(outcome.exitCode, 1u);
            EXPECT_EQ(ReadBytes(In(L"take1.wav")), kRecording);
            EXPECT_FALSE(Exists(In(L"take1.opus")));
            EXPECT_FALSE(Exists(In(L"opusenc.received")));
            // The refusal is logged even though no settings could be read that might have asked
            // for a log.
            EXPECT_NE(ReadBytes(In(L"conv.log"))
                          .find(": not converted: the settings file does "
                                "not load"),
                      std::string::npos);
        }
        // The settings file keeps its bytes whether it was accepted or refused: a byte-order mark,
        // UTF-16 or the ANSI bytes are not rewritten as UTF-8. Only a missing file is created.
        EXPECT_EQ(ReadBytes(In(L"conv.json")), c.present ? c.settings : kDefaultSettings);
        // An Opus file left here would make the next case end with "Output file already exists"
        // before its settings showed any effect.
        DeleteFileW(In(L"take1.opus").c_str());
        DeleteFileW(In(L"opusenc.received").c_str());
    }
}

// The log as Notepad reads it, every line ended in CR LF, with each recording by
// its full path, whatever name conv.exe was given.
TEST_F(ConvExe, LogNamesTheRecordingByItsFullPathInLinesEndedByCrLf) {
    // The file names only the logging option. The run still uses kDefaultParams, so whatever a
    // settings file leaves out keeps its default.
    WriteBytes(In(L"conv.json"), R"({"Logging":{"LogToFile":true}})");
    WriteBytes(In(L"take1.wav"), kRecording);
    // The name is relative, and so are both names in the line shown to the user and the encoder.
    // Only the log turns them into full paths.
    const Outcome outcome = RunConv(folder_, L" take1.wav");
    EXPECT_EQ(outcome.output,
              "cmdline = " +
                  EncoderLine(In(L"opusenc.exe"), kDefaultParams, L"take1.wav", L"take1.opus") +
                  "\r\n");
    EXPECT_EQ(outcome.exitCode, 0u);
    const std::string log = ReadBytes(In(L"conv.log"));
    EXPECT_NE(log.find("] " + Utf8(In(L"take1.wav")) + ": converted into " +
                       Utf8(In(L"take1.opus")) + "\r\n"),
              std::string::npos)
        << log;
    std::size_t lines = 0;
    // This visits each line feed and looks at the byte before it. The test for `at > 0` comes
    // first, so a log that began with a line feed would fail the check instead of reading before
    // its start.
    for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
        EXPECT_TRUE(at > 0 && log[at - 1] == '\r') << "a line feed alone at " << at;
        ++lines;
    }
    EXPECT_GE(lines, 3u);  // the settings read, the encoder told, the conversion
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(ConvExe, DeviceNamesAreRefusedAsSuchAndNothingIsTouched) {
    WriteBytes(In(L"conv.json"), R"({"Logging":{"LogToFile":true}})");
    // The names vary in case, in extension and in a final dot, so the refusal has to go by the
    // part before the first dot, in capitals or not. None of the files is created: the name alone
    // decides.
    for (const std::wstring name : {L"CON.wav", L"aux.wav", L"COM1.wav", L"lpt9.flac."}) {
        SCOPED_TRACE(Utf8(name));
        // With the log deleted each round, the line found below was written for this name.
        DeleteFileW(In(L"conv.log").c_str());
        const Outcome outcome = RunConv(folder_, L" " + name);
        EXPECT_EQ(outcome.output, "Input file is a device name (" + Utf8(name) + "), exiting\r\n");
        EXPECT_EQ(outcome.exitCode, 1u);
        // The message on standard output shows the name as given, the log the full path it would
        // have had in the case folder.
        EXPECT_NE(ReadBytes(In(L"conv.log"))
                      .find("] " + Utf8(In(name)) +
                            ": not converted: its name is one Windows keeps for a device\r\n"),
                  std::string::npos)
            << ReadBytes(In(L"conv.log"));
        EXPECT_FALSE(Exists(In(L"opusenc.received")));
    }
}

// conv's own files are no recordings, however they are named and whatever
// Params say: the encoder would take any of them for raw samples.
TEST_F(ConvExe, OwnFilesAreRefusedUnderAnyParamsAndNothingIsTouched) {
    WriteBytes(In(L"conv.json"),
               R"({"Logging":{"LogToFile":true},"Conversion":{"Params":"--raw"}})");
    for (const std::wstring name : {L"conv.json", L".\\opusenc.exe", L"CONV.EXE", L"conv.log"}) {
        SCOPED_TRACE(Utf8(name));
        const std::string before = ReadBytes(In(name));
        const Outcome outcome = RunConv(folder_, L" " + name);
        EXPECT_EQ(outcome.exitCode, 1u) << outcome.output;
        EXPECT_NE(outcome.output.find("Error converting"), std::string::npos) << outcome.output;
        if (name != L"conv.log") {
            EXPECT_EQ(ReadBytes(In(name)), before);
        }
        EXPECT_NE(ReadBytes(In(L"conv.log")).find(", not a recording\r\n"), std::string::npos)
            << ReadBytes(In(L"conv.log"));
        EXPECT_FALSE(Exists(In(L"opusenc.received")));
    }
}

// Where the program's folder cannot take the log, it goes to the user's folder
// for local application data as the system names it, even when the caller left
// %LOCALAPPDATA% out of the environment: never to a folder at a drive's root.
TEST_F(ConvExe, UsersLogIsInTheSystemsFolderForLocalApplicationData) {
    wchar_t* known = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)));
    const std::wstring userLog = std::wstring(known) + L"\\conv\\conv.log";
    // The system allocated the path and leaves it to the caller to free, which is done only after
    // `userLog` has copied it.
    CoTaskMemFree(known);
    WriteBytes(In(L"conv.json"), R"({"Logging":{"LogToFile":true}})");
    ASSERT_TRUE(CreateDirectoryW(In(L"conv.log").c_str(), nullptr));  // no log can be opened there
    WriteBytes(In(L"take1.wav"), kRecording);
    // An environment variable holds at most 32767 characters, and one more is needed for the
    // closing zero. The call returns the length without that zero, or 0 when the variable is not
    // set, so `saved` ends up exact or empty.
    std::wstring saved(32768, L'\0');
    saved.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", &saved[0], 32768));
    // The variable is removed from this process because a child inherits its parent's environment.
    // It is put back straight after the run, before any check, so that later tests find it as it
    // was.
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved.empty() ? nullptr : saved.c_str());
    EXPECT_EQ(outcome.exitCode, 0u);
    // The user's log may hold lines of other runs, so the search is for this case's own recording
    // by its full path.
    EXPECT_NE(ReadBytes(userLog).find("] " + Utf8(In(L"take1.wav")) + ": converted into "),
              std::string::npos)
        << Utf8(userLog);
    // With the variable missing, a path built from it would shrink to "\conv", a folder at the
    // root of the current drive. The next line looks at the root of the case folder's drive, where
    // the first three characters of folder_ are, for example, "C:\".
    EXPECT_FALSE(Exists(L"\\conv"));
    EXPECT_FALSE(Exists(folder_.substr(0, 3) + L"conv"));
}

TEST_F(ConvExe, WithoutAFileNamedEndsWithMinusOne) {
    // No argument at all, a blank and an empty quoted argument count alike as no name.
    for (const std::wstring arguments : {L"", L" ", L" \"\""}) {
        SCOPED_TRACE(Utf8(arguments));
        const Outcome outcome = RunConv(folder_, arguments);
        EXPECT_EQ(outcome.output, "Argument is missing (name of the file to process), exiting\r\n");
        // Exit codes are unsigned 32-bit numbers here, so -1 reads as 0xFFFFFFFF. The default
        // settings are there all the same, so they are written even when no file is named.
        EXPECT_EQ(outcome.exitCode, 0xFFFFFFFFu);
        EXPECT_EQ(ReadBytes(In(L"conv.json")), kDefaultSettings);
        EXPECT_FALSE(Exists(In(L"opusenc.received")));
    }
}

// --help as a Windows user reads it: the files by their plain paths, the statuses as
// %errorlevel% shows them.
TEST_F(ConvExe, HelpNamesPlainPathsAndTheStatusesAsWindowsShowsThem) {
    WriteBytes(In(L"conv.json"), kDefaultSettings);
    const Outcome outcome = RunConv(folder_, L" --help");
    EXPECT_EQ(outcome.exitCode, 0u);
    for (const std::string& told :
         {"\r\nSettings: " + Utf8(In(L"conv.json")) + ", written",
          "\r\nLog:      " + Utf8(In(L"conv.log")) + ", when",
          std::string("\r\n  -1         no file named, or the run failed unexpectedly\r\n"),
          std::string("\r\n  -2         the encoder could not be started\r\n")}) {
        EXPECT_NE(outcome.output.find(told), std::string::npos) << told << outcome.output;
    }
    EXPECT_EQ(outcome.output.find("\\\\?\\"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("(25"), std::string::npos) << outcome.output;
}

TEST_F(ConvExe, MissingEncoderEndsWithMinusTwo) {
    ASSERT_TRUE(DeleteFileW(In(L"opusenc.exe").c_str()));
    WriteBytes(In(L"take1.wav"), kRecording);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    // The 2 is the system's error code for a file not found. The message has no line end, unlike
    // the line shown before it. The exit code below is -2 as an unsigned number, and the source
    // survives.
    EXPECT_EQ(outcome.output, Take1Cmdline() + "CreateProcess for opusenc.exe failed (2)");
    EXPECT_EQ(outcome.exitCode, 0xFFFFFFFEu);
    EXPECT_TRUE(Exists(In(L"take1.wav")));
}

TEST_F(ConvExe, FailedConversionKeepsTheSourceAndLeavesNoOutput) {
    // Exit code 0 from the encoder is not enough for success. The last source has 2 * 48000
    // samples of one channel at 48000 Hz, two seconds of silence, while the stream the fake hands
    // out lasts one second, so half of the recording would be lost if the source were deleted.
    const struct {
        const char* name;
        const char* control;
        std::string source;
    } cases[] = {
        {"encoder failed after writing", "1 tone", kRecording},
        {"exit code 0 without an Opus file", "0 skip", kRecording},
        {"exit code 0 with no Opus stream", "0 copy", "RIFF not really a wave"},
        {"exit code 0 with a stream shorter than the source", "0 stream",
         PcmWave(48000, 1, std::vector<std::int16_t>(2 * 48000))},
    };
    // Only the case with "0 stream" uses this file, and none of the runs changes it, so it is
    // written once for all of them.
    WriteBytes(In(L"opusenc.stream"), ToneOpus());
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        WriteBytes(In(L"opusenc.control"), one.control);
        WriteBytes(In(L"take1.wav"), one.source);
        const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
        EXPECT_EQ(outcome.output, Take1Cmdline() + "Error converting " + Utf8(In(L"take1.wav")));
        EXPECT_EQ(outcome.exitCode, 1u);
        // The source must be byte for byte what was written, since it is then the only copy of the
        // recording.
        EXPECT_EQ(ReadBytes(In(L"take1.wav")), one.source);
        EXPECT_FALSE(Exists(In(L"take1.opus")));  // so that a retry can start afresh
    }
}

TEST_F(ConvExe, StreamAsLongAsTheRecordingConverts) {
    // The counterpart of the short stream above: one second of Opus for a one-second recording.
    // Equal length has to pass, so the check on length may refuse only a stream that is shorter.
    WriteBytes(In(L"opusenc.stream"), ToneOpus());
    WriteBytes(In(L"opusenc.control"), "0 stream");
    WriteBytes(In(L"take1.wav"), ToneWave());
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    EXPECT_EQ(outcome.output, Take1Cmdline());
    EXPECT_FALSE(Exists(In(L"take1.wav")));
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());
}

TEST_F(ConvExe, ExistingOutputIsRefusedUntouched) {
    WriteBytes(In(L"take1.wav"), kRecording);
    // The bytes are deliberately no Opus stream, so the refusal depends on the file being there
    // and not on what it holds. The encoder is not started, as the absence of its note shows.
    WriteBytes(In(L"take1.opus"), "an earlier take");
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    EXPECT_EQ(outcome.output,
              "Output file already exists (" + Utf8(In(L"take1.opus")) + "), exiting\r\n");
    EXPECT_EQ(outcome.exitCode, 1u);
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), "an earlier take");
    EXPECT_EQ(ReadBytes(In(L"take1.wav")), kRecording);
    EXPECT_FALSE(Exists(In(L"opusenc.received")));
}

TEST_F(ConvExe, SourceReplacedWhileEncodedStaysAndLosesItsOutput) {
    // The fake puts other contents under the source's name while it encodes. The Opus file then
    // belongs to a take that is gone, so conv.exe may neither delete the new file nor keep the
    // output.
    WriteBytes(In(L"opusenc.control"), "0 replace");
    WriteBytes(In(L"take1.wav"), kRecording);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    EXPECT_EQ(outcome.output, Take1Cmdline() + "Error converting " + Utf8(In(L"take1.wav")));
    EXPECT_EQ(outcome.exitCode, 1u);
    EXPECT_EQ(ReadBytes(In(L"take1.wav")), "a new take");
    EXPECT_FALSE(Exists(In(L"take1.opus")));
}

// Sets a file's creation and modification dates.
void Date(const std::wstring& path, const FILETIME& created, const FILETIME& written) {
    // Changing the dates needs only the right to write attributes, not the contents.
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed ASSERT in a helper leaves only the helper. The calling test is marked as failed but
    // runs on.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The null pointer leaves the date of last access as it is.
    ASSERT_TRUE(SetFileTime(file, &created, nullptr, &written));
    CloseHandle(file);
}

WIN32_FILE_ATTRIBUTE_DATA DatesOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA dates{};
    // ASSERT may stand only in functions that return nothing, so this is an EXPECT. On failure the
    // caller gets dates that are all zero, which match none the tests set.
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &dates));
    return dates;
}

TEST_F(ConvExe, OutputKeepsTheRecordingsDates) {
    // The members are the low and then the high half of a count of 100-nanosecond steps. The two
    // dates differ by 0xA0 in the high half, about 19 hours, so mixing them up would show, and
    // neither can be mistaken for the time of the test run.
    const FILETIME created{0x2A5F0000, 0x01D5C100};  // early January 2020
    const FILETIME written{0x3B7A0000, 0x01D5C1A0};
    // Whether this file system keeps a creation date given to a file at all
    // (Wine's on Linux does not); the modification date it always keeps.
    WriteBytes(In(L"probe"), "");
    Date(In(L"probe"), created, written);
    const WIN32_FILE_ATTRIBUTE_DATA probed = DatesOf(In(L"probe"));
    // The probe is dated in the same way as the recording, so a creation date that does not
    // survive here is the file system's doing and is not held against conv.exe.
    const bool keepsCreation = CompareFileTime(&probed.ftCreationTime, &created) == 0;

    WriteBytes(In(L"take1.wav"), kRecording);
    Date(In(L"take1.wav"), created, written);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    EXPECT_EQ(outcome.output, Take1Cmdline());
    const WIN32_FILE_ATTRIBUTE_DATA kept = DatesOf(In(L"take1.opus"));
    EXPECT_EQ(CompareFileTime(&kept.ftLastWriteTime, &written), 0);
    if (keepsCreation) {
        EXPECT_EQ(CompareFileTime(&kept.ftCreationTime, &created), 0);
    }
}

TEST_F(ConvExe, RelativeNameThatBeginsWithADashIsANameToTheEncoder) {
    WriteBytes(In(L"-Vocals.wav"), kRecording);
    // An encoder would read a name beginning with a dash as an option. The expected line therefore
    // has ".\" before both names, which still lead to the same files.
    const Outcome outcome = RunConv(folder_, L" -Vocals.wav");
    ExpectConverted(
        outcome, folder_,
        EncoderLine(In(L"opusenc.exe"), kDefaultParams, L".\\-Vocals.wav", L".\\-Vocals.opus"),
        In(L"-Vocals.wav"), In(L"-Vocals.opus"));
}

TEST_F(ConvExe, SourceHeldOpenWithoutDeleteSharingStays) {
    WriteBytes(In(L"take1.wav"), kRecording);
    // Sharing for reading lets the encoder read the recording. Without sharing for deletion, the
    // system refuses to delete it for as long as this handle is open, so it is closed only after
    // the run.
    const HANDLE held = CreateFileW(In(L"take1.wav").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    CloseHandle(held);
    EXPECT_EQ(outcome.output, Take1Cmdline() + "Error deleting " + Utf8(In(L"take1.wav")));
    // Exit code 2 sets this apart from a failed conversion, which ends with 1. The Opus file is
    // complete and stays beside the source.
    EXPECT_EQ(outcome.exitCode, 2u);
    EXPECT_TRUE(Exists(In(L"take1.wav")));
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());
}

TEST_F(ConvExe, RefusesASourceThatIsItsOwnOutput) {
    WriteBytes(In(L"take1.OPUS"), kRecording);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.OPUS")));
    EXPECT_EQ(outcome.output, "Input file already has the .opus extension (" +
                                  Utf8(In(L"take1.OPUS")) + "), exiting\r\n");
    EXPECT_EQ(outcome.exitCode, 1u);
    EXPECT_EQ(ReadBytes(In(L"take1.OPUS")), kRecording);
    EXPECT_FALSE(Exists(In(L"opusenc.received")));
}

TEST_F(ConvExe, ProcessorFaultEndsWithMinusOneAndWritesNothingMore) {
    // The probe runs from beside this program, not from the case folder. Its output must end with
    // the line written before the fault, and its exit code is -1 instead of the system's own code
    // for the fault.
    const Outcome outcome = RunProgram(Quoted(OwnFolder() + L"\\fault_probe.exe"), folder_);
    EXPECT_EQ(outcome.output, "before the fault\r\n");
    EXPECT_EQ(outcome.exitCode, 0xFFFFFFFFu);
}

// conv.exe started on `named` (take1.wav by default) and left running, its
// standard output nowhere.
class RunningConv {
public:
    explicit RunningConv(const std::wstring& folder, const std::wstring& named = L"") {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring line = Quoted(folder + L"\\conv.exe") + L" " +
                            Quoted(named.empty() ? folder + L"\\take1.wav" : named);
        started_ = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.c_str(), &startup, &process_) != FALSE;
    }
    ~RunningConv() {
        if (!started_) return;
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    RunningConv(const RunningConv&) = delete;
    RunningConv& operator=(const RunningConv&) = delete;

    bool started() const { return started_; }
    // Ends it outright, as the Task Manager's End task does.
    void Kill() {
        // The program gets no chance to tidy up after itself. The call may return before the
        // process is gone, hence the wait.
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    // Its exit code once it has ended by itself, within a minute.
    DWORD Wait() {
        // This value stays when the minute runs out, so a run that hangs is not taken for one that
        // ended with 0.
        DWORD code = 0xDEADBEEF;
        if (WaitForSingleObject(process_.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// True once the fake encoder that holds has started, within ten seconds.
bool EncoderHolds(const std::wstring& holding) {
    // The wait is counted in sleeps of 10 ms, at most 1000 of them. The file must be deleted
    // before conv.exe starts, or one from an earlier run would end the wait at once.
    for (int waited = 0; waited < 10000; waited += 10) {
        if (Exists(holding)) return true;
        Sleep(10);
    }
    return false;
}

TEST_F(ConvExe, ARunEndedOutrightNeverBlocksTheNextAndARunAtWorkIsNeverTakenFrom) {
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "ended once the Opus file was whole" : "ended while it encodes");
        WriteBytes(In(L"opusenc.control"), written ? "0 toneheld" : "0 hold");
        DeleteFileW(In(L"opusenc.holding").c_str());
        DeleteFileW(In(L"opusenc.release").c_str());
        WriteBytes(In(L"take1.wav"), kRecording);
        RunningConv first(folder_);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(EncoderHolds(In(L"opusenc.holding")));
        // A second run on the same recording meanwhile refuses, taking nothing away,
        // and leaves it for later.
        const Outcome second = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
        EXPECT_EQ(second.output, "Left for later (" + Utf8(In(L"take1.wav")) +
                                     ": another conv run is converting it now)\r\n" +
                                     "Output file already exists (" + Utf8(In(L"take1.opus")) +
                                     "), exiting\r\n");
        EXPECT_EQ(second.exitCode, 1u);
        EXPECT_TRUE(Exists(In(L"take1.opus")));
        if (written) {
            WriteBytes(In(L"opusenc.release"), "");
            for (int waited = 0; waited < 5000 && ReadBytes(In(L"take1.opus")).empty();
                 waited += 10)
                Sleep(10);
        }
        first.Kill();
        EXPECT_TRUE(Exists(In(L"take1.opus"))) << "the cut-off run left nothing to take away";
        EXPECT_EQ(ReadBytes(In(L"take1.wav")), kRecording);

        WriteBytes(In(L"opusenc.control"), "0 tone");
        const Outcome retried = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
        EXPECT_EQ(retried.exitCode, 0u) << retried.output;
        EXPECT_FALSE(Exists(In(L"take1.wav")));
        EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());
        DeleteFileW(In(L"take1.opus").c_str());
    }
    // A run let finish converts, and its Opus file is never taken by a later one.
    WriteBytes(In(L"opusenc.control"), "0 hold");
    WriteBytes(In(L"opusenc.release"), "");
    WriteBytes(In(L"take1.wav"), kRecording);
    RunningConv finished(folder_);
    ASSERT_TRUE(finished.started());
    EXPECT_EQ(finished.Wait(), 0u);
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());
    WriteBytes(In(L"take1.wav"), kRecording);
    EXPECT_EQ(RunConv(folder_, L" " + Quoted(In(L"take1.wav"))).exitCode, 1u);
    EXPECT_EQ(ReadBytes(In(L"take1.opus")), ToneOpus());
}

// A second sweep of a folder while the first works on it leaves it to the first,
// which holds its claim in the folder until it ends.
TEST_F(ConvExe, SecondSweepOfAFolderLeavesItToTheFirstAndBothSayItInTheLog) {
    WriteBytes(In(L"conv.json"), R"({ "Logging" : { "LogToFile" : true } })");
    const std::wstring rec = In(L"rec");
    ASSERT_TRUE(CreateDirectoryW(rec.c_str(), nullptr));
    WriteBytes(rec + L"\\take1.wav", kRecording);
    WriteBytes(In(L"opusenc.control"), "0 hold");
    RunningConv first(folder_, rec);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(EncoderHolds(In(L"opusenc.holding")));
    EXPECT_TRUE(Exists(rec + L"\\conv-sweep.lock"));
    const Outcome second = RunConv(folder_, L" " + Quoted(rec));
    EXPECT_EQ(second.output, "Folder " + Utf8(rec) +
                                 " is being swept by another conv run now, and is left to it\r\n");
    EXPECT_EQ(second.exitCode, 0u);
    WriteBytes(In(L"opusenc.release"), "");
    EXPECT_EQ(first.Wait(), 0u);
    EXPECT_FALSE(Exists(rec + L"\\conv-sweep.lock"));
    EXPECT_FALSE(Exists(rec + L"\\take1.wav"));
    EXPECT_EQ(ReadBytes(rec + L"\\take1.opus"), ToneOpus());
    const std::string log = ReadBytes(In(L"conv.log"));
    EXPECT_NE(log.find("] Folder " + Utf8(rec) +
                       " is being swept by another conv run now, and is left to it\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] Folder " + Utf8(rec) +
                       ": 1 converted, 0 not converted, 0 converted but not deleted, 0 not "
                       "started, 0 left alone, 0 left for later\r\n"),
              std::string::npos)
        << log;
}

// True once no conv.exe or opusenc.exe runs, within five seconds.
bool NoneLeftRunning() {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (ProcessesOf(L"conv.exe").empty() && ProcessesOf(L"opusenc.exe").empty()) return true;
        Sleep(10);
    }
    return false;
}

// The names in `folder` besides the program's own files and the streams of files,
// which Wine shows as files of their own ("take1.opus:conv.recording", the mark a
// run cut off after the recording's removal leaves on its kept Opus file).
std::set<std::wstring> LeftIn(const std::wstring& folder) {
    const std::set<std::wstring> programs{
        L"conv.exe",        L"opusenc.exe",     L"opusenc.control", L"opusenc.received",
        L"opusenc.startup", L"opusenc.holding", L"opusenc.release", L"conv.json"};
    std::set<std::wstring> left;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return left;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L".." && programs.count(name) == 0 &&
            name.find(L':') == std::wstring::npos) {
            left.insert(name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return left;
}

// Ended outright (TerminateProcess, as End task does) at moments from the encoder's
// end on, where conv flushes, removes the recording and unmarks, a run leaves what
// the next run for the recording ends with only its whole Opus file from.
TEST_F(ConvExe, ARunEndedJustAfterItsEncoderIsTakenUpByTheNext) {
    for (int after = 0; after <= 20; after += 2) {
        SCOPED_TRACE(std::to_string(after) + " ms after the encoder ended");
        WriteBytes(In(L"opusenc.control"), "0 toneheld");
        DeleteFileW(In(L"opusenc.holding").c_str());
        DeleteFileW(In(L"opusenc.release").c_str());
        WriteBytes(In(L"take1.wav"), kRecording);
        RunningConv first(folder_);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(EncoderHolds(In(L"opusenc.holding")));
        const std::vector<DWORD> encoders = ProcessesOf(L"opusenc.exe");
        ASSERT_EQ(encoders.size(), 1u);
        const HANDLE encoder = OpenProcess(SYNCHRONIZE, FALSE, encoders[0]);
        ASSERT_NE(encoder, nullptr);
        WriteBytes(In(L"opusenc.release"), "");
        EXPECT_EQ(WaitForSingleObject(encoder, 10000), WAIT_OBJECT_0);
        CloseHandle(encoder);
        Sleep(static_cast<DWORD>(after));
        first.Kill();
        EXPECT_TRUE(NoneLeftRunning());

        WriteBytes(In(L"opusenc.control"), "0 tone");
        if (Exists(In(L"take1.wav"))) {
            const Outcome retried = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
            EXPECT_EQ(retried.exitCode, 0u) << retried.output;
        }
        EXPECT_EQ(LeftIn(folder_), std::set<std::wstring>{L"take1.opus"});
        EXPECT_TRUE(ReadBytes(In(L"take1.opus")) == ToneOpus());
        DeleteFileW(In(L"take1.opus").c_str());
        DeleteFileW(In(L"take1.opus:conv.recording").c_str());
    }
}

// A sweep ended outright at many moments ends its runs with it, wherever they are:
// no process is left, and the next sweep of the folder converts every recording.
TEST_F(ConvExe, ASweepEndedAtAnyMomentIsTakenUpByTheNext) {
    const std::wstring takes = In(L"takes");
    ASSERT_TRUE(CreateDirectoryW(takes.c_str(), nullptr));
    for (const DWORD after : {0u, 30u, 60u, 100u, 150u, 200u, 250u, 350u, 500u}) {
        SCOPED_TRACE(std::to_string(after) + " ms after its start");
        std::set<std::wstring> converted;
        for (int take = 0; take < 4; ++take) {
            const std::wstring name = L"t" + std::to_wstring(take);
            WriteBytes(takes + L"\\" + name + L".wav", kRecording);
            converted.insert(name + L".opus");
        }
        RunningConv sweep(folder_, takes);
        ASSERT_TRUE(sweep.started());
        Sleep(after);
        sweep.Kill();
        EXPECT_TRUE(NoneLeftRunning());
        const Outcome swept = RunConv(folder_, L" " + Quoted(takes));
        EXPECT_EQ(swept.exitCode, 0u) << swept.output;
        EXPECT_EQ(LeftIn(takes), converted);
        for (const std::wstring& name : converted) {
            EXPECT_TRUE(ReadBytes(takes + L"\\" + name) == ToneOpus());
            DeleteFileW((takes + L"\\" + name).c_str());
            DeleteFileW((takes + L"\\" + name + L":conv.recording").c_str());
        }
    }
}

// The Opus file of a recording that changed while it was encoded is removed; where
// another program held it then, sharing no deleting, it is marked as unwanted, and
// the next run removes it and converts the recording as it now is.
TEST_F(ConvExe, AHeldOutputOfAChangedRecordingGoesWithTheNextRun) {
    WriteBytes(In(L"opusenc.control"), "0 toneheld");
    WriteBytes(In(L"take1.wav"), kRecording);
    RunningConv first(folder_);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(EncoderHolds(In(L"opusenc.holding")));
    const HANDLE held =
        CreateFileW(In(L"take1.opus").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::ofstream(In(L"take1.wav").c_str(), std::ios::binary | std::ios::app) << "more";
    WriteBytes(In(L"opusenc.release"), "");
    EXPECT_EQ(first.Wait(), 1u);
    CloseHandle(held);
    EXPECT_TRUE(Exists(In(L"take1.opus"))) << "held, it could not be removed";

    WriteBytes(In(L"opusenc.control"), "0 tone");
    WriteBytes(In(L"take1.wav"), kRecording);
    const Outcome retried = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    EXPECT_EQ(retried.exitCode, 0u) << retried.output;
    EXPECT_FALSE(Exists(In(L"take1.wav")));
    EXPECT_TRUE(ReadBytes(In(L"take1.opus")) == ToneOpus());
}

// A recording whose path is near the longest a path may be converts: the names conv
// forms beside it (its Opus file, that file's mark) may be longer.
TEST_F(ConvExe, RecordingsWithPathsUpToTheLongestConvert) {
    for (const std::size_t length : {245u, 250u, 255u, 259u}) {
        SCOPED_TRACE(length);
        std::wstring folder = In(L"deep");
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::size_t name = length - folder.size() - 1;
        ASSERT_GT(name, 5u);
        const std::wstring input = folder + L"\\" + std::wstring(name - 4, L'r') + L".wav";
        ASSERT_EQ(input.size(), length);
        WriteBytes(input, kRecording);
        const Outcome outcome = RunConv(folder_, L" " + Quoted(input));
        EXPECT_EQ(outcome.exitCode, 0u) << outcome.output;
        EXPECT_FALSE(Exists(input));
        const std::wstring output = input.substr(0, input.size() - 4) + L".opus";
        EXPECT_TRUE(ReadBytes(output) == ToneOpus());
        DeleteFileW(output.c_str());
    }
}

TEST_F(ConvExe, ARewriteWithTheDatesPutBackKeepsTheRecording) {
    // The fake changes the recording while encoding and then restores its dates, so comparing
    // dates alone would miss it and the changed recording would be deleted.
    WriteBytes(In(L"opusenc.control"), "0 rewrite");
    WriteBytes(In(L"take1.wav"), kRecording);
    const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
    EXPECT_EQ(outcome.exitCode, 1u);
    EXPECT_EQ(outcome.output, Take1Cmdline() + "Error converting " + Utf8(In(L"take1.wav")));
    EXPECT_TRUE(Exists(In(L"take1.wav")));
    EXPECT_FALSE(Exists(In(L"take1.opus")));
}

TEST_F(ConvExe, AWriterOpeningTheRecordingAllTheTimeNeverFindsItDeleted) {
    int converted = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        WriteBytes(In(L"take1.wav"), kRecording);
        DeleteFileW(In(L"take1.opus").c_str());
        // The main thread ends the writer through this flag, and both threads touch the counters,
        // so all three are atomic.
        std::atomic<bool> writing{true};
        std::atomic<int> opens{0}, deleted{0};
        std::thread writer([&] {
            while (writing) {
                // The writer shares everything, deletion included, so its handle alone does not
                // keep conv.exe from deleting the file. What is tested is whether conv.exe notices
                // a writer before it deletes.
                const HANDLE file =
                    CreateFileW(In(L"take1.wav").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                // An open may fail while conv.exe keeps writers out, or once the recording is
                // gone. Neither is an error here, and the writer simply tries again.
                if (file == INVALID_HANDLE_VALUE) continue;
                FILE_STANDARD_INFO standard;
                // A file marked for deletion vanishes when its last handle is closed. Seeing that
                // mark through this handle means that the recording was deleted under a writer,
                // who would lose what he wrote.
                if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard,
                                                 sizeof standard) &&
                    standard.DeletePending) {
                    ++deleted;
                }
                ++opens;
                CloseHandle(file);
            }
        });
        const Outcome outcome = RunConv(folder_, L" " + Quoted(In(L"take1.wav")));
        // The thread uses this round's variables by reference and must have ended before they go
        // out of scope. No ASSERT may stand between its start and the join, because leaving the
        // block with the thread still joinable ends the whole program.
        writing = false;
        writer.join();
        EXPECT_EQ(deleted, 0);
        // Timing decides whether a round converts, so both endings are allowed, but nothing in
        // between: either the source is gone, or it is intact and no Opus file is left.
        if (outcome.exitCode == 0) {
            ++converted;
            EXPECT_FALSE(Exists(In(L"take1.wav")));
        } else {
            EXPECT_EQ(outcome.exitCode, 1u) << outcome.output;
            // Comparing inside EXPECT_TRUE keeps a failure from printing both recordings in full.
            EXPECT_TRUE(ReadBytes(In(L"take1.wav")) == kRecording);
            EXPECT_FALSE(Exists(In(L"take1.opus")));
        }
    }
    // The number is only reported, not checked, since it depends on how the two threads happen to
    // meet.
    std::printf("%d of 20 converted beside the writer\n", converted);
}

TEST(ConvExeFile, VersionRecordNamesTheProduct) {
    const std::wstring program = OwnFolder() + L"\\conv.exe";
    // The function demands this argument but only sets it to zero.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string record(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, &record[0]));
    wchar_t* value = nullptr;
    UINT length = 0;
    // The block's name is a language and a code page in hexadecimal: 0409 for US English and 04B0,
    // which is 1200, for Unicode. The pointer returned leads into `record`, so it is valid only as
    // long as that string lives unchanged.
    ASSERT_TRUE(VerQueryValueW(&record[0], L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(std::wstring(value), L"conv");
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(&record[0], L"\\", reinterpret_cast<void**>(&fixed), &length));
    // This is the fixed signature that begins each such record, so it shows that the pointer leads
    // to a real one. The check after it asks only that the file version is not 0.0.0.0.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_NE(fixed->dwFileVersionMS | fixed->dwFileVersionLS, 0u);
}

}  // namespace
}  // namespace conv
