#ifndef CONV_PROOF_ENCODER_OPTIONS_H
#define CONV_PROOF_ENCODER_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace conv {

// The words of Params as the encoder's option parser reads them: whether they
// may be handed to it at all, how they make it read the recording, and the
// comments they give the Opus file.
struct EncoderOptions {
    // Why the words may not be handed over (a word that is no option, an option
    // without its value, one the encoder does not know, --save-range); empty when
    // they may.
    std::string refusal;

    bool raw = false;           // headerless samples, read as the raw options say
    bool ignoreLength = false;  // a WAV header's data length not believed
    std::uint32_t rawBits = 16;
    std::uint32_t rawRate = 48000;
    std::uint32_t rawChannels = 2;
    // 1: to mono, 2: to stereo, -1: never, 0: as the encoder chooses for the bitrate.
    int downmix = 0;
    std::int64_t bitrate = -1;  // bits a second; -1: the encoder's own choice
    // The names of the comments the options give (--title TITLE, --comment
    // NAME=value NAME), in capitals; and whether they discard the recording's own.
    std::vector<std::string> commentNames;
    bool discardComments = false;
};

// One of the encoder's long options, as its option parser knows it.
struct LongOption {
    const char* name;
    bool takesValue;
};

// The encoder's long options, in its parser's order; its short ones are -h and
// -V, neither with a value.
const std::vector<LongOption>& EncoderLongOptions();

// Reads the words as the encoder does: the last of an option wins; a long option
// may be cut to any prefix that tells it apart, and takes its value after "=" or
// as the next word.
EncoderOptions ReadEncoderOptions(const std::vector<std::string>& words);

// How many channels the encoder writes for a recording of `channels`.
std::uint32_t EncodedChannels(const EncoderOptions& options, std::uint32_t channels);

}  // namespace conv

#endif
