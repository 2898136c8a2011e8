#ifndef CONV_CONVERTER_ENCODER_ARGUMENTS_H
#define CONV_CONVERTER_ENCODER_ARGUMENTS_H

#include <string>
#include <vector>

#include "converter/encoder.h"
#include "converter/paths.h"
#include "proof/encoder_options.h"

namespace conv {

// The arguments the encoder reads after its own name: on Windows the whole command
// line as its startup splits it (WindowsArguments), on POSIX the words handed over
// one by one.
std::vector<std::string> EncoderArguments(const EncoderCall& call, const PathStyle& style);

// The options of `call` as the encoder will read them, refused (with the reason in
// `refusal`) also when conv's input and output would not be its last two arguments.
EncoderOptions ReadEncoderCall(const EncoderCall& call, const PathStyle& style);

}  // namespace conv

#endif
