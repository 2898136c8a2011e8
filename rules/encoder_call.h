#ifndef CONV_RULES_ENCODER_CALL_H
#define CONV_RULES_ENCODER_CALL_H

#include <string>
#include <vector>

#include "proof/encoder_options.h"
#include "rules/paths.h"

namespace conv {

// Everything the encoder is told, formed once by the run. Windows hands over the
// whole `commandLine`; POSIX hands over the parts as separate words.
struct EncoderCall {
    std::string encoderPath;
    std::vector<std::string> options;  // the words of Params, by the splitting rule
    std::string inputPath;
    std::string outputPath;
    std::string commandLine;
    bool keepErrors = false;  // keep the end of what it writes to its standard error
};

// The arguments the encoder reads after its own name: on Windows the whole command
// line as its startup splits it (WindowsArguments), on POSIX the words handed over
// one by one.
std::vector<std::string> EncoderArguments(const EncoderCall& call, const PathStyle& style);

// The options of `call` as the encoder will read them, refused (with the reason in
// `refusal`) also when conv's input and output would not be its last two arguments.
EncoderOptions ReadEncoderCall(const EncoderCall& call, const PathStyle& style);

}  // namespace conv

#endif
