#include "converter/run.h"

#include <exception>
#include <optional>

#include "converter/background_decode.h"
#include "converter/encoder_arguments.h"
#include "proof/proof.h"

namespace conv {

namespace {

// What became of the settings file: the lines for the log, and why the run must
// not go on when the file is there but does not load.
struct SettingsNote {
    std::vector<std::string> told;
    std::string refusal;  // the file and what is wrong with it; empty when usable
};

// The settings file, when the program knows where it lies; the defaults otherwise.
// Only a file that is not there is written: one that is there is the user's.
SettingsNote PrepareSettings(bool programKnown, const std::string& settingsPath,
                             Settings& settings) {
    if (!programKnown) {
        settings.SetDefaults();
        return {{"settings: the program's own path is unknown, the defaults used"}, ""};
    }
    LoadReport report;
    const int loaded = settings.Load(settingsPath, &report);
    const std::string file = "settings: " + settingsPath;
    if (loaded == Loaded) {
        SettingsNote note{{"settings: read " + settingsPath}, ""};
        for (const std::string& ignored : report.ignored)
            note.told.push_back(file + ": " + ignored);
        return note;
    }
    if (loaded == Absent) {
        const bool saved = settings.Save(settingsPath) == 0;
        return {{file + (saved ? " is not there; the defaults written there"
                               : " is not there, and cannot be written; the defaults used")},
                ""};
    }
    return {{file + " does not load, so nothing is converted: " + report.problem},
            settingsPath + ": " + report.problem};
}

// What `conv --help` tells: where the encoder is looked for, and whether it is
// there; the settings file and the log, each the file itself where its path is a
// link (the package's /usr/lib/conv/conv.json is /etc/conv/conv.json); and the
// user's own log place, where the system names one.
std::string Usage(const std::string& encoderPath, bool encoderMissing,
                  const std::string& settingsPath, const std::string& logPath,
                  const std::string& userLogPath) {
    std::string usage =
        "Usage: conv FILE\n"
        "       conv FOLDER\n"
        "Converts FILE (WAV, AIFF, FLAC, Ogg FLAC, or raw samples) into an Opus file of\n"
        "its name with .opus beside it, and deletes FILE once that file is proven whole\n"
        "and on disk.\n"
        "Converts each recording directly in FOLDER (.wav .wave .aif .aiff .aifc .flac\n"
        ".oga) as conv FILE does, one per processor at once, leaves alone those in a\n"
        "form the encoder does not read (Ogg Vorbis, MP3 in a WAV), and ends with a\n"
        "line \"Folder FOLDER: N converted, N not converted, N converted but not\n"
        "deleted, N not started, N left alone\" and the worst status; -2 (254) starts\n"
        "no further one.\n\n";
    usage += "Encoder:  " + encoderPath +
             (encoderMissing ? " (missing: conv converts nothing until it is there)\n" : "\n");
    usage += "Settings: " + settingsPath + ", written only where there is none; a file\n";
    usage += "          there that does not load stops every run until it is mended\n";
    usage += "Log:      " + logPath + ", when \"LogToFile\" is true; where that folder\n";
    usage += "          cannot be written, " +
             (userLogPath.empty() ? std::string("none") : userLogPath) + "\n\n";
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

// How a run ends: its exit status, what standard output is told, and what the
// log is told, each line after the recording's name where one was named.
struct Ending {
    int status;
    std::string message;
    std::vector<std::string> told;
};

// One conversion, step by step. Each step either ends the run, handing back how,
// or leaves what the next step needs in the fields below; the ending is written
// in one place, End.
class Conversion {
public:
    Conversion(Program& program, Files& files, Encoder& encoder, Log& log, Settings& settings)
        : program_(program),
          files_(files),
          encoder_(encoder),
          log_(log),
          settings_(settings),
          style_(program.Style()) {}

    int Run() {
        try {
            return End(Convert());
        } catch (const std::exception& raised) {
            Failed(std::string("the run failed unexpectedly: ") + raised.what());
        } catch (...) {
            Failed("the run failed unexpectedly");
        }
        // Nothing further goes to standard output: what was written stands.
        return ExitFailed;
    }

private:
    Ending Convert() {
        FindProgram();
        if (auto ending = TellOnly()) return *ending;
        ReadSettings();
        if (auto ending = TakeRecording()) return *ending;
        if (auto ending = FormEncoderCall()) return *ending;
        if (auto ending = ReserveOutput()) return *ending;
        if (auto ending = Encode()) return *ending;
        if (auto ending = Prove()) return *ending;
        return RemoveRecording();
    }

    // Where the program lies, and so its encoder, settings file and log.
    void FindProgram() {
        std::string executablePath;
        programKnown_ = program_.ExecutablePath(&executablePath, &programError_);
        settingsPath_ = SettingsPathFor(executablePath, style_);
        encoderPath_ = programKnown_ ? EncoderPathFor(executablePath, style_) : std::string();
        logPath_ = LogPathFor(executablePath, style_);
    }

    // Alone on the line, --help (-h) and --version only tell, touching nothing.
    std::optional<Ending> TellOnly() {
        if (program_.ArgumentCount() != 1) return std::nullopt;
        const Request request = RequestOf(program_.FirstArgument());
        if (request == Request::Help) {
            FileVersion encoder;
            SystemError unseen;
            const bool encoderMissing = !files_.Inspect(encoderPath_, &encoder, &unseen);
            return Ending{ExitConverted,
                          Usage(encoderPath_, encoderMissing, FinalPath(settingsPath_),
                                FinalPath(logPath_), log_.UserPath()),
                          {}};
        }
        if (request == Request::Version) {
            return Ending{ExitConverted,
                          "conv " CONV_VERSION ", with the encoder " + encoderPath_ + "\n",
                          {}};
        }
        return std::nullopt;
    }

    // The settings, and the log they ask for. A settings file that does not load is
    // told in the log even though it cannot say whether to keep one; the run then
    // ends once the command line has been looked at.
    void ReadSettings() {
        const SettingsNote note = PrepareSettings(programKnown_, settingsPath_, settings_);
        settingsRefusal_ = note.refusal;
        const bool refused = !settingsRefusal_.empty();
        if (settings_.LogToFile || refused) {
            log_.Open(logPath_, static_cast<std::uint64_t>(settings_.MaxFileSize), settings_.Flush,
                      true);
        }
        for (const std::string& line : note.told) log_.Append(line);
    }

    // The recording named, and its Opus file beside it.
    std::optional<Ending> TakeRecording() {
        const std::string named = program_.FirstArgument();
        if (named.empty()) {
            return Ending{ExitFailed,
                          "Argument is missing (name of the file to process), exiting\n",
                          {"not converted: no file named"}};
        }
        if (!settingsRefusal_.empty()) {
            NameRecording(named);
            return Ending{ExitNotConverted,
                          "Settings file does not load (" + settingsRefusal_ + "), exiting\n",
                          {"not converted: the settings file does not load"}};
        }
        // A device's name opens the device wherever it is: no file of that name can be read.
        if (IsDeviceName(named, style_)) {
            NameRecording(named);
            return Ending{ExitNotConverted,
                          "Input file is a device name (" + named + "), exiting\n",
                          {"not converted: its name is one Windows keeps for a device"}};
        }
        // The name as the file system takes it, so that "take1.opus." and the short
        // name of "take1.opus" are known as the Opus files they are.
        NameRecording(files_.LongName(WithoutTrailingDotsAndBlanks(named, style_), style_));
        outputPath_ = OutputPathFor(inputPath_, style_);
        logOutput_ = OutputPathFor(logInput_, style_);
        if (OutputIsInput(inputPath_, outputPath_)) {
            return Ending{
                ExitNotConverted,
                "Input file already has the .opus extension (" + inputPath_ + "), exiting\n",
                {"not converted: it is an Opus file already"}};
        }
        return std::nullopt;
    }

    // What the encoder is told. Options that would make it take conv's file names
    // for something else (a value, a further input), read as it will read them,
    // are never handed over.
    std::optional<Ending> FormEncoderCall() {
        call_.encoderPath = encoderPath_;
        const std::string params = UpToZeroByte(settings_.Conversion.Params);
        call_.options = SplitCommandLine(params, style_);
        call_.inputPath = EncoderArgumentFor(inputPath_, style_);
        call_.outputPath = EncoderArgumentFor(outputPath_, style_);
        call_.commandLine =
            FormatCommandLine(call_.encoderPath, params, call_.inputPath, call_.outputPath);
        call_.keepErrors = settings_.LogToFile;
        options_ = ReadEncoderCall(call_, style_);
        if (options_.refusal.empty()) return std::nullopt;
        TellCommandLine();
        return NotConverted("Params cannot be handed to the encoder: " + options_.refusal);
    }

    // The source as it is before the encoder reads it, which goes only if it is
    // still that file, untouched, afterwards; and the Opus file, created by conv
    // for this run alone. One that cannot be seen cannot be converted, and no
    // output is kept for it.
    std::optional<Ending> ReserveOutput() {
        SystemError unseen, unreserved;
        const bool sourceSeen = files_.Inspect(inputPath_, &source_, &unseen);
        const Reservation reservation = files_.Reserve(outputPath_, source_, &output_, &unreserved);
        if (reservation == Reservation::AlreadyThere) {
            // Another run's output, an earlier recording's, or a link: none of it is ours.
            return Ending{ExitNotConverted,
                          "Output file already exists (" + outputPath_ + "), exiting\n",
                          {"not converted: " + logOutput_ + " is there already"}};
        }
        if (!sourceSeen) output_.reset();
        TellCommandLine();
        Note("encoder told: " + call_.commandLine);
        if (!sourceSeen) return NotConverted("it cannot be found: " + unseen.words);
        if (!output_) return NotConverted(logOutput_ + " cannot be created: " + unreserved.words);
        return std::nullopt;
    }

    // The encoder, started and waited for; not for a recording still being
    // written, which the next run converts once it is finished.
    std::optional<Ending> Encode() {
        if (files_.HeldForWriting(inputPath_)) return NotStillWritten();
        // Samples the encoder would read as other samples would come out as noise.
        if (const std::unique_ptr<ByteReader> header = files_.ReadSource(inputPath_)) {
            const std::string misread = EncoderMisreads(*header, options_);
            if (!misread.empty()) return NotConverted(misread);
        }
        SystemError notStarted = programError_;
        std::unique_ptr<RunningEncoder> running;
        if (programKnown_) running = encoder_.Start(call_, &notStarted);
        if (!running) {
            const std::string code = std::to_string(notStarted.code);
            return Ending{ExitEncoderNotStarted,
                          "CreateProcess for opusenc.exe failed (" + code + ")",
                          {"not converted: the encoder could not be started (" + code + ")"}};
        }
        // A recording whose length only decoding it whole tells is decoded while
        // the encoder runs; an encoder that fails, or a stop, ends that decode at once.
        decode_ = std::make_unique<BackgroundDecode>(files_.ReadSource(inputPath_), options_);
        const EncoderExit exit = running->Finish();
        if (exit.stoppedBy != 0 || !exit.known || exit.code != 0) decode_.reset();
        if (exit.stoppedBy != 0) {
            return NotConverted("conv was asked to stop (signal " + std::to_string(exit.stoppedBy) +
                                "), and stopped the encoder");
        }
        if (!exit.known) {
            return Ending{ExitNotConverted,
                          "Could not get status code from opusenc.exe",
                          {"not converted: the encoder's exit code could not be had"}};
        }
        if (exit.code == 0) return std::nullopt;
        Ending ending =
            NotConverted("the encoder ended with exit code " + std::to_string(exit.code));
        std::vector<std::string> said;
        for (const std::string& line : LastLines(exit.errors))
            said.push_back("the encoder said: " + line);
        ending.told.insert(ending.told.begin(), said.begin(), said.end());
        return ending;
    }

    // Exit code 0 alone proves nothing (--help exits 0 and writes nothing, a short
    // read ends the input early): the output must be conv's own file, and a whole
    // Opus stream of what the source holds, on disk. A source that changed while it
    // was encoded (rewritten, still growing) is converted again once finished.
    std::optional<Ending> Prove() {
        if (!output_->StillReserved()) {
            return NotConverted(logOutput_ + " is empty, or no longer the file conv created");
        }
        FileVersion now;
        SystemError unseen;
        if (!files_.Inspect(inputPath_, &now, &unseen) || !Untouched(source_, now)) {
            return NotConverted("it changed while it was encoded");
        }
        const std::unique_ptr<ByteReader> sourceBytes = files_.ReadSource(inputPath_);
        const std::unique_ptr<ByteReader> outputBytes = output_->Read();
        if (!sourceBytes || !outputBytes) return NotConverted("it or its Opus file cannot be read");
        const Verdict verdict =
            ProveConversion(*sourceBytes, *outputBytes, options_, decode_->Length());
        if (!verdict.proven) return NotConverted(verdict.why);
        if (!output_->Flush(source_))
            return NotConverted(logOutput_ + " cannot be flushed to disk");
        return std::nullopt;
    }

    // The recording goes, and its Opus file stays; where the recording may not be
    // deleted, both stay. Anything else leaves the recording for a later run, and
    // its Opus file, which would block that run, goes.
    Ending RemoveRecording() {
        SystemError notRemoved;
        const Removal removal = files_.RemoveSource(inputPath_, source_, &notRemoved);
        if (removal == Removal::InUse) return NotStillWritten();
        if (removal == Removal::Changed)
            return NotConverted("it changed before it could be deleted");
        output_->Keep();
        if (removal == Removal::Removed) {
            return Ending{ExitConverted, "", {"converted into " + logOutput_}};
        }
        return Ending{
            ExitNotDeleted,
            "Error deleting " + inputPath_,
            {"converted into " + logOutput_ + ", but it cannot be deleted: " + notRemoved.words}};
    }

    void Failed(const std::string& why) {
        Note(why);
        Explain(why);
    }

    // Each way a conversion can fail: the log says why, standard output only that it did.
    Ending NotConverted(const std::string& why) const {
        return Ending{
            ExitNotConverted, "Error converting " + inputPath_, {"not converted: " + why}};
    }

    Ending NotStillWritten() const {
        return NotConverted("another program still has it open for writing");
    }

    // The recording as it is handed to the encoder and shown, and by its full path
    // for the log, which is read later, from anywhere.
    void NameRecording(const std::string& path) {
        inputPath_ = path;
        logInput_ = path;
        if (IsFullPath(path, style_)) return;
        std::string folder;
        SystemError unknown;
        if (program_.WorkingFolder(&folder, &unknown)) {
            logInput_ = FullPath(folder, path, style_);
        } else {
            Note("the folder conv was started in cannot be had, so the name is as given: " +
                 unknown.words);
        }
    }

    void TellCommandLine() { program_.Write("cmdline = " + call_.commandLine + "\n"); }

    void Note(const std::string& what) {
        log_.Append(logInput_.empty() ? what : logInput_ + ": " + what);
    }

    // A failure's cause, as the log has it, but after the name as it was given.
    void Explain(const std::string& why) {
        program_.Explain("conv: " + (inputPath_.empty() ? why : inputPath_ + ": " + why));
    }

    int End(const Ending& ending) {
        for (const std::string& line : ending.told) Note(line);
        if (!ending.message.empty()) program_.Write(ending.message);
        if (ending.status != ExitConverted && !ending.told.empty()) Explain(ending.told.back());
        return ending.status;
    }

    Program& program_;
    Files& files_;
    Encoder& encoder_;
    Log& log_;
    Settings& settings_;
    const PathStyle style_;

    bool programKnown_ = false;
    SystemError programError_;
    std::string settingsPath_, encoderPath_, logPath_;
    std::string settingsRefusal_;  // the file and what is wrong with it; empty when usable
    std::string inputPath_, outputPath_;
    std::string logInput_, logOutput_;  // their full paths, for the log
    EncoderCall call_;
    EncoderOptions options_;
    FileVersion source_;
    std::unique_ptr<ReservedOutput> output_;
    std::unique_ptr<BackgroundDecode> decode_;  // from the encoder's start to the proof
};

}  // namespace

int RunConversion(Program& program, Files& files, Encoder& encoder, Log& log, Settings& settings) {
    return Conversion(program, files, encoder, log, settings).Run();
}

}  // namespace conv
