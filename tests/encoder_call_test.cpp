// The encoder's call read back as the encoder will read it, in both path styles.
#include "rules/encoder_call.h"

#include <gtest/gtest.h>

#include "tests/shift_jis.h"

namespace conv {
namespace {

const PathStyle Windows = WindowsStyle(nullptr);
const PathStyle WindowsShiftJis = WindowsStyle(ShiftJisLeadByte);
const PathStyle Posix = PosixStyle();

TEST(ReadEncoderCall, TakesTheOptionsAsTheEncoderWillReadThemAndConvsNamesLast) {
    const std::string in = "D:\\Rec\\take1.wav", out = "D:\\Rec\\take1.opus";
    const std::string sjisIn = "D:\\Rec\\\x95\x5c", sjisOut = sjisIn + ".opus";
    const struct {
        const char* name;
        PathStyle style;
        std::string params, input, output;
        bool refused;
        bool raw;
    } cases[] = {
        {"plain options", Windows, "--vbr --bitrate 32", in, out, false, false},
        {"quotes inside a quoted value", Windows, "--comment \"TITLE=\\\"Live at\\\" 2024\"", in,
         out, false, false},
        {"a quote inside a word", Windows, "--comment a=b\\\" --raw", in, out, false, true},
        {"a quote inside quotes", Windows, "--comment \"x\\\" --raw\"", in, out, false, false},
        {"three quotes inside quotes", Windows, "--comment \"a\"\"\"b\"", in, out, false, false},
        {"two quotes inside quotes", Windows, "--comment \"a\"\"b\"", in, out, true, false},
        {"two quotes, then an option", Windows, "--comment \"a\"\" --vbr\"", in, out, true, false},
        {"an odd number of quotes", Windows, "--comment \"a b", in, out, true, false},
        {"a backslash before the closing quote", Windows, "--comment \"a\\\"", in, out, true,
         false},
        {"a quote that hides --save-range", Windows, "--comment a=b\\\" --save-range", in, out,
         true, false},
        {"a path ending in a backslash", Windows, "--vbr", "D:\\Rec\\", "D:\\Rec\\.opus", true,
         false},
        {"a trail byte 0x5C before the closing quote", WindowsShiftJis, "--vbr", sjisIn, sjisOut,
         false, false},
        {"the same bytes read one by one", Windows, "--vbr", sjisIn, sjisOut, true, false},
        // POSIX hands the words over one by one: quotes and backslashes are in them.
        {"quotes and backslashes on POSIX", Posix, "--comment a=b\\\" --raw", "/rec/take1.wav",
         "/rec/take1.opus", false, false},
        {"--save-range on POSIX", Posix, "--save-range=/tmp/r", "/rec/take1.wav", "/rec/take1.opus",
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderCall call;
        call.encoderPath = c.style.windows ? "C:\\conv\\opusenc.exe" : "/opt/conv/opusenc";
        call.options = SplitCommandLine(c.params, c.style);
        call.inputPath = c.input;
        call.outputPath = c.output;
        call.commandLine = FormatCommandLine(call.encoderPath, c.params, c.input, c.output);
        const EncoderOptions options = ReadEncoderCall(call, c.style);
        EXPECT_EQ(options.refusal.empty(), !c.refused) << options.refusal;
        EXPECT_EQ(options.raw, c.raw);
    }
}

}  // namespace
}  // namespace conv
