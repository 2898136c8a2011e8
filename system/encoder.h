#ifndef CONV_SYSTEM_ENCODER_H
#define CONV_SYSTEM_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rules/encoder_call.h"
#include "system/system_error.h"

namespace conv {

// The most of the encoder's standard error that is kept: its last lines.
constexpr std::size_t kEncoderErrorsKept = 2048;

// How a started encoder ended: its exit code, or that none could be had.
struct EncoderExit {
    bool known = false;
    std::uint32_t code = 0xFFFFFFFF;  // a POSIX death by signal N reads as 128 + N
    // The signal (SIGINT, SIGTERM, SIGHUP or another stop signal) that asked conv to stop while it
    // waited, upon which the encoder was sent SIGTERM; 0 when none came.
    int stoppedBy = 0;
    // The end of the encoder's standard error, at most kEncoderErrorsKept bytes,
    // when the call asked for it.
    std::string errors;
};

// One started encoder process, waited for once.
class RunningEncoder {
public:
    virtual ~RunningEncoder() = default;

    // Waits for the encoder to end, with no time limit, releases it and tells how
    // it ended. A wait that fails is an exit not known, never an earlier code.
    virtual EncoderExit Finish() = 0;
};

// Starts the encoder: hidden, inheriting no handles but its standard ones (which
// lead nowhere, or its standard error to conv when the call keeps it), in conv's
// environment and current directory, ended when conv ends, however conv ends (on
// Windows, where the system gives it a job to hold it). The system's, a fake in
// the tests.
class Encoder {
public:
    virtual ~Encoder() = default;

    // The started encoder; or null, with the reason in `error`.
    virtual std::unique_ptr<RunningEncoder> Start(const EncoderCall& call, SystemError* error) = 0;
};

// The encoder as this platform starts it (Processes, a set of one): on POSIX as
// separate words, so no file name can change what it is told; on Windows as the
// whole command line, as a Windows program splits its own.
class SystemEncoder : public Encoder {
public:
    std::unique_ptr<RunningEncoder> Start(const EncoderCall& call, SystemError* error) override;
};

}  // namespace conv

#endif
