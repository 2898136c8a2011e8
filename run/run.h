#ifndef CONV_RUN_RUN_H
#define CONV_RUN_RUN_H

#include "settings/Settings.h"
#include "system/encoder.h"
#include "system/files.h"
#include "system/log.h"
#include "system/owner.h"
#include "system/program.h"

namespace conv {

// The whole life of the program: settings, the file named, the user it is done
// as, the encoder, the source removed only when its Opus file is there. Returns
// the exit status.
int RunConversion(Program& program, Files& files, Encoder& encoder, Log& log, Owner& owner,
                  Settings& settings);

// The line a run writes before its message when it leaves `recording` for a later
// run, saying why: the recording is not converted now, and nothing is wrong with
// it. A sweep counts such a run apart from those that failed.
std::string LaterLine(const std::string& recording, const std::string& why);
constexpr char kLaterOpening[] = "Left for later (";  // how LaterLine begins

// Exit statuses.
constexpr int ExitConverted = 0;     // only the Opus file remains (or --help, --version)
constexpr int ExitNotConverted = 1;  // the source is as it was
constexpr int ExitNotDeleted = 2;    // the Opus file is kept, but the source could not go
constexpr int ExitFailed = -1;       // no file named, or the run itself failed
constexpr int ExitEncoderNotStarted = -2;

}  // namespace conv

#endif
