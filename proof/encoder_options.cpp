#include "proof/encoder_options.h"

#include <cstdlib>
#include <cstring>

namespace conv {

namespace {

// The encoder's long options, in its order, and whether each takes a value: its
// option parser accepts any prefix and takes the first match when all matches
// agree on that, so the table is needed whole to tell which word is which.
const std::vector<LongOption> kEncoderOptions = {
    {"quiet", false},
    {"bitrate", true},
    {"hard-cbr", false},
    {"vbr", false},
    {"cvbr", false},
    {"music", false},
    {"speech", false},
    {"comp", true},
    {"complexity", true},
    {"framesize", true},
    {"expect-loss", true},
    {"downmix-mono", false},
    {"downmix-stereo", false},
    {"no-downmix", false},
    {"no-phase-inv", false},
    {"max-delay", true},
    {"serial", true},
    {"save-range", true},
    {"set-ctl-int", true},
    {"help", false},
    {"help-picture", false},
    {"raw", false},
    {"raw-bits", true},
    {"raw-rate", true},
    {"raw-chan", true},
    {"raw-endianness", true},
    {"ignorelength", false},
    {"version", false},
    {"version-short", false},
    {"comment", true},
    {"artist", true},
    {"title", true},
    {"album", true},
    {"tracknumber", true},
    {"date", true},
    {"genre", true},
    {"picture", true},
    {"padding", true},
    {"discard-comments", false},
    {"discard-pictures", false},
};

// The encoder's short options, none of which takes a value.
constexpr const char* kShortOptions = "hV";

// The option a word names: an exact name, else the first of the names it begins,
// provided they agree on taking a value. Null when it names none, or several that differ.
const LongOption* OptionNamed(const std::string& name) {
    const LongOption* found = nullptr;
    for (const LongOption& option : kEncoderOptions) {
        if (name == option.name) return &option;
        if (name.empty() || std::strncmp(option.name, name.c_str(), name.size()) != 0) continue;
        if (found == nullptr)
            found = &option;
        else if (found->takesValue != option.takesValue)
            return nullptr;
    }
    return found;
}

// The options that give a comment of their own name.
constexpr const char* kCommentOptions[] = {"title", "artist",      "album",
                                           "date",  "tracknumber", "genre"};

std::string Capitals(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// What an option does to how the recording is read and what it is told, as the
// encoder takes its value.
void Apply(const std::string& name, const std::string& value, EncoderOptions& options) {
    const auto number = [&] { return static_cast<std::uint32_t>(std::atoi(value.c_str())); };
    if (name == "ignorelength") options.ignoreLength = true;
    if (name.compare(0, 3, "raw") == 0) options.raw = true;
    if (name == "raw-bits") options.rawBits = number();
    if (name == "raw-rate") options.rawRate = number();
    if (name == "raw-chan") options.rawChannels = number();
    if (name == "downmix-mono") options.downmix = 1;
    if (name == "downmix-stereo") options.downmix = 2;
    if (name == "no-downmix") options.downmix = -1;
    if (name == "discard-comments") options.discardComments = true;
    if (name == "comment")
        options.commentNames.push_back(Capitals(value.substr(0, value.find('='))));
    for (const char* comment : kCommentOptions)
        if (name == comment) options.commentNames.push_back(Capitals(name));
    if (name == "bitrate") {
        // The encoder keeps it in 32 bits; anything beyond (or no number) never
        // makes it fold channels down.
        const double bits = std::atof(value.c_str()) * 1000.;
        options.bitrate = bits > 0 && bits < 2147483647. ? static_cast<std::int64_t>(bits) : -1;
    }
}

}  // namespace

const std::vector<LongOption>& EncoderLongOptions() { return kEncoderOptions; }

EncoderOptions ReadEncoderOptions(const std::vector<std::string>& words) {
    EncoderOptions options;
    for (std::size_t i = 0; i < words.size() && options.refusal.empty(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            // What follows it would be taken for files, as conv's own two are.
            if (i + 1 < words.size()) options.refusal = "a word that is no option: " + words[i + 1];
        } else if (word.compare(0, 2, "--") == 0) {
            const std::size_t equals = word.find('=');
            const LongOption* option = OptionNamed(word.substr(2, equals - 2));
            if (option == nullptr) {
                options.refusal = "an option the encoder does not know: " + word;
            } else if (std::strcmp(option->name, "save-range") == 0) {
                // The encoder writes its own file there on every run, at a fixed path
                // that parallel runs share; one that names the recording empties it.
                options.refusal = "--save-range makes the encoder write a file of its own: " + word;
            } else if (!option->takesValue) {
                if (equals != std::string::npos)
                    options.refusal = "an option that takes no value: " + word;
                else
                    Apply(option->name, "", options);
            } else if (equals != std::string::npos) {
                Apply(option->name, word.substr(equals + 1), options);
            } else if (i + 1 < words.size()) {
                Apply(option->name, words[++i], options);
            } else {
                // The encoder would take the recording's name for its value.
                options.refusal = "an option without its value: " + word;
            }
        } else if (word.size() > 1 && word[0] == '-') {
            if (word.find_first_not_of(kShortOptions, 1) != std::string::npos)
                options.refusal = "an option the encoder does not know: " + word;
        } else {
            options.refusal = "a word that is no option: " + word;
        }
    }
    return options;
}

std::uint32_t EncodedChannels(const EncoderOptions& options, std::uint32_t channels) {
    int downmix = options.downmix;
    // Below 16 kbit/s a channel the encoder folds surround down of its own accord.
    if (downmix == 0 && channels > 2 && options.bitrate > 0 &&
        options.bitrate < 16000 * static_cast<std::int64_t>(channels)) {
        downmix = channels > 8 ? 1 : 2;
    }
    return downmix > 0 && static_cast<std::uint32_t>(downmix) < channels
               ? static_cast<std::uint32_t>(downmix)
               : channels;
}

}  // namespace conv
