#include "rules/encoder_call.h"

namespace conv {

std::vector<std::string> EncoderArguments(const EncoderCall& call, const PathStyle& style) {
    if (style.windows) {
        std::vector<std::string> arguments = WindowsArguments(call.commandLine, style);
        arguments.erase(arguments.begin());
        return arguments;
    }
    std::vector<std::string> arguments = call.options;
    arguments.push_back(call.inputPath);
    arguments.push_back(call.outputPath);
    return arguments;
}

EncoderOptions ReadEncoderCall(const EncoderCall& call, const PathStyle& style) {
    std::vector<std::string> arguments = EncoderArguments(call, style);
    const std::size_t count = arguments.size();
    if (count < 2 || arguments[count - 2] != call.inputPath ||
        arguments[count - 1] != call.outputPath) {
        // A quote or backslash in Params that joins or splits the words otherwise:
        // the encoder would read or write files other than conv's own two.
        EncoderOptions refused;
        refused.refusal =
            "the encoder would read its quotes and backslashes so that the recording and its "
            "Opus file are not its last two words";
        return refused;
    }
    arguments.resize(count - 2);
    return ReadEncoderOptions(arguments);
}

}  // namespace conv
