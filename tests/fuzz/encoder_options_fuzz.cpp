// Fuzz target for the reading of Params: the words (the input split at line
// feeds) are accepted exactly when the C library's own getopt_long, given the
// encoder's option table, the words and then conv's two file names, parses them
// without an error and leaves those two names as its only operands, as the
// encoder's parser does, with no --save-range among them; and then both agree on
// how the recording is read.
#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "proof/encoder_options.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string word = text.substr(start, end - start);
        // The splitting rule never gives an empty word, nor one with a zero byte.
        if (!word.empty() && word.find('\0') == std::string::npos) words.push_back(word);
        start = end + 1;
    }
    const conv::EncoderOptions options = conv::ReadEncoderOptions(words);

    std::vector<option> table;
    for (const conv::LongOption& known : conv::EncoderLongOptions())
        table.push_back(
            {known.name, known.takesValue ? required_argument : no_argument, nullptr, 0});
    table.push_back({nullptr, 0, nullptr, 0});
    std::vector<std::string> line{"opusenc"};
    line.insert(line.end(), words.begin(), words.end());
    line.push_back("IN");
    line.push_back("OUT");
    std::vector<char*> argv;
    for (std::string& word : line) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    char* const in = argv[argv.size() - 3];
    char* const out = argv[argv.size() - 2];

    optind = 0;  // a fresh parse
    opterr = 0;
    bool clean = true, raw = false, ignoreLength = false;
    for (;;) {
        int index = -1;
        const int c =
            getopt_long(static_cast<int>(line.size()), argv.data(), "hV", table.data(), &index);
        if (c == -1) break;
        if (c == '?' || c == ':') clean = false;
        if (optarg == in || optarg == out) clean = false;
        if (c == 0) {
            const std::string name = table[index].name;
            // Parsed cleanly, but never handed over: the encoder would write a file
            // of its own there.
            if (name == "save-range") clean = false;
            raw = raw || name.compare(0, 3, "raw") == 0;
            ignoreLength = ignoreLength || name == "ignorelength";
        }
    }
    clean = clean && static_cast<std::size_t>(optind) + 2 == line.size() && argv[optind] == in &&
            argv[optind + 1] == out;
    FUZZ_CHECK(options.refusal.empty() == clean);
    if (clean) {
        FUZZ_CHECK(options.raw == raw);
        FUZZ_CHECK(options.ignoreLength == ignoreLength);
    }
    return 0;
}
