// The settings record against small files: what loads, what is refused and why,
// and that Save only ever creates a file where there is none.
#include "settings/Settings.h"

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/default_document.h"
#include "tests/temp_dir.h"
#include "tests/utf16.h"

namespace conv {
namespace {

// Runs the settings record's Load and Save against files in a temporary folder and compares the
// result code, the reported problem, the record's fields and the bytes left on disk. Expected
// values start as the defaults built here, and a table row that loads then changes the fields its
// file sets. The table's loop writes a file, loads it, compares, then tries to save over it, with
// one record reused from row to row. The other tests cover a folder at the path, unknown members,
// integer limits, a round trip, failing saves, and a writer and a reader at work on one path.
Settings Defaults() {
    Settings settings{};
    settings.SetDefaults();
    return settings;
}

// Compares field by field with EXPECT, so one run shows every field that differs. A field added to
// Settings goes unchecked by these tests until it has a line here.
void ExpectEqual(const Settings& actual, const Settings& expected) {
    EXPECT_EQ(actual.LogToFile, expected.LogToFile);
    EXPECT_EQ(actual.Flush, expected.Flush);
    EXPECT_EQ(actual.MaxFileSize, expected.MaxFileSize);
    EXPECT_EQ(actual.MaxUiLogLines, expected.MaxUiLogLines);
    EXPECT_EQ(actual.Conversion.Params, expected.Conversion.Params);
}

// GoogleTest builds a new fixture for each test, so no file or record carries over from one test
// to the next.
class SettingsFile : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer uses it: members are initialized in order
    // of declaration.
    TempDir dir;
    const std::string path = dir / "conv.json";
    Settings settings{};
};

TEST_F(SettingsFile, SaveWritesTheDefaultDocumentOnlyWhereThereIsNone) {
    // A value that is not the default, so the comparison after Load shows that even a missing file
    // resets the record.
    settings.Conversion.Params = "left over";
    EXPECT_EQ(settings.Load(path), Absent);
    ExpectEqual(settings, Defaults());
    EXPECT_EQ(settings.Save(path), 0);
    EXPECT_EQ(ReadText(path), DefaultDocument);
    // Pins the length of the shared constant itself; the comparison above would still pass if the
    // constant and the output of Save changed together.
    EXPECT_EQ(DefaultDocument.size(), 201u);

    // Whatever is there is never written over, not even with the same document.
    WriteBytes(path, "{ broken");
    // A result of 1 means that nothing was written, even though the text in the way is no valid
    // document.
    EXPECT_EQ(settings.Save(path), 1);
    EXPECT_EQ(ReadBytes(path), "{ broken");
}

// `document` with blanks after it, `size` bytes in all.
std::string PaddedTo(std::string document, std::size_t size) {
    // resize also cuts, so size must be no smaller than the document; otherwise the JSON would
    // lose its end.
    document.resize(size, ' ');
    return document;
}

// 1024 * 1024 = 1048576, the limit named in the refusal. A document padded to exactly this size
// loads, and one byte more gives ReadFailed.
constexpr std::size_t MiB = 1024 * 1024;

// The table fills this by position, so the order of the members matters and a new one belongs at
// the end.
struct LoadCase {
    const char* name;
    std::string content;
    int result;
    // Applied to the defaults where the file loads; where it does not, a part of
    // the reason Load gives.
    std::function<void(Settings&)> expected;
    // Rows that load leave this out. A refused row must give some text, because searching for an
    // empty string always succeeds and would check nothing.
    std::string problem;
};

// For rows whose outcome is the plain defaults. A row that loads has its function called, and an
// empty std::function would throw there; in refused rows it only fills the place before the
// problem text.
void Unchanged(Settings&) {}

TEST_F(SettingsFile, LoadTakesWhatItConvertsAndRefusesTheRestLeavingTheFileAsItIs) {
    // Columns in the expected problems count from 1 and point at the character where parsing
    // stopped. In the trailing comma row, the second line has its comma in column 30 and the
    // closing brace in column 31, so 31 is reported. In the row with unescaped quotes, the second
    // quote, in column 36, ends the text and the A in column 37 is the surprise.
    const LoadCase cases[] = {
        {"empty object", "{}", Loaded, Unchanged},
        {"params only", R"({"Conversion":{"Params":"--bitrate 64"}})", Loaded,
         [](Settings& s) { s.Conversion.Params = "--bitrate 64"; }},
        {"every member",
         R"({"Logging":{"LogToFile":true,"Flush":true,"MaxFileSize":7,"MaxUiLogLines":9},)"
         R"("Conversion":{"Params":""}})",
         Loaded,
         [](Settings& s) {
             s.LogToFile = s.Flush = true;
             s.MaxFileSize = 7;
             s.MaxUiLogLines = 9;
             s.Conversion.Params = "";
         }},
        {"trailing text ignored", "{\"Logging\":{\"Flush\":true}} stray", Loaded,
         [](Settings& s) { s.Flush = true; }},
        {"null document", "null", Loaded, Unchanged},
        {"comments around content",
         "// mine\n/* block */ {\"Logging\" : {\"MaxFileSize\" : 5} /* x */ } // end\n", Loaded,
         [](Settings& s) { s.MaxFileSize = 5; }},
        {"null params", R"({"Conversion":{"Params":null}})", Loaded,
         [](Settings& s) { s.Conversion.Params = ""; }},
        {"integer as boolean", R"({"Logging":{"Flush":1}})", Loaded,
         [](Settings& s) { s.Flush = true; }},
        {"null boolean", R"({"Logging":{"LogToFile":null}})", Loaded, Unchanged},
        {"null group", R"({"Logging":null,"Conversion":{"Params":"x"}})", Loaded,
         [](Settings& s) { s.Conversion.Params = "x"; }},
        {"other letter case and unknown keys",
         R"({"logging":{"Flush":true},"Logging":{"flush":true,"Extra":1},"More":[]})", Loaded,
         Unchanged},
        {"negative file size", R"({"Logging":{"MaxFileSize":-5}})", Loaded, Unchanged},
        {"real file size", R"({"Logging":{"MaxFileSize":12.9}})", Loaded,
         [](Settings& s) { s.MaxFileSize = 12; }},
        // As the editors of Windows save a file: CR LF, a mark, UTF-16; an old DOS
        // editor's end-of-file mark after the document.
        {"CR LF and comments", "// mine\r\n{ \"Conversion\" : {\r\n \"Params\" : \"-b\" } }\r\n",
         Loaded, [](Settings& s) { s.Conversion.Params = "-b"; }},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{\"Conversion\":{\"Params\":\"--bitrate 64\"}}",
         Loaded, [](Settings& s) { s.Conversion.Params = "--bitrate 64"; }},
        {"UTF-16 little-endian",
         Utf16File(
             u"{ \"Conversion\" : { \"Params\" : \"-c A=\u0141\u00F3d\u017A \U0001F600\" } }\r\n",
             Endian::Little),
         Loaded,
         [](Settings& s) {
             // The same text as UTF-8: U+0141 becomes C5 81, and U+1F600, a surrogate pair in
             // UTF-16, becomes the four bytes F0 9F 98 80. The literal is split before the d
             // because d is a hex digit and would be read as part of \xB3.
             s.Conversion.Params =
                 "-c A=\xC5\x81\xC3\xB3"
                 "d\xC5\xBA \xF0\x9F\x98\x80";
         }},
        {"UTF-16 big-endian", Utf16File(u"{\"Logging\":{\"MaxFileSize\":3}}", Endian::Big), Loaded,
         [](Settings& s) { s.MaxFileSize = 3; }},
        {"end-of-file mark after the document", "{\"Logging\":{\"Flush\":true}}\r\n\x1A", Loaded,
         [](Settings& s) { s.Flush = true; }},
        {"settings of 1 MiB", PaddedTo(R"({"Conversion":{"Params":"--bitrate 64"}})", MiB), Loaded,
         [](Settings& s) { s.Conversion.Params = "--bitrate 64"; }},

        // Whatever does not load as written is refused whole, its values unused.
        {"missing brace", R"({"Logging":{"Flush":true})", Unparsable, Unchanged, "line 1, column"},
        {"trailing comma", "{\n  \"Logging\" : {\"Flush\" : true,}\n}", Unparsable, Unchanged,
         "line 2, column 31: "},
        {"quotes not escaped", R"({"Conversion":{"Params":"--comment "ARTIST=me""}})", Unparsable,
         Unchanged, "line 1, column 37: "},
        {"only a comment", "// nothing here\n", Unparsable, Unchanged, "line 2, column 1: "},
        {"empty file", "", Unparsable, Unchanged, "it is empty"},
        {"garbage", "conv settings", Unparsable, Unchanged, "line 1, column 1: "},
        {"UTF-16 with an odd number of bytes",
         Utf16File(u"{\"Logging\":{\"MaxFileSize\":3}}", Endian::Little) + "\n", Unparsable,
         Unchanged, "marked as UTF-16"},
        {"UTF-16 with a lone surrogate",
         Utf16File(u"{\"Conversion\":{\"Params\":\"\xD83D\"}}", Endian::Little), Unparsable,
         Unchanged, "marked as UTF-16"},
        {"UTF-16 without its mark", std::string("{\0}\0", 4), Unparsable, Unchanged, "line 1"},
        {"a UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF{}", Unparsable, Unchanged, "line 1"},
        {"number for text", R"({"Conversion":{"Params":64}})", Unparsable, Unchanged,
         "\"Params\" in \"Conversion\" is a number, where conv takes text"},
        {"boolean for text", R"({"Conversion":{"Params":true}})", Unparsable, Unchanged,
         "\"Params\" in \"Conversion\" is true or false, where conv takes text"},
        {"text for a boolean", R"({"Logging":{"LogToFile":"yes"}})", Unparsable, Unchanged,
         "\"LogToFile\" in \"Logging\" is text, where conv takes true or false"},
        {"a list for a boolean", R"({"Logging":{"Flush":[1]}})", Unparsable, Unchanged,
         "\"Flush\" in \"Logging\" is a list"},
        {"text for a number", R"({"Logging":{"MaxFileSize":"big"}})", Unparsable, Unchanged,
         "\"MaxFileSize\" in \"Logging\" is text"},
        {"file size beyond 32 bits", R"({"Logging":{"MaxFileSize":3000000000}})", Unparsable,
         Unchanged, "a whole number from -2147483648 to 2147483647"},
        {"a wrong type after good ones",
         R"({"Logging":{"MaxFileSize":6},"Conversion":{"Params":{}}})", Unparsable, Unchanged,
         "\"Params\" in \"Conversion\" is an object"},
        {"array root", "[1,2]", Unparsable, Unchanged,
         "the document is a list, where conv takes an object"},
        {"number root", "42", Unparsable, Unchanged, "the document is a number"},
        {"text root", "\"--bitrate 8\"", Unparsable, Unchanged, "the document is text"},
        {"a group of the wrong type", R"({"Logging":5})", Unparsable, Unchanged,
         "\"Logging\" is a number, where conv takes an object"},
        {"params given as a group", R"({"Conversion":"--bitrate 8"})", Unparsable, Unchanged,
         "\"Conversion\" is text, where conv takes an object"},
        {"settings of 1 MiB and a byte",
         PaddedTo(R"({"Conversion":{"Params":"--bitrate 64"}})", MiB + 1), ReadFailed, Unchanged,
         "it is larger than 1048576 bytes"},
        {"nesting deeper than the parser goes",
         "{\"Conversion\":" + std::string(2000, '[') + std::string(2000, ']') + "}", ReadFailed,
         Unchanged, "nested too deep"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.content);
        // The record still holds the previous row's values; this one makes sure that a Load which
        // fails to reset Params is noticed, in refused rows too.
        settings.Conversion.Params = "left over";
        // New for each row, so a problem reported for an earlier file cannot satisfy this row's
        // check.
        LoadReport report;
        EXPECT_EQ(settings.Load(path, &report), c.result);
        Settings expected = Defaults();
        // A refused file must leave pure defaults. In the row with a wrong type after good ones,
        // MaxFileSize 6 is valid and comes first, yet it must not show in the record.
        if (c.result == Loaded) {
            c.expected(expected);
            EXPECT_EQ(report.problem, "");
        } else {
            // Looks for a part of the message, so a row can pin the position or cause without the
            // rest of the wording.
            EXPECT_NE(report.problem.find(c.problem), std::string::npos) << report.problem;
        }
        ExpectEqual(settings, expected);
        // Loaded or not, the file is the user's: it stays byte for byte as it was.
        EXPECT_EQ(settings.Save(path), 1);
        EXPECT_EQ(ReadBytes(path), c.content);
    }
}

TEST_F(SettingsFile, WhatIsThereButNoFileIsRefusedAndLeftAlone) {
    std::filesystem::create_directory(path);
    LoadReport report;
    EXPECT_EQ(settings.Load(path, &report), ReadFailed);
    EXPECT_EQ(report.problem, "it is a folder");
    EXPECT_EQ(settings.Save(path), 1);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(SettingsFile, MembersConvDoesNotKnowAreNamedAndPassedOver) {
    // Holds both spellings of Params with different values: only the exact one counts, so -b 8 is
    // taken and -b 9 is passed over.
    WriteBytes(path, R"({"conversion":{},"Conversion":{"params":"-b 9","Params":"-b 8"},)"
                     R"("Logging":{"Extra":1}})");
    LoadReport report;
    EXPECT_EQ(settings.Load(path, &report), Loaded);
    EXPECT_EQ(settings.Conversion.Params, "-b 8");
    // The order is compared too, and it is not the file's order: the unknown top-level name comes
    // first, then the one in Logging, then the one in Conversion, although Conversion stands
    // before Logging in the file.
    EXPECT_EQ(report.ignored,
              (std::vector<std::string>{
                  "\"conversion\" is not a setting conv knows; ignored",
                  "\"Extra\" in \"Logging\" is not a setting conv knows; ignored",
                  "\"params\" in \"Conversion\" is not a setting conv knows; ignored"}));
}

// The JSON number is read as signed 32-bit but kept unsigned, so negatives wrap: -1 becomes
// 4294967296 - 1 = 4294967295. One step outside the signed range is refused, and the field then
// shows its default, 5000. A null gives 0, not the default.
TEST_F(SettingsFile, MaxUiLogLinesTakesEverySigned32BitInteger) {
    const struct {
        const char* json;
        int result;
        std::uint32_t value;
    } cases[] = {
        {"12", Loaded, 12},
        {"12.9", Loaded, 12},
        {"-1", Loaded, 4294967295u},
        {"-2147483648", Loaded, 2147483648u},
        {"2147483647", Loaded, 2147483647u},
        {"null", Loaded, 0},
        {"2147483648", Unparsable, 5000},
        {"-2147483649", Unparsable, 5000},
        {"true", Unparsable, 5000},
        {"\"9\"", Unparsable, 5000},
    };
    for (const auto& c : cases) {
        // The value is pasted in as raw JSON, so a row that means text has to bring its own
        // quotes.
        WriteBytes(path, std::string(R"({"Logging":{"MaxUiLogLines":)") + c.json + "}}");
        EXPECT_EQ(settings.Load(path), c.result) << c.json;
        EXPECT_EQ(settings.MaxUiLogLines, c.value) << c.json;
    }
}

TEST_F(SettingsFile, WhatSaveWritesLoadsAgain) {
    settings.SetDefaults();
    settings.LogToFile = true;
    settings.MaxFileSize = 0;
    // The largest value that can come back: the test above has 2147483648 refused on loading.
    settings.MaxUiLogLines = 2147483647u;
    // Quotes and a backslash need escaping in JSON, and the letters beyond ASCII must come back as
    // the same UTF-8 bytes.
    settings.Conversion.Params =
        "--comment \"title=a \\ b\" --bitrate 64 \xC5\x81\xC3\xB3"
        "d\xC5\xBA";
    ASSERT_EQ(settings.Save(path), 0);
    // A second record, so the values compared can only have come from the file.
    Settings loaded{};
    EXPECT_EQ(loaded.Load(path), Loaded);
    ExpectEqual(loaded, settings);
}

TEST_F(SettingsFile, SaveReportsFailureAndLeavesNothingBehind) {
    settings.SetDefaults();
    // Save does not create the missing parent folder; the list of names at the end would show it.
    EXPECT_EQ(settings.Save(dir / "missing/conv.json"), 1);
    std::filesystem::create_directory(dir / "taken.json");
    EXPECT_EQ(settings.Save(dir / "taken.json"), 1);  // a directory stands in the way

    ASSERT_EQ(settings.Save(path), 0);
    // The same call that just succeeded now fails, because its own file is in the way.
    ASSERT_EQ(settings.Save(path), 1);
    // No temporary file is left.
    EXPECT_EQ(NamesIn(dir.path().string()), (std::set<std::string>{"conv.json", "taken.json"}));
}

TEST_F(SettingsFile, ReaderNeverSeesHalfADocument) {
    // One writer creates a large file and removes it, over and over; a reader
    // beside it must find no file or a whole document, never an empty or cut one.
    Settings writer = Defaults();
    // 1048576 - 4096 leaves 4096 bytes for the rest of the document. Past the limit, Load would
    // give ReadFailed and be counted as a failure.
    writer.Conversion.Params = std::string(MiB - 4096, 'x');  // near the largest document read
    std::atomic<bool> writing{true};
    std::thread writer_thread([&] {
        for (int i = 0; i < 40; ++i) {
            writer.Save(path);
            // Without this, each later Save would find the file and write nothing, leaving the
            // reader no new file to catch half written.
            std::filesystem::remove(path);
        }
        writing = false;
    });
    int loads = 0, failures = 0;
    while (writing) {
        LoadReport report;
        const int result = settings.Load(path, &report);
        // Absent is a proper answer between a remove and the next Save. The failure is recorded
        // without leaving the test, since returning before the join would destroy a running
        // std::thread and end the program.
        if (result != Loaded && result != Absent) ADD_FAILURE() << result << " " << report.problem;
        failures += result != Loaded && result != Absent;
        ++loads;
    }
    writer_thread.join();
    // With no load at all, the count of failures would be zero without having shown anything.
    EXPECT_GT(loads, 0);
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace conv
