// The text rules, case by case, in both path styles and on every host.
#include "rules/paths.h"

#include <gtest/gtest.h>

#include "tests/shift_jis.h"

namespace conv {
namespace {

const PathStyle Windows = WindowsStyle(nullptr);
const PathStyle WindowsShiftJis = WindowsStyle(ShiftJisLeadByte);
const PathStyle Posix = PosixStyle();

struct SplitCase {
    const char* commandLine;
    std::size_t count;
    const char* argument1;
    const char* argument2;
};

// How many arguments follow argument 0 on a raw command line.
std::size_t ArgumentsAfterProgram(const std::string& commandLine, const PathStyle& style) {
    const std::size_t words = SplitCommandLine(commandLine, style).size();
    return words == 0 ? 0 : words - 1;
}

TEST(SplitCommandLine, TakesArgumentsAsQuotedAndSeparated) {
    const SplitCase cases[] = {
        {"conv.exe D:\\Rec\\take1.wav", 1, "D:\\Rec\\take1.wav", ""},
        {"\"C:\\Program Files\\conv.exe\" \"D:\\My Rec\\take 1.wav\"", 1, "D:\\My Rec\\take 1.wav",
         ""},
        {"conv.exe D:\\My\" \"Rec\\a.wav b.wav", 2, "D:\\My Rec\\a.wav", "b.wav"},
        {"conv.exe \"\" D:\\Rec\\a.wav", 1, "D:\\Rec\\a.wav", ""},
        {"conv.exe", 0, "", ""},
        {"D:\\Rec\\a.wav", 0, "", ""},  // no program in front: the file is argument 0
        {"", 0, "", ""},
        {"  conv.exe\t\x01 a.wav\r\nb.wav  ", 2, "a.wav", "b.wav"},
        {"conv.exe \"D:\\My Rec\\open.wav", 1, "D:\\My Rec\\open.wav", ""},  // quote left open
        {"conv.exe \"a\\\"b c\"", 2, "a\\b", "c"},  // backslash escapes nothing
        {"conv.exe \"\"\"a b\"", 1, "a b", ""},
        {"conv.exe a.wav \"", 1, "a.wav", ""},  // a lone quote at the end is an empty argument
    };
    for (const PathStyle& style : {Windows, Posix}) {
        for (const SplitCase& c : cases) {
            SCOPED_TRACE(c.commandLine);
            EXPECT_EQ(ArgumentsAfterProgram(c.commandLine, style), c.count);
            EXPECT_EQ(Argument(c.commandLine, 1, style), c.argument1);
            EXPECT_EQ(Argument(c.commandLine, 2, style), c.argument2);
            EXPECT_EQ(Argument(c.commandLine, c.count + 1, style), "");
        }
    }
}

TEST(SplitCommandLine, EmbeddedZeroEndsTheLine) {
    const std::string line("conv.exe a.wav\0b.wav", 20);
    EXPECT_EQ(SplitCommandLine(line, Windows), (std::vector<std::string>{"conv.exe", "a.wav"}));
}

TEST(SplitCommandLine, TrailByteIsNeitherQuoteNorBlank) {
    // 0x81 0x22 is one double-byte character: its trail byte opens no quote.
    const std::string line = "conv.exe \"\x81\" b.wav\" c.wav";
    EXPECT_EQ(SplitCommandLine(line, WindowsShiftJis),
              (std::vector<std::string>{"conv.exe", "\x81\" b.wav", "c.wav"}));
    // Read byte by byte, the same bytes close the quote.
    EXPECT_EQ(SplitCommandLine(line, Windows),
              (std::vector<std::string>{"conv.exe", "\x81", "b.wav c.wav"}));
    // A lead byte at the very end stands alone.
    EXPECT_EQ(Argument("conv.exe a\x81", 1, WindowsShiftJis), "a\x81");
}

TEST(WindowsArguments, AsTheEncodersStartupSplitsItsCommandLine) {
    using Words = std::vector<std::string>;
    const struct {
        const char* line;
        Words arguments;  // the program's own name first
    } cases[] = {
        {"\"C:\\My Tools\\opusenc.exe\" --vbr \"D:\\Rec\\take 1.wav\" \"D:\\Rec\\take 1.opus\" ",
         {"C:\\My Tools\\opusenc.exe", "--vbr", "D:\\Rec\\take 1.wav", "D:\\Rec\\take 1.opus"}},
        // The program's name: to the next quote, the next word right after it; or to a blank.
        {"\"C:\\dir\\\"--vbr x", {"C:\\dir\\", "--vbr", "x"}},
        {"C:\\a\"b c", {"C:\\a\"b", "c"}},
        // A backslash before a quote makes it a quote inside the word.
        {"e --comment a=b\\\" --save-range \"i\" \"o\" ",
         {"e", "--comment", "a=b\"", "--save-range", "i", "o"}},
        {"e --comment \"TITLE=\\\"Live at\\\" 2024\" i",
         {"e", "--comment", "TITLE=\"Live at\" 2024", "i"}},
        // 2n backslashes before a quote give n, 2n+1 give n and the quote; others stand.
        {"e \"D:\\Rec\\\\\" x", {"e", "D:\\Rec\\", "x"}},
        {"e \"D:\\Rec\\\" x", {"e", "D:\\Rec\" x"}},  // the closing quote taken for a letter
        {"e a\\\\\\\"b a\\\\b\\c\\", {"e", "a\\\"b", "a\\\\b\\c\\"}},
        // Quotes inside quotes count in threes from the opening one.
        {"e \"a\"\"b\" c", {"e", "a\"b c"}},  // its last quote opens quoting again
        {"e \"a\"\"\"b\" c", {"e", "a\"b", "c"}},
        {"e \"a\"\"\"\"b c\"", {"e", "a\"b", "c"}},
        {"e \"\"\"a\"\"\" b", {"e", "\"a\"", "b"}},
        {"e a\"\"b", {"e", "ab"}},
        // An odd number of quotes leaves the rest quoted.
        {"e --comment \"a b \"i\" \"o\" ", {"e", "--comment", "a b i o "}},
        {"e \"\" x \"", {"e", "", "x", ""}},
        // Only spaces and tabs separate.
        {"e a\tb\nc\r\x01 ", {"e", "a", "b\nc\r\x01"}},
        {"e", {"e"}},
        // UTF-8 never holds a byte that is a blank, a quote or a backslash.
        {"e \"D:\\\xc5\x81\xc3\xb3"
         "d\xc5\xba\\take 1.wav\"",
         {"e",
          "D:\\\xc5\x81\xc3\xb3"
          "d\xc5\xba\\take 1.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WindowsArguments(c.line, Windows), c.arguments);
    }
    // A Shift-JIS trail byte 0x5C is no backslash: "\x95\x5c" is one character.
    const std::string table = "\x95\x5c";
    const std::string line = "e --comment \"" + table + "\" \"i\" ";
    EXPECT_EQ(WindowsArguments(line, WindowsShiftJis), (Words{"e", "--comment", table, "i"}));
    EXPECT_EQ(WindowsArguments(line, Windows), (Words{"e", "--comment", "\x95\" i "}));
}

struct PathCase {
    const char* path;
    const char* result;
};

TEST(ReplaceExtension, WindowsStyle) {
    const PathCase cases[] = {
        {"C:\\Tools\\conv.exe", "C:\\Tools\\conv.json"},
        {"D:\\Rec\\take", "D:\\Rec\\take.json"},
        {"D:\\Rec.d\\take", "D:\\Rec.d\\take.json"},
        {"D:\\Rec\\a.b.wav", "D:\\Rec\\a.b.json"},
        {"D:\\Rec\\.wav", "D:\\Rec\\.json"},
        {"take.wav", "take.json"},
        {"D:take", "D:take.json"},
        {"D:/Rec.d/take", "D:/Rec.d/take.json"},  // forward slash separates on Windows too
        {"D:/Rec/take.wav", "D:/Rec/take.json"},
        {"", ".json"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(ReplaceExtension(c.path, ".json", Windows), c.result) << c.path;
    }
}

TEST(ReplaceExtension, PosixStyle) {
    const PathCase cases[] = {
        {"/opt/conv/conv", "/opt/conv/conv.opus"},
        {"/rec/take.wav", "/rec/take.opus"},
        {"/rec.d/take", "/rec.d/take.opus"},
        {"/rec/a.b.wav", "/rec/a.b.opus"},
        {"/rec/.wav", "/rec/.opus"},
        {"take.wav", "take.opus"},
        {"C:\\Rec.d\\take", "C:\\Rec.opus"},  // backslash is an ordinary character
        {"a:b.wav", "a:b.opus"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(ReplaceExtension(c.path, ".opus", Posix), c.result) << c.path;
    }
}

TEST(ReplaceExtension, TrailByteIsNoSeparator) {
    // 0x95 0x5C is one character; read byte by byte its 0x5C would be a backslash.
    const std::string path =
        "D:\\Rec\\a.b\x95\x5C"
        "c";
    EXPECT_EQ(ReplaceExtension(path, ".opus", WindowsShiftJis), "D:\\Rec\\a.opus");
    EXPECT_EQ(ReplaceExtension(path, ".opus", Windows), path + ".opus");
}

TEST(DirectoryOf, BothStyles) {
    const PathCase windows[] = {
        {"C:\\Tools\\conv.exe", "C:\\Tools"},
        {"C:\\conv.exe", "C:\\"},
        {"C:conv.exe", "C:"},
        {"conv.exe", ""},
        {"\\\\server\\share\\conv.exe", "\\\\server\\share"},
        {"C:\\Tools\\\\conv.exe", "C:\\Tools\\\\"},
        {"D:/Tools/conv.exe", "D:/Tools"},
    };
    for (const PathCase& c : windows) EXPECT_EQ(DirectoryOf(c.path, Windows), c.result) << c.path;
    const PathCase posix[] = {
        {"/opt/conv/conv", "/opt/conv"},
        {"/conv", "/"},
        {"conv", ""},
        {"/opt/a\\b:c/conv", "/opt/a\\b:c"},
    };
    for (const PathCase& c : posix) EXPECT_EQ(DirectoryOf(c.path, Posix), c.result) << c.path;
}

TEST(DirectoryOf, TrailByteIsNoSeparator) {
    // C:\<0x95 0x5C>\conv.exe: the final backslash follows a character, not a separator.
    EXPECT_EQ(DirectoryOf("C:\\\x95\x5C\\conv.exe", WindowsShiftJis), "C:\\\x95\x5C");
    EXPECT_EQ(DirectoryOf("C:\\\x95\x5C"
                          "conv.exe",
                          WindowsShiftJis),
              "C:\\");
}

TEST(InFolder, JoinsANameByOneSeparator) {
    const struct {
        const char* folder;
        PathStyle style;
        const char* path;
    } cases[] = {
        {"/rec", Posix, "/rec/a.wav"},
        {"/rec/", Posix, "/rec/a.wav"},
        {"/", Posix, "/a.wav"},
        {"rec\\", Posix, "rec\\/a.wav"},  // a backslash is part of a POSIX name
        {"D:\\Rec", WindowsShiftJis, "D:\\Rec\\a.wav"},
        {"D:\\Rec\\", WindowsShiftJis, "D:\\Rec\\a.wav"},
        {"D:/Rec/", WindowsShiftJis, "D:/Rec/a.wav"},
        {"D:\\", WindowsShiftJis, "D:\\a.wav"},
        {"D:", WindowsShiftJis, "D:a.wav"},  // the drive's current folder, as "D:a.wav" names it
        {"\\\\server\\share", WindowsShiftJis, "\\\\server\\share\\a.wav"},
        {"D:\\\x95\\", WindowsShiftJis,
         "D:\\\x95\\\\a.wav"},  // Shift-JIS: 0x5C after a lead byte is a trail
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InFolder(c.folder, "a.wav", c.style), c.path) << c.folder;
    }
}

TEST(FullPath, JoinsARelativeNameToTheWorkingFolder) {
    const struct {
        const char* folder;
        PathStyle style;
        const char* path;
        const char* full;
    } cases[] = {
        {"/home/me", Posix, "take1.wav", "/home/me/take1.wav"},
        {"/home/me", Posix, "./rec/./take1.wav", "/home/me/rec/take1.wav"},
        {"/home/me", Posix, "../rec/take1.wav", "/home/me/../rec/take1.wav"},  // a link may lead up
        {"/", Posix, "take1.wav", "/take1.wav"},
        {"/home/me", Posix, "/rec/take1.wav", "/rec/take1.wav"},
        {"/home/me", Posix, "C:\\take1.wav", "/home/me/C:\\take1.wav"},  // an ordinary name here
        {"", Posix, "take1.wav", "take1.wav"},                           // the folder unknown
        {"C:\\Users\\me", Windows, "take1.wav", "C:\\Users\\me\\take1.wav"},
        {"C:\\Users\\me", Windows, ".\\rec/take1.wav", "C:\\Users\\me\\rec/take1.wav"},
        {"C:\\", Windows, "take1.wav", "C:\\take1.wav"},
        {"C:\\Users\\me", Windows, "D:\\rec\\take1.wav", "D:\\rec\\take1.wav"},
        {"C:\\Users\\me", Windows, "//server/share/take1.wav", "//server/share/take1.wav"},
        {"C:\\Users\\me", Windows, "\\\\?\\D:\\take1.wav", "\\\\?\\D:\\take1.wav"},
        {"C:\\Users\\me", Windows, "\\rec\\take1.wav", "C:\\rec\\take1.wav"},
        {"\\\\server\\share\\me", Windows, "\\rec\\take1.wav", "\\\\server\\share\\rec\\take1.wav"},
        {"\\\\?\\C:\\me", Windows, "/rec/take1.wav", "\\\\?\\C:/rec/take1.wav"},
        {"C:\\Users\\me", Windows, "c:take1.wav", "C:\\Users\\me\\take1.wav"},
        {"C:\\Users\\me", Windows, "D:take1.wav", "D:take1.wav"},  // D:'s own folder is unknown
        {"D:\\\x95\\", WindowsShiftJis, "a.wav", "D:\\\x95\\\\a.wav"},  // 0x5C a trail byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FullPath(c.folder, c.path, c.style), c.full) << c.folder << " " << c.path;
    }
    for (const char* full :
         {"C:\\rec", "c:/rec", "\\\\server\\share", "//server/share", "\\\\?\\C:\\"}) {
        EXPECT_TRUE(IsFullPath(full, Windows)) << full;
    }
    for (const char* relative : {"rec", "C:rec", "\\rec", "/rec", ".\\rec", "", "1:\\rec"}) {
        EXPECT_FALSE(IsFullPath(relative, Windows)) << relative;
    }
    EXPECT_TRUE(IsFullPath("/rec", Posix));
    EXPECT_FALSE(IsFullPath("C:\\rec", Posix));
    EXPECT_FALSE(IsFullPath("rec", Posix));
}

TEST(ReadablePath, DropsTheDevicePrefixOfAFinalNameOnWindowsOnly) {
    const struct {
        const char* path;
        const char* readable;  // on Windows; POSIX keeps every path as it is
    } cases[] = {
        {"\\\\?\\C:\\Tools\\conv\\conv.json", "C:\\Tools\\conv\\conv.json"},
        {"\\\\?\\d:\\", "d:\\"},
        {"\\\\?\\UNC\\server\\share\\conv.log", "\\\\server\\share\\conv.log"},
        {"\\\\?\\unc\\server\\share", "\\\\server\\share"},
        // A volume with no drive letter has no other name.
        {"\\\\?\\Volume{2f1e}\\conv.json", "\\\\?\\Volume{2f1e}\\conv.json"},
        {"C:\\Tools\\conv.json", "C:\\Tools\\conv.json"},
        {"\\\\server\\share\\conv.json", "\\\\server\\share\\conv.json"},
        {"\\\\?\\", "\\\\?\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadablePath(c.path, Windows), c.readable) << c.path;
        EXPECT_EQ(ReadablePath(c.path, Posix), c.path) << c.path;
    }
}

TEST(IsDeviceName, WindowsNamesThatOpenADeviceInAnyFormOnWindowsOnly) {
    for (const char* name : {"CON", "con.wav", "C:\\rec\\Aux.wav", "rec/NUL.flac", "prn.tar.gz",
                             "COM1.wav", "com9.WAV", "LPT1.aiff", "lpt9", "CON.wav.", "CON .wav",
                             "con  ", "COM\xC2\xB9.wav", "lpt\xC2\xB3.wav"}) {
        EXPECT_TRUE(IsDeviceName(name, Windows)) << name;
        EXPECT_FALSE(IsDeviceName(name, Posix)) << name;
    }
    for (const char* name :
         {"CONSOLE.wav", "con1.wav", "COM0.wav", "COM10.wav", "LPT.wav", "xCON.wav",
          "CON\\take1.wav", "CON\\", "a CON.wav", "COM\xC2\xB4.wav", "take1.wav", ".wav", ""}) {
        EXPECT_FALSE(IsDeviceName(name, Windows)) << name;
    }
}

TEST(DerivedPaths, EncoderSettingsAndOutput) {
    EXPECT_EQ(EncoderPathFor("C:\\Tools\\conv.exe", Windows), "C:\\Tools\\opusenc.exe");
    EXPECT_EQ(EncoderPathFor("C:\\conv.exe", Windows), "C:\\\\opusenc.exe");
    EXPECT_EQ(EncoderPathFor("C:conv.exe", Windows), "C:\\opusenc.exe");
    EXPECT_EQ(EncoderPathFor("/opt/conv/conv", Posix), "/opt/conv/opusenc");
    EXPECT_EQ(SettingsPathFor("C:\\Tools\\conv.exe", Windows), "C:\\Tools\\conv.json");
    EXPECT_EQ(SettingsPathFor("/opt/conv/conv", Posix), "/opt/conv/conv.json");
    EXPECT_EQ(OutputPathFor("D:\\Rec\\take1.wav", Windows), "D:\\Rec\\take1.opus");
}

TEST(OutputIsInput, AnyCaseOfOpusExtension) {
    const struct {
        const char* input;
        bool same;
    } cases[] = {
        {"D:\\Rec\\a.opus", true},
        {"D:\\Rec\\a.OPUS", true},
        {"D:\\Rec\\a.Opus", true},
        {".opus", true},
        {"D:\\Rec\\a.wav", false},
        {"D:\\Rec\\a", false},
        {"D:\\Rec\\a.opus.wav", false},
        {"D:\\Rec.opus\\a", false},
        {"a.opu", false},
    };
    for (const auto& c : cases) {
        for (const PathStyle& style : {Windows, Posix}) {
            EXPECT_EQ(OutputIsInput(c.input, OutputPathFor(c.input, style)), c.same) << c.input;
        }
    }
}

TEST(FormatCommandLine, QuotesPathsAndKeepsOptionsAsTheyStand) {
    EXPECT_EQ(FormatCommandLine("C:\\Tools\\opusenc.exe", "--vbr --bitrate 32",
                                "D:\\Rec\\take1.wav", "D:\\Rec\\take1.opus"),
              "\"C:\\Tools\\opusenc.exe\" --vbr --bitrate 32 \"D:\\Rec\\take1.wav\" "
              "\"D:\\Rec\\take1.opus\" ");
    EXPECT_EQ(FormatCommandLine("e", "", "i", "o"), "\"e\"  \"i\" \"o\" ");
    const std::string longPath(5000, 'x');
    EXPECT_EQ(FormatCommandLine("e", "", longPath, "o").size(), 5000u + 12u);
}

TEST(WithoutTrailingDotsAndBlanks, TakesTheNameAsWindowsOpensIt) {
    const struct {
        const char* path;
        const char* windows;  // and unchanged on POSIX
    } cases[] = {
        {"D:\\Rec\\take1.opus.", "D:\\Rec\\take1.opus"},
        {"take1.opus. . ", "take1.opus"},
        {"D:/Rec.d/take ", "D:/Rec.d/take"},
        {"D:\\Rec.\\take.wav", "D:\\Rec.\\take.wav"},  // only the last part
        {"D:\\Rec\\..", "D:\\Rec\\.."},
        {"..", ".."},
        {"D:\\Rec\\take.\\", "D:\\Rec\\take.\\"},  // a folder
        {"C:.", "C:."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WithoutTrailingDotsAndBlanks(c.path, Windows), c.windows);
        EXPECT_EQ(WithoutTrailingDotsAndBlanks(c.path, Posix), c.path);
    }
    // A trail byte that is a backslash ends no part.
    EXPECT_EQ(WithoutTrailingDotsAndBlanks("D:\\\x95\\.", WindowsShiftJis), "D:\\\x95\\");
}

TEST(PathParts, GiveThePathBackWhenJoined) {
    const std::vector<PathPart> parts = PathParts("C:\\Rec//take 1.wav", Windows);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "C");
    EXPECT_EQ(parts[0].separators, ":\\");
    EXPECT_EQ(parts[1].name, "Rec");
    EXPECT_EQ(parts[1].separators, "//");
    EXPECT_EQ(parts[2].name, "take 1.wav");
    EXPECT_EQ(parts[2].separators, "");
    const std::vector<PathPart> root = PathParts("/rec/a", Posix);
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].name, "");
    EXPECT_EQ(root[0].separators, "/");
}

}  // namespace
}  // namespace conv
