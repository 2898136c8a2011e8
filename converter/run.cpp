#include "converter/run.h"

#include "converter/background_decode.h"
#include "proof/encoder_options.h"
#include "proof/proof.h"

namespace conv {

namespace {

// What became of the settings file, for the log.
struct SettingsNote {
    bool loaded;  // the file's own values are in use
    std::string what;
};

// The settings file, when the program knows where it lies; the defaults otherwise.
SettingsNote PrepareSettings(int executableError, const std::string& settingsPath,
                             Settings& settings) {
    if (executableError != 0) {
        settings.SetDefaults();
        return {false, "settings: the program's own path is unknown, the defaults used"};
    }
    const int loaded = settings.Load(settingsPath);
    if (loaded == Loaded) return {true, "settings: read " + settingsPath};
    const std::string file = "settings: " + settingsPath;
    if (loaded != Unparsable) {
        return {false, file +
                           " is left as it is (unreadable, read-only, over 1 MiB, or no copy"
                           " of it could be kept); the defaults used"};
    }
    const bool there = settings.OnDisk.exists;
    const bool kept = there && settings.OnDisk.size > 0;
    const bool saved = settings.Save(settingsPath) == 0;
    const std::string found = !there ? " is not there"
                              : kept ? " could not be parsed (kept beside it as .bak)"
                                     : " was empty";
    return {false, file + found +
                       (saved ? "; the defaults written there"
                              : "; the defaults used, the file could not be written")};
}

// What `conv --help` tells.
std::string Usage(const std::string& encoderPath, const std::string& settingsPath,
                  const std::string& logPath, const std::string& userLogPath) {
    std::string usage =
        "Usage: conv FILE\n"
        "Converts FILE (WAV, AIFF, FLAC, Ogg FLAC, or raw samples) into an Opus file of\n"
        "its name with .opus beside it, and deletes FILE once that file is proven whole\n"
        "and on disk.\n\n";
    usage += "Encoder:  " + encoderPath + "\n";
    usage += "Settings: " + settingsPath + "\n";
    usage += "Log:      " + logPath + ", when \"LogToFile\" is true; where that folder\n";
    usage += "          cannot be written, " + userLogPath + "\n\n";
    return usage +
           "Exit status:\n"
           "   0         converted; only the Opus file remains\n"
           "   1         not converted; FILE is as it was\n"
           "   2         converted, but FILE could not be deleted\n"
           "  -1 (255)   no file named, or the run failed unexpectedly\n"
           "  -2 (254)   the encoder could not be started\n";
}

// The last lines of what the encoder wrote to its standard error, each for the log.
std::vector<std::string> LastLines(const std::string& errors) {
    constexpr std::size_t kLines = 10;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find_first_of("\r\n", start);
        if (end == std::string::npos) end = errors.size();
        if (end > start) lines.push_back(errors.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() > kLines) lines.erase(lines.begin(), lines.end() - kLines);
    return lines;
}

// The run itself; whatever it raises ends it in RunConversion.
int ConvertNamedFile(Program& program, Files& files, Encoder& encoder, Log& log,
                     Settings& settings) {
    const PathStyle style = program.Style();
    std::string executablePath;
    const int executableError = program.ExecutablePath(executablePath);
    const std::string settingsPath = SettingsPathFor(executablePath, style);
    const std::string encoderPath =
        executableError == 0 ? EncoderPathFor(executablePath, style) : std::string();
    const std::string logPath = LogPathFor(executablePath, style);

    // Alone on the line, these only tell, touching nothing.
    if (program.ArgumentCount() == 1 && program.FirstArgument() == "--help") {
        program.Write(Usage(encoderPath, settingsPath, logPath, log.UserPath()));
        return ExitConverted;
    }
    if (program.ArgumentCount() == 1 && program.FirstArgument() == "--version") {
        program.Write("conv " CONV_VERSION ", with the encoder " + encoderPath + "\n");
        return ExitConverted;
    }

    const SettingsNote settingsNote = PrepareSettings(executableError, settingsPath, settings);
    // Settings replaced or passed over for the defaults are told where a log is kept
    // already, even though the defaults keep none.
    if (settings.LogToFile || (executableError == 0 && !settingsNote.loaded)) {
        log.Open(logPath, static_cast<std::uint64_t>(settings.MaxFileSize), settings.Flush,
                 settings.LogToFile);
    }
    log.Append(settingsNote.what);

    std::string inputPath = program.FirstArgument();
    if (inputPath.empty()) {
        log.Append("not converted: no file named");
        program.Write("Argument is missing (name of the file to process), exiting\n");
        return ExitFailed;
    }
    // The name as the file system takes it, so that "take1.opus." and the short
    // name of "take1.opus" are known as the Opus files they are.
    inputPath = files.LongName(WithoutTrailingDotsAndBlanks(inputPath, style), style);
    const auto note = [&](const std::string& what) { log.Append(inputPath + ": " + what); };
    const std::string outputPath = OutputPathFor(inputPath, style);
    if (OutputIsInput(inputPath, outputPath)) {
        note("not converted: it is an Opus file already");
        program.Write("Input file already has the .opus extension (" + inputPath + "), exiting\n");
        return ExitNotConverted;
    }

    EncoderCall call;
    call.encoderPath = encoderPath;
    const std::string params = UpToZeroByte(settings.Conversion.Params);
    call.options = SplitCommandLine(params, style);
    call.inputPath = EncoderArgumentFor(inputPath, style);
    call.outputPath = EncoderArgumentFor(outputPath, style);
    call.commandLine = FormatCommandLine(call.encoderPath, params, call.inputPath, call.outputPath);
    call.keepErrors = settings.LogToFile;
    const std::string cmdline = "cmdline = " + call.commandLine + "\n";
    const std::string failedConversion = "Error converting " + inputPath;
    // Each way a conversion can fail: the log says why, standard output only that it did.
    const auto notConverted = [&](const std::string& why) {
        note("not converted: " + why);
        program.Write(failedConversion);
        return ExitNotConverted;
    };

    // Options that would make the encoder take conv's file names for something
    // else (a value, a further input) are never handed over.
    const EncoderOptions options = ReadEncoderOptions(call.options);
    if (!options.refusal.empty()) {
        program.Write(cmdline);
        return notConverted("Params cannot be handed to the encoder: " + options.refusal);
    }

    // The source as it was before the encoder read it: it goes only if it is
    // still that file, untouched, afterwards. One that cannot be seen cannot be
    // converted, and no output is kept for it.
    FileVersion source;
    const bool sourceSeen = files.Inspect(inputPath, source);
    const std::string unseen = sourceSeen ? std::string() : files.LastError();
    std::unique_ptr<ReservedOutput> output;
    const Reservation reservation = files.Reserve(outputPath, source, output);
    if (reservation == Reservation::AlreadyThere) {
        // Another run's output, an earlier recording's, or a link: none of it is ours.
        note("not converted: " + outputPath + " is there already");
        program.Write("Output file already exists (" + outputPath + "), exiting\n");
        return ExitNotConverted;
    }
    const std::string unreserved = output ? std::string() : files.LastError();
    if (!sourceSeen) output.reset();
    program.Write(cmdline);
    note("encoder told: " + call.commandLine);
    if (!sourceSeen) return notConverted("it cannot be found: " + unseen);
    if (!output) return notConverted(outputPath + " cannot be created: " + unreserved);

    int startError = executableError;
    std::unique_ptr<RunningEncoder> running;
    if (startError == 0) running = encoder.Start(call, startError);
    if (!running) {
        output->Discard();
        note("not converted: the encoder could not be started (" + std::to_string(startError) +
             ")");
        program.Write("CreateProcess for opusenc.exe failed (" + std::to_string(startError) + ")");
        return ExitEncoderNotStarted;
    }
    // A recording whose length only decoding it whole tells is decoded while the
    // encoder runs; every way out before the proof stops that decode at once.
    BackgroundDecode decode(files.ReadSource(inputPath), options);
    const EncoderExit exit = running->Finish();
    if (exit.stoppedBy != 0) {
        output->Discard();
        return notConverted("conv was asked to stop (signal " + std::to_string(exit.stoppedBy) +
                            "), and stopped the encoder");
    }
    if (!exit.known) {
        output->Discard();
        note("not converted: the encoder's exit code could not be had");
        program.Write("Could not get status code from opusenc.exe");
        return ExitNotConverted;
    }
    if (exit.code != 0) {
        output->Discard();
        for (const std::string& line : LastLines(exit.errors)) note("the encoder said: " + line);
        return notConverted("the encoder ended with exit code " + std::to_string(exit.code));
    }

    // Exit code 0 alone proves nothing (--help exits 0 and writes nothing, a
    // short read ends the input early): the output must be conv's own file, and
    // a whole Opus stream of what the source holds. A source that changed while
    // it was encoded (rewritten, still growing) is converted again once finished.
    std::string notProven;
    FileVersion now;
    Verdict verdict;
    if (!output->StillReserved()) {
        notProven = outputPath + " is empty, or no longer the file conv created";
    } else if (!files.Inspect(inputPath, now) || !Untouched(source, now)) {
        notProven = "it changed while it was encoded";
    } else {
        const std::unique_ptr<ByteReader> sourceBytes = files.ReadSource(inputPath);
        const std::unique_ptr<ByteReader> outputBytes = output->Read();
        if (!sourceBytes || !outputBytes) {
            notProven = "it or its Opus file cannot be read";
        } else if (!(verdict =
                         ProveConversion(*sourceBytes, *outputBytes, options, decode.Length()))
                        .proven) {
            notProven = verdict.why;
        } else if (!output->Keep(source)) {
            notProven = outputPath + " cannot be flushed to disk";
        }
    }
    if (!notProven.empty()) {
        output->Discard();
        return notConverted(notProven);
    }
    switch (files.RemoveSource(inputPath, source)) {
        case Removal::Removed:
            note("converted into " + outputPath);
            return ExitConverted;
        case Removal::InUse:
            // Not finished: the recording as it is now is still to be converted,
            // and this output would block that.
            output->Discard();
            return notConverted("another program still has it open for writing");
        case Removal::Changed:
            output->Discard();
            return notConverted("it changed before it could be deleted");
        case Removal::Failed:
            break;
    }
    note("converted into " + outputPath + ", but it cannot be deleted: " + files.LastError());
    program.Write("Error deleting " + inputPath);
    return ExitNotDeleted;
}

}  // namespace

int RunConversion(Program& program, Files& files, Encoder& encoder, Log& log, Settings& settings) {
    // Whatever fails inside ends the run at once, with nothing further written.
    try {
        return ConvertNamedFile(program, files, encoder, log, settings);
    } catch (...) {
        return ExitFailed;
    }
}

}  // namespace conv
