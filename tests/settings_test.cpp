// The settings record against small files: what loads, what falls back to the
// defaults, and what Save leaves on disk.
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

Settings Defaults() {
    Settings settings{};
    settings.SetDefaults();
    return settings;
}

void ExpectEqual(const Settings& actual, const Settings& expected) {
    EXPECT_EQ(actual.LogToFile, expected.LogToFile);
    EXPECT_EQ(actual.Flush, expected.Flush);
    EXPECT_EQ(actual.MaxFileSize, expected.MaxFileSize);
    EXPECT_EQ(actual.MaxUiLogLines, expected.MaxUiLogLines);
    EXPECT_EQ(actual.Conversion.Params, expected.Conversion.Params);
}

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    const std::string path = dir / "conv.json";
    Settings settings{};
};

TEST_F(SettingsFile, SaveWritesTheDefaultDocument) {
    settings.SetDefaults();
    EXPECT_EQ(settings.Save(path), 0);
    EXPECT_EQ(ReadText(path), DefaultDocument);
    EXPECT_EQ(DefaultDocument.size(), 201u);
}

TEST_F(SettingsFile, MissingFileIsUnparsableAndGivesDefaults) {
    settings.Conversion.Params = "left over";
    EXPECT_EQ(settings.Load(path), Unparsable);
    ExpectEqual(settings, Defaults());
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
}

// `document` with blanks after it, `size` bytes in all.
std::string PaddedTo(std::string document, std::size_t size) {
    document.resize(size, ' ');
    return document;
}

constexpr std::size_t MiB = 1024 * 1024;

struct LoadCase {
    const char* name;
    std::string content;
    int result;
    std::function<void(Settings&)> expected;  // applied to the defaults
};

void Unchanged(Settings&) {}

TEST_F(SettingsFile, LoadTakesWhatConvertsAndDefaultsTheRest) {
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
        {"null group", R"({"Logging":null,"Conversion":{"Params":"x"}})", Loaded,
         [](Settings& s) { s.Conversion.Params = "x"; }},
        {"other letter case and unknown keys",
         R"({"logging":{"Flush":true},"Logging":{"flush":true,"Extra":1},"More":[]})", Loaded,
         Unchanged},
        {"missing brace", R"({"Logging":{"Flush":true})", Unparsable, Unchanged},
        {"trailing comma", R"({"Logging":{"Flush":true,}})", Unparsable, Unchanged},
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
             s.Conversion.Params =
                 "-c A=\xC5\x81\xC3\xB3"
                 "d\xC5\xBA \xF0\x9F\x98\x80";
         }},
        {"UTF-16 big-endian", Utf16File(u"{\"Logging\":{\"MaxFileSize\":3}}", Endian::Big), Loaded,
         [](Settings& s) { s.MaxFileSize = 3; }},
        {"end-of-file mark after the document", "{\"Logging\":{\"Flush\":true}}\r\n\x1A", Loaded,
         [](Settings& s) { s.Flush = true; }},
        {"UTF-16 with an odd number of bytes",
         Utf16File(u"{\"Logging\":{\"MaxFileSize\":3}}", Endian::Little) + "\n", Unparsable,
         Unchanged},
        {"UTF-16 with a lone surrogate",
         Utf16File(u"{\"Conversion\":{\"Params\":\"\xD83D\"}}", Endian::Little), Unparsable,
         Unchanged},
        {"UTF-16 without its mark", std::string("{\0}\0", 4), Unparsable, Unchanged},
        {"a UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF{}", Unparsable, Unchanged},
        // The largest document read, and one byte more: left alone, however valid.
        {"settings of 1 MiB", PaddedTo(R"({"Conversion":{"Params":"--bitrate 64"}})", MiB), Loaded,
         [](Settings& s) { s.Conversion.Params = "--bitrate 64"; }},
        {"settings of 1 MiB and a byte",
         PaddedTo(R"({"Conversion":{"Params":"--bitrate 64"}})", MiB + 1), ReadFailed, Unchanged},
        {"only a comment", "// nothing here\n", Unparsable, Unchanged},
        {"empty file", "", Unparsable, Unchanged},
        {"garbage", "conv settings", Unparsable, Unchanged},
        // Values of the wrong type count as absent, and never stop the members after them.
        {"text for boolean and number for text",
         R"({"Logging":{"LogToFile":"yes","Flush":"no","MaxFileSize":"big","MaxUiLogLines":"9"},)"
         R"("Conversion":{"Params":5}})",
         Loaded, Unchanged},
        {"wrong types before good ones",
         R"({"Logging":{"LogToFile":[1],"Flush":{},"MaxFileSize":6},"Conversion":{"Params":"y"}})",
         Loaded,
         [](Settings& s) {
             s.MaxFileSize = 6;
             s.Conversion.Params = "y";
         }},
        {"boolean params", R"({"Conversion":{"Params":true}})", Loaded, Unchanged},
        {"array root", "[1,2]", Loaded, Unchanged},
        {"number root", "42", Loaded, Unchanged},
        {"text root", "\"--bitrate 8\"", Loaded, Unchanged},
        {"groups of the wrong type", R"({"Logging":5,"Conversion":"--bitrate 8"})", Loaded,
         Unchanged},
        {"negative file size", R"({"Logging":{"MaxFileSize":-5}})", Loaded, Unchanged},
        {"file size beyond 32 bits", R"({"Logging":{"MaxFileSize":3000000000}})", Loaded,
         Unchanged},
        {"real file size", R"({"Logging":{"MaxFileSize":12.9}})", Loaded,
         [](Settings& s) { s.MaxFileSize = 12; }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.content);
        settings.Conversion.Params = "left over";
        EXPECT_EQ(settings.Load(path), c.result);
        Settings expected = Defaults();
        c.expected(expected);
        ExpectEqual(settings, expected);
    }
}

TEST_F(SettingsFile, MaxUiLogLinesTakesEvery32BitInteger) {
    const struct {
        const char* json;
        std::uint32_t value;
    } cases[] = {
        {"12", 12},
        {"12.9", 12},
        {"-1", 4294967295u},
        {"-2147483648", 2147483648u},
        {"2147483648", 2147483648u},
        {"4294967295", 4294967295u},
        {"4294967296", 5000},  // beyond 32 bits: the default
        {"-2147483649", 5000},
        {"true", 1},
        {"null", 0},
    };
    for (const auto& c : cases) {
        WriteBytes(path, std::string(R"({"Logging":{"MaxUiLogLines":)") + c.json + "}}");
        EXPECT_EQ(settings.Load(path), Loaded) << c.json;
        EXPECT_EQ(settings.MaxUiLogLines, c.value) << c.json;
    }
}

TEST_F(SettingsFile, WhatSaveWritesLoadsAgain) {
    settings.SetDefaults();
    settings.LogToFile = true;
    settings.MaxFileSize = 0;
    settings.MaxUiLogLines = 4294967295u;
    settings.Conversion.Params =
        "--comment \"title=a \\ b\" --bitrate 64 \xC5\x81\xC3\xB3"
        "d\xC5\xBA";
    ASSERT_EQ(settings.Save(path), 0);
    Settings loaded{};
    EXPECT_EQ(loaded.Load(path), Loaded);
    ExpectEqual(loaded, settings);
}

TEST_F(SettingsFile, UnparsableFileIsKeptBesideAsAnExactCopy) {
    const std::string typo = "{\"Conversion\" : {\"Params\" : \"--bitrate 96\",}";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bare LF", typo + "\n// typo above\n"},
        {"CR LF", typo + "\r\n// typo above\r\n"},
        {"a bare CR and 0x1A bytes", "// \x1A\r" + typo + "\n\x1A\n"},
        // U+011A and U+010A hold 0x1A and 0x0A bytes: a text-mode reader's end of
        // file, and a line end that a text-mode writer doubles.
        {"UTF-16 holding 0x1A and 0x0A bytes",
         Utf16File(u"{ \"Conversion\" : { \"Params\" : \"\u011A\u010A\" ,}\r\n// \u011A\n",
                   Endian::Little)},
        {"UTF-16 with an odd number of bytes", Utf16File(u"{}", Endian::Big) + "\n"},
        {"UTF-16 with a lone surrogate", Utf16File(u"{\xDC00}\n", Endian::Little)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path + ".bak", "older backup");
        WriteBytes(path, c.bytes);
        EXPECT_EQ(settings.Load(path), Unparsable);
        EXPECT_EQ(ReadBytes(path + ".bak"), c.bytes);
        EXPECT_EQ(ReadBytes(path), c.bytes);
        EXPECT_EQ(settings.Save(path), 0);
        EXPECT_EQ(ReadText(path), DefaultDocument);
    }
}

TEST_F(SettingsFile, SaveReportsFailureAndLeavesNothingBehind) {
    settings.SetDefaults();
    EXPECT_EQ(settings.Save(dir / "missing/conv.json"), 1);
    std::filesystem::create_directory(dir / "taken.json");
    EXPECT_EQ(settings.Save(dir / "taken.json"), 1);  // a directory stands in the way

    ASSERT_EQ(settings.Save(path), 0);
    ASSERT_EQ(settings.Save(path), 0);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // conv.json and taken.json: no temporary file is left
}

TEST_F(SettingsFile, ReaderNeverSeesHalfADocument) {
    // One writer replaces a large file over and over; a reader beside it must
    // always find a whole document, never an empty or cut one.
    Settings writer = Defaults();
    writer.Conversion.Params = std::string(MiB - 4096, 'x');  // near the largest document read
    ASSERT_EQ(writer.Save(path), 0);
    std::atomic<bool> writing{true};
    std::thread writer_thread([&] {
        for (int i = 0; i < 40; ++i) writer.Save(path);
        writing = false;
    });
    int loads = 0, failures = 0;
    while (writing) {
        failures += settings.Load(path) != Loaded;
        ++loads;
    }
    writer_thread.join();
    EXPECT_GT(loads, 0);
    EXPECT_EQ(failures, 0);
}

// The settings file's place, as the program leaves it: the text of a regular
// file, or what else stands there.
std::string StateOf(const std::string& path) {
    namespace fs = std::filesystem;
    if (fs::is_symlink(path)) return "link to " + fs::read_symlink(path).generic_string();
    if (fs::is_directory(path)) return "directory";
    if (!fs::exists(path)) return "nothing";
    return "file: " + ReadText(path);
}

// Takes every write bit from the file's mode, or gives its owner's back; on
// Windows this sets or clears the read-only attribute.
void MarkReadOnly(const std::string& path, bool readOnly) {
    namespace fs = std::filesystem;
    const fs::perms every =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path, readOnly ? every : fs::perms::owner_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

TEST_F(SettingsFile, DefaultsReplaceOnlyFilesThatHoldNothingOrAreKeptFirst) {
    const std::string typo = "{\"Conversion\" : {\"Params\" : \"--bitrate 96\",}\n";
    const std::string mine = R"({"Conversion":{"Params":"--bitrate 64"}})";
    const struct {
        const char* name;
        std::function<void()> arrange;
        int result;
        bool rewritten;   // the run's call puts the default document in the file's place
        std::string bak;  // what then stands at conv.json.bak
    } cases[] = {
        {"no file", [] {}, Unparsable, true, "nothing"},
        {"empty file", [&] { WriteBytes(path, ""); }, Unparsable, true, "nothing"},
        {"unparsable file", [&] { WriteBytes(path, typo); }, Unparsable, true, "file: " + typo},
        {"settings", [&] { WriteBytes(path, mine); }, Loaded, false, "nothing"},
        {"nesting deeper than the parser goes",
         [&] { WriteBytes(path, std::string(2000, '[') + std::string(2000, ']')); }, ReadFailed,
         false, "nothing"},
        {"a directory in the file's place", [&] { std::filesystem::create_directory(path); },
         ReadFailed, false, "nothing"},
        {"unparsable file whose copy cannot be kept",
         [&] {
             WriteBytes(path, typo);
             std::filesystem::create_directory(path + ".bak");
         },
         ReadFailed, false, "directory"},
        // Its user meant a read-only file to stay, whatever it holds, even where
        // the folder would let it be replaced (and root may write it).
        {"read-only unparsable file",
         [&] {
             WriteBytes(path, typo);
             MarkReadOnly(path, true);
         },
         ReadFailed, false, "nothing"},
        {"read-only empty file",
         [&] {
             WriteBytes(path, "");
             MarkReadOnly(path, true);
         },
         ReadFailed, false, "nothing"},
        {"read-only settings",
         [&] {
             WriteBytes(path, mine);
             MarkReadOnly(path, true);
         },
         Loaded, false, "nothing"},
        {"unparsable file larger than 1 MiB", [&] { WriteBytes(path, PaddedTo(typo, MiB + 1)); },
         ReadFailed, false, "nothing"},
    };
    // Windows removes no read-only file.
    const auto clear = [&] {
        if (std::filesystem::is_regular_file(path)) MarkReadOnly(path, false);
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(path + ".bak");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        c.arrange();
        const std::string before = StateOf(path);
        settings.Conversion.Params = "left over";
        const int result = settings.Load(path);
        EXPECT_EQ(result, c.result);
        if (result == Unparsable) {
            EXPECT_EQ(settings.Save(path), 0);
        }
        if (result != Loaded) {
            ExpectEqual(settings, Defaults());
        } else {
            EXPECT_EQ(settings.Conversion.Params, "--bitrate 64");
        }
        if (c.rewritten) {
            EXPECT_TRUE(std::filesystem::is_regular_file(path));
            EXPECT_EQ(ReadText(path), DefaultDocument);
        } else {
            EXPECT_EQ(StateOf(path), before);
        }
        EXPECT_EQ(StateOf(path + ".bak"), c.bak);
    }
    clear();
}

TEST_F(SettingsFile, SaveLeavesAFileThatChangedSinceItWasRead) {
    const std::string mine = R"({"Conversion":{"Params":"--bitrate 64"}})";
    const struct {
        const char* name;
        bool fileWhenRead;  // an empty file, or none
        std::function<void()> change;
    } cases[] = {
        // std::ofstream cuts the file and writes into it, as an editor saving in place.
        {"saved in place", true, [&] { WriteBytes(path, mine); }},
        {"replaced by another empty file", true,
         [&] {
             WriteBytes(dir / "other", "");
             std::filesystem::rename(dir / "other", path);
         }},
        {"removed", true, [&] { std::filesystem::remove(path); }},
        {"created where there was none", false, [&] { WriteBytes(path, mine); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (c.fileWhenRead) WriteBytes(path, "");
        ASSERT_EQ(settings.Load(path), Unparsable);
        c.change();
        const std::string changed = StateOf(path);
        EXPECT_EQ(settings.Save(path), 1);
        EXPECT_EQ(StateOf(path), changed);
        // A later Save of the same record still finds a file it never read.
        EXPECT_EQ(settings.Save(path), 1);
        EXPECT_EQ(StateOf(path), changed);
    }
    std::filesystem::remove(path);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ADD_FAILURE() << "left behind: " << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 0u);
}

TEST_F(SettingsFile, LinkedSettingsFileIsReplacedAtItsTarget) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "kept");
    const std::string target = dir / "kept/conv.json";
    const std::string broken = "{ \"Conversion\" : { \"Params\" : \"--bitrate 96\" ";
    WriteBytes(target, broken);
    std::error_code error;
    fs::create_symlink("kept/conv.json", path, error);
    if (error) GTEST_SKIP() << "this system makes no symbolic link here: " << error.message();

    EXPECT_EQ(settings.Load(path), Unparsable);
    EXPECT_EQ(settings.Save(path), 0);
    EXPECT_EQ(StateOf(path), "link to kept/conv.json");
    EXPECT_EQ(ReadText(target), DefaultDocument);
    EXPECT_EQ(StateOf(target + ".bak"), "file: " + broken);
    EXPECT_EQ(StateOf(path + ".bak"), "nothing");

    // A link to nothing stays so: no file is made in its place nor at its end.
    fs::remove(target);
    EXPECT_EQ(settings.Load(path), Unparsable);
    EXPECT_EQ(settings.Save(path), 1);
    EXPECT_EQ(StateOf(path), "link to kept/conv.json");
    EXPECT_EQ(StateOf(target), "nothing");
}

}  // namespace
}  // namespace conv
