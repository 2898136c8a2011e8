#ifndef CONV_CONVERTER_RUN_H
#define CONV_CONVERTER_RUN_H

#include "converter/encoder.h"
#include "converter/files.h"
#include "converter/program.h"
#include "settings/Settings.h"

namespace conv {

// The whole life of the program: settings, the file named, the encoder, the
// source removed only when its Opus file is there. Returns the exit status.
int RunConversion(Program& program, Files& files, Encoder& encoder, Settings& settings);

// Exit statuses beside 0.
constexpr int ExitFailed = -1;  // no file named, or the run itself failed
constexpr int ExitEncoderNotStarted = -2;

}  // namespace conv

#endif
