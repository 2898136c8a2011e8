#ifndef CONV_TESTS_FAKES_ENCODER_H
#define CONV_TESTS_FAKES_ENCODER_H

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "system/encoder.h"
#include "tests/fakes/files.h"
#include "tests/tone.h"

namespace conv {

// The encoder: what it does to the files while it runs, and how it ends.
class FakeEncoder : public Encoder {
public:
    using Work = std::function<void(FakeFiles&, const EncoderCall&)>;

    explicit FakeEncoder(FakeFiles& files) : files_(files) {}

    int startError = 0;
    bool raiseOnStart = false;
    // By default a whole Opus stream of the one-second tone.
    static void WriteTone(FakeFiles& files, const EncoderCall& call) {
        files.Write(call.outputPath, ToneOpus());
    }
    Work work = WriteTone;
    EncoderExit exit{true, 0, 0, ""};
    std::vector<EncoderCall> calls;

    std::unique_ptr<RunningEncoder> Start(const EncoderCall& call, SystemError* error) override {
        calls.push_back(call);
        if (raiseOnStart) throw std::runtime_error("out of handles");
        if (startError != 0) {
            *error = {startError, "no such file"};
            return nullptr;
        }
        return std::make_unique<Running>(*this, call);
    }

private:
    class Running : public RunningEncoder {
    public:
        Running(FakeEncoder& encoder, EncoderCall call)
            : encoder_(encoder), call_(std::move(call)) {}
        EncoderExit Finish() override {
            encoder_.work(encoder_.files_, call_);
            EncoderExit exit = encoder_.exit;
            if (!call_.keepErrors) exit.errors.clear();
            return exit;
        }

    private:
        FakeEncoder& encoder_;
        EncoderCall call_;
    };

    FakeFiles& files_;
};

}  // namespace conv

#endif
