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

int Convert(Platform& platform, Settings& settings) {
    const PathStyle style = platform.Style();
    std::string executablePath;
    const int executableError = platform.ExecutablePath(executablePath);
    PrepareSettings(executableError, SettingsPathFor(executablePath, style), settings);

    const std::string inputPath = platform.FirstArgument();
    if (inputPath.empty()) {
        platform.Write("Argument is missing (name of the file to process), exiting\n");
        return ExitFailed;
    }
    const std::string outputPath = OutputPathFor(inputPath, style);
    if (OutputIsInput(inputPath, outputPath)) {
        platform.Write("Input file already has the .opus extension (" + inputPath + "), exiting\n");
        return ExitFailed;
    }

    // The source as it was before the encoder read it: it goes only if it is
    // still that file, unchanged, afterwards. One that cannot be seen cannot be
    // converted, and no output is kept for it.
    FileVersion source;
    const bool sourceSeen = platform.InspectFile(inputPath, source);
    Reservation reservation = platform.ReserveOutput(outputPath, source);
    if (reservation == Reservation::AlreadyThere) {
        // Another run's output, an earlier recording's, or a link: none of it is ours.
        platform.Write("Output file already exists (" + outputPath + "), exiting\n");
        return ExitFailed;
    }
    if (reservation == Reservation::Reserved && !sourceSeen) {
        platform.DiscardOutput();
        reservation = Reservation::Failed;
    }

    EncoderCall call;
    call.encoderPath = executableError == 0 ? EncoderPathFor(executablePath, style) : std::string();
    const std::string params = AsHandedOver(settings.Conversion.Params);
    call.options = SplitCommandLine(params, style);
    call.inputPath = EncoderArgumentFor(inputPath, style);
    call.outputPath = EncoderArgumentFor(outputPath, style);
    call.commandLine = FormatCommandLine(call.encoderPath, params, call.inputPath, call.outputPath);
    platform.Write("cmdline = " + call.commandLine + "\n");

    const std::string failedConversion = "Error converting " + inputPath;
    if (reservation == Reservation::Failed) {
        platform.Write(failedConversion);
        return 0;
    }
    const int startError =
        executableError != 0 ? executableError : platform.StartEncoder(call);
    if (startError != 0) {
        platform.DiscardOutput();
        platform.Write("CreateProcess for opusenc.exe failed (" + std::to_string(startError) + ")");
        return ExitEncoderNotStarted;
    }
    platform.WaitForEncoder();
    std::uint32_t exitCode = 0xFFFFFFFF;
    const bool gotExitCode = platform.EncoderExitCode(exitCode);
    platform.CloseEncoder();

    if (!gotExitCode) {
        platform.DiscardOutput();
        platform.Write("Could not get status code from opusenc.exe");
        return 0;
    }
    const std::string failedDeletion = "Error deleting " + inputPath;
    const auto sourceUnchanged = [&] {
        FileVersion now;
        return platform.InspectFile(inputPath, now) && SameVersion(source, now);
    };
    // Exit code 0 alone proves nothing (--help exits 0 and writes nothing, a
    // short read ends the input early): the output must be conv's own file, and
    // a whole Opus stream of what the source holds.
    const auto provesConversion = [&] {
        const std::unique_ptr<ByteReader> sourceBytes = platform.ReadSource(inputPath);
        const std::unique_ptr<ByteReader> outputBytes = platform.ReadOutput();
        return sourceBytes && outputBytes &&
               OutputProvesConversion(*sourceBytes, *outputBytes, call.options);
    };
    if (exitCode != 0 || !platform.OutputIsReserved()) {
        platform.DiscardOutput();
        platform.Write(failedConversion);
    } else if (!sourceUnchanged()) {
        // Rewritten or still growing: what the encoder read is not all there is,
        // so both files stay for the user to judge.
        platform.KeepOutput(source);
        platform.Write(failedDeletion);
    } else if (!provesConversion() || !platform.KeepOutput(source)) {
        platform.DiscardOutput();
        platform.Write(failedConversion);
    } else if (!sourceUnchanged() || !platform.RemoveSource(inputPath)) {
        platform.Write(failedDeletion);
    }
    return 0;
}

}  // namespace

int RunConversion(Platform& platform, Settings& settings) {
    // Whatever fails inside ends the run at once, with nothing further written.
    try {
        return Convert(platform, settings);
    } catch (...) {
        return ExitFailed;
    }
}

}  // namespace conv
