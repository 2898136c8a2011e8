#include "converter/run.h"

#include <cstdio>
#include <vector>

namespace conv {

namespace {

// printf-style message with one argument, measured first, so nothing is cut.
template <typename Arg>
std::string Message(const char* format, Arg arg) {
    const int length = std::snprintf(nullptr, 0, format, arg);
    if (length <= 0) return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format, arg);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

int Convert(Platform& platform, Settings& settings) {
    const PathStyle style = platform.Style();
    const std::string executablePath = platform.ExecutablePath();
    const std::string settingsPath = SettingsPathFor(executablePath, style);
    if (settings.Load(settingsPath) != Loaded) settings.Save(settingsPath);

    const std::string inputPath = platform.FirstArgument();
    if (inputPath.empty()) {
        platform.Write("Argument is missing (name of the file to process), exiting\n");
        return ExitFailed;
    }

    EncoderCall call;
    call.encoderPath = EncoderPathFor(executablePath, style);
    call.params = settings.Conversion.Params;
    call.inputPath = inputPath;
    call.outputPath = OutputPathFor(inputPath, style);
    if (OutputIsInput(call.inputPath, call.outputPath)) {
        platform.Write(Message("Input file already has the .opus extension (%s), exiting\n",
                               inputPath.c_str()));
        return ExitFailed;
    }
    call.commandLine =
        FormatCommandLine(call.encoderPath, call.params, call.inputPath, call.outputPath);
    platform.Write(Message("cmdline = %s\n", call.commandLine.c_str()));

    const int startError = platform.StartEncoder(call);
    if (startError != 0) {
        platform.Write(Message("CreateProcess for opusenc.exe failed (%d)", startError));
        return ExitEncoderNotStarted;
    }
    platform.WaitForEncoder();
    std::uint32_t exitCode = 0xFFFFFFFF;
    const bool gotExitCode = platform.EncoderExitCode(exitCode);
    platform.CloseEncoder();

    if (!gotExitCode) {
        platform.Write("Could not get status code from opusenc.exe");
    } else if (exitCode != 0 || !platform.FileHasContent(call.outputPath)) {
        // Exit code 0 alone proves nothing (--help exits 0 and writes nothing):
        // the source goes only when its Opus file is there.
        platform.Write(Message("Error converting %s", inputPath.c_str()));
    } else if (!platform.RemoveFile(inputPath)) {
        platform.Write(Message("Error deleting %s", inputPath.c_str()));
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
