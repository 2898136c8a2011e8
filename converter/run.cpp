#include "converter/run.h"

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

    const std::string inputPath = program.FirstArgument();
    if (inputPath.empty()) {
        program.Write("Argument is missing (name of the file to process), exiting\n");
        return ExitFailed;
    }
    const std::string outputPath = OutputPathFor(inputPath, style);
    if (OutputIsInput(inputPath, outputPath)) {
        program.Write("Input file already has the .opus extension (" + inputPath + "), exiting\n");
        return ExitFailed;
    }

    // The source as it was before the encoder read it: it goes only if it is
    // still that file, unchanged, afterwards. One that cannot be seen cannot be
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

    EncoderCall call;
    call.encoderPath = executableError == 0 ? EncoderPathFor(executablePath, style) : std::string();
    const std::string params = UpToZeroByte(settings.Conversion.Params);
    call.options = SplitCommandLine(params, style);
    call.inputPath = EncoderArgumentFor(inputPath, style);
    call.outputPath = EncoderArgumentFor(outputPath, style);
    call.commandLine = FormatCommandLine(call.encoderPath, params, call.inputPath, call.outputPath);
    program.Write("cmdline = " + call.commandLine + "\n");

    const std::string failedConversion = "Error converting " + inputPath;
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

    const std::string failedDeletion = "Error deleting " + inputPath;
    const auto sourceUnchanged = [&] {
        FileVersion now;
        return files.Inspect(inputPath, now) && SameVersion(source, now);
    };
    // Exit code 0 alone proves nothing (--help exits 0 and writes nothing, a
    // short read ends the input early): the output must be conv's own file, and
    // a whole Opus stream of what the source holds.
    const auto provesConversion = [&] {
        const std::unique_ptr<ByteReader> sourceBytes = files.ReadSource(inputPath);
        const std::unique_ptr<ByteReader> outputBytes = output->Read();
        return sourceBytes && outputBytes &&
               OutputProvesConversion(*sourceBytes, *outputBytes, call.options);
    };
    if (exit.code != 0 || !output->StillReserved()) {
        output->Discard();
        program.Write(failedConversion);
    } else if (!sourceUnchanged()) {
        // Rewritten or still growing: what the encoder read is not all there is,
        // so both files stay for the user to judge.
        output->Keep(source);
        program.Write(failedDeletion);
    } else if (!provesConversion() || !output->Keep(source)) {
        output->Discard();
        program.Write(failedConversion);
    } else if (!sourceUnchanged() || !files.RemoveSource(inputPath)) {
        program.Write(failedDeletion);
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
