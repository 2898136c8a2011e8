// The text rules, case by case, in both path styles and on every host.
#include "converter/paths.h"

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
            EXPECT_EQ(ArgumentCount(c.commandLine, style), c.count);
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
