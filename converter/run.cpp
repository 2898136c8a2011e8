#include "converter/run.h"

#include "proof/encoder_options.h"
#include "proof/proof.h"

namespace conv {

namespace {

// The settings file, when the program knows where it lies; the defaults otherwise.
void PrepareSettings(int executableError, const std::string& settingsPath, Settings& settings) {
    if (executableError != 0) {
        settings.SetDefaults();
        return;
    }
    if (settings.Load(settingsPath) == Unparsable) settings.Save(settingsPath);
}

// The run itself; whatever it raises ends it in RunConversion.
int ConvertNamedFile(Program& program, Files& files, Encoder& encoder, Settings& settings) {
    const PathStyle style = program.Style();
    std::string executablePath;
    const int executableError = program.ExecutablePath(executablePath);
    PrepareSettings(executableError, SettingsPathFor(executablePath, style), settings);

    std::string inputPath = program.FirstArgument();
    if (inputPath.empty()) {
        program.Write("Argument is missing (name of the file to process), exiting\n");
        return ExitFailed;
    }
    // The name as the file system takes it, so that "take1.opus." and the short
    // name of "take1.opus" are known as the Opus files they are.
    inputPath = files.LongName(WithoutTrailingDotsAndBlanks(inputPath, style), style);
    const std::string outputPath = OutputPathFor(inputPath, style);
    if (OutputIsInput(inputPath, outputPath)) {
        program.Write("Input file already has the .opus extension (" + inputPath + "), exiting\n");
        return ExitFailed;
    }

    EncoderCall call;
    call.encoderPath = executableError == 0 ? EncoderPathFor(executablePath, style) : std::string();
    const std::string params = UpToZeroByte(settings.Conversion.Params);
    call.options = SplitCommandLine(params, style);
    call.inputPath = EncoderArgumentFor(inputPath, style);
    call.outputPath = EncoderArgumentFor(outputPath, style);
    call.commandLine = FormatCommandLine(call.encoderPath, params, call.inputPath, call.outputPath);
    const std::string cmdline = "cmdline = " + call.commandLine + "\n";
    const std::string failedConversion = "Error converting " + inputPath;

    // Options that would make the encoder take conv's file names for something
    // else (a value, a further input) are never handed over.
    const EncoderOptions options = ReadEncoderOptions(call.options);
    if (!options.refusal.empty()) {
        program.Write(cmdline + failedConversion);
        return 0;
    }

    // The source as it was before the encoder read it: it goes only if it is
    // still that file, untouched, afterwards. One that cannot be seen cannot be
    // converted, and no output is kept for it.
    FileVersion source;
    const bool sourceSeen = files.Inspect(inputPath, source);
    std::unique_ptr<ReservedOutput> output;
    const Reservation reservation = files.Reserve(outputPath, source, output);
    if (reservation == Reservation::AlreadyThere) {
        // Another run's output, an earlier recording's, or a link: none of it is ours.
        program.Write("Output file already exists (" + outputPath + "), exiting\n");
        return ExitFailed;
    }
    if (!sourceSeen) output.reset();
    program.Write(cmdline);
    if (!output) {
        program.Write(failedConversion);
        return 0;
    }

    int startError = executableError;
    std::unique_ptr<RunningEncoder> running;
    if (startError == 0) running = encoder.Start(call, startError);
    if (!running) {
        output->Discard();
        program.Write("CreateProcess for opusenc.exe failed (" + std::to_string(startError) + ")");
        return ExitEncoderNotStarted;
    }
    const EncoderExit exit = running->Finish();
    if (!exit.known) {
        output->Discard();
        program.Write("Could not get status code from opusenc.exe");
        return 0;
    }

    const auto sourceUntouched = [&] {
        FileVersion now;
        return files.Inspect(inputPath, now) && Untouched(source, now);
    };
    // Exit code 0 alone proves nothing (--help exits 0 and writes nothing, a
    // short read ends the input early): the output must be conv's own file, and
    // a whole Opus stream of what the source holds. A source that changed while
    // it was encoded (rewritten, still growing) is converted again once finished.
    const auto provesConversion = [&] {
        const std::unique_ptr<ByteReader> sourceBytes = files.ReadSource(inputPath);
        const std::unique_ptr<ByteReader> outputBytes = output->Read();
        return sourceBytes && outputBytes &&
               ProveConversion(*sourceBytes, *outputBytes, options).proven;
    };
    if (exit.code != 0 || !output->StillReserved() || !sourceUntouched() || !provesConversion() ||
        !output->Keep(source)) {
        output->Discard();
        program.Write(failedConversion);
        return 0;
    }
    switch (files.RemoveSource(inputPath, source)) {
        case Removal::Removed:
            break;
        case Removal::InUse:
        case Removal::Changed:
            // Not finished, or not what was converted: the recording as it is now
            // is still to be converted, and this output would block that.
            output->Discard();
            program.Write(failedConversion);
            break;
        case Removal::Failed:
            program.Write("Error deleting " + inputPath);
            break;
    }
    return 0;
}

}  // namespace

int RunConversion(Program& program, Files& files, Encoder& encoder, Settings& settings) {
    // Whatever fails inside ends the run at once, with nothing further written.
    try {
        return ConvertNamedFile(program, files, encoder, settings);
    } catch (...) {
        return ExitFailed;
    }
}

}  // namespace conv
