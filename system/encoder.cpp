#include "system/encoder.h"

#include "rules/encoder_call.h"
#include "system/process.h"

namespace conv {

namespace {

// The started encoder, a set of one process.
class SystemRunningEncoder : public RunningEncoder {
public:
    EncoderExit Finish() override {
        const ProcessEnd end = process_.WaitNext();
        EncoderExit exit;
        exit.known = end.known;
        exit.code = end.code;
        exit.stoppedBy = end.stoppedBy;
        exit.errors = end.captured;
        return exit;
    }

    Processes process_;
};

}  // namespace

std::unique_ptr<RunningEncoder> SystemEncoder::Start(const EncoderCall& call, SystemError* error) {
    ProcessStart start;
    start.words = {call.encoderPath};
    const std::vector<std::string> arguments = EncoderArguments(call, PosixStyle());
    start.words.insert(start.words.end(), arguments.begin(), arguments.end());
    start.commandLine = call.commandLine;
    // The encoder's console output is not conv's to pass on; its standard error
    // comes to conv when the call keeps it.
    if (call.keepErrors) start.captured = ProcessStart::Captured::Errors;
    start.keptAtMost = kEncoderErrorsKept;
    auto running = std::make_unique<SystemRunningEncoder>();
    if (!running->process_.Start(start, error)) return nullptr;
    return running;
}

}  // namespace conv
