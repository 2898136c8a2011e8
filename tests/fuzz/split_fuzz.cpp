// Fuzz target for the splitting rule: the first byte picks the style, the rest is
// a raw command line (up to its first NUL, as the platform hands it over).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/paths.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_walk.h"

namespace {

using conv::PathStyle;

// Every double-byte character of `text` replaced by two plain letters. A trail
// byte is never a blank or a quote, so doing this to a command line must give the
// arguments that the same replacement gives when done to each original argument.
std::string PlainLetters(const std::string& text, const PathStyle& style) {
    const std::vector<std::size_t> starts = conv::fuzz::CharacterStarts(text, style);
    std::string plain;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        if (starts[i + 1] - starts[i] == 2)
            plain += "Kj";
        else
            plain += text[starts[i]];
    }
    return plain;
}

bool HoldsQuote(const std::string& argument, const PathStyle& style) {
    const std::vector<std::size_t> starts = conv::fuzz::CharacterStarts(argument, style);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        if (conv::fuzz::IsSingleByte(argument, starts[i], '"', starts)) return true;
    return false;
}

// How many arguments follow argument 0 on a raw command line.
std::size_t ArgumentsAfterProgram(const std::string& commandLine, const PathStyle& style) {
    const std::size_t words = conv::SplitCommandLine(commandLine, style).size();
    return words == 0 ? 0 : words - 1;
}

void CheckArguments(const std::string& line, const PathStyle& style) {
    const std::size_t count = ArgumentsAfterProgram(line, style);
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string argument = conv::Argument(line, n, style);
        FUZZ_CHECK(!argument.empty());
        FUZZ_CHECK(!HoldsQuote(argument, style));
    }
    FUZZ_CHECK(conv::Argument(line, count + 1, style).empty());

    const std::vector<std::string> words = conv::SplitCommandLine(line, style);
    const bool hasProgram = !conv::Argument(line, 0, style).empty();
    FUZZ_CHECK(words.size() == (hasProgram ? count + 1 : 0));
    for (std::size_t n = 0; n < words.size(); ++n)
        FUZZ_CHECK(words[n] == conv::Argument(line, n, style));
}

void CheckCharactersStayWhole(const std::string& line, const PathStyle& style) {
    const std::string plainLine = PlainLetters(line, style);
    const std::size_t count = ArgumentsAfterProgram(line, style);
    FUZZ_CHECK(ArgumentsAfterProgram(plainLine, style) == count);
    for (std::size_t n = 0; n <= count + 1; ++n)
        FUZZ_CHECK(PlainLetters(conv::Argument(line, n, style), style) ==
                   conv::Argument(plainLine, n, style));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const PathStyle style = conv::fuzz::StyleFor(data[0]);
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    line = line.substr(0, line.find('\0'));

    CheckArguments(line, style);
    if (style.isLeadByte != nullptr) CheckCharactersStayWhole(line, style);
    return 0;
}
