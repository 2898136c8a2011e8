#include "run/run.h"

#include <exception>
#include <optional>
#include <utility>

#include "proof/proof.h"
#include "rules/encoder_call.h"
#include "run/background_decode.h"
#include "run/settings_log.h"
#include "tags/carry_tags.h"

namespace conv {

namespace {

// An exit status as this platform's shell shows it: -1 on Windows; on POSIX, where a
// status is a byte, -1 (255).
std::string StatusWords(int status, const PathStyle& style) {
    const std::string number = std::to_string(status);
    return style.windows ? number : number + " (" + std::to_string(status & 0xFF) + ")";
}

// What `conv --help` tells: where the encoder is looked for, and whether it is
// there; the settings file and the log, each the file itself where its path is a
// link (the package's /usr/lib/conv/conv.json is /etc/conv/conv.json), as a person
// writes its path; and the user's own log place, where the system names one.
std::string Usage(const std::string& encoderPath, bool encoderMissing,
                  const std::string& settingsPath, const std::string& logPath,
                  const std::string& userLogPath, const PathStyle& style) {
    const auto status = [&](int code) {
        std::string words = StatusWords(code, style);
        return "  " + words + std::string(words.size() < 11 ? 11 - words.size() : 1, ' ');
    };
    std::string usage =
        "Usage: conv FILE\n"
        "       conv FOLDER\n"
        "Converts FILE (WAV, AIFF, FLAC, Ogg FLAC, or raw samples) into an Opus file of\n"
        "its name with .opus beside it, and deletes FILE once that file is proven whole\n"
        "and on disk.\n"
        "Converts each recording directly in FOLDER (.wav .wave .aif .aiff .aifc .flac\n"
        ".oga) as conv FILE does, several at once, leaves alone those in a\n"
        "form the encoder does not read (Ogg Vorbis, MP3 in a WAV), leaves for later\n"
        "those still written or converted by another run, and ends with a line\n"
        "\"Folder FOLDER: N converted, N not converted, N converted but not deleted,\n"
        "N not started, N left alone, N left for later\" and the worst status (those\n"
        "left for later are no failure); " +
        StatusWords(ExitEncoderNotStarted, style) +
        " starts no further\n"
        "one. A folder another conv run sweeps now is left to it.\n\n";
    usage += "Encoder:  " + encoderPath +
             (encoderMissing ? " (missing: conv converts nothing until it is there)\n" : "\n");
    usage += "Settings: " + ReadablePath(settingsPath, style) +
             ", written only where there is none; a file\n";
    usage += "          there that does not load stops every run until it is mended\n";
    usage += "Log:      " + ReadablePath(logPath, style) +
             ", when \"LogToFile\" is true; where that folder\n";
    usage += "          cannot be written, " +
             (userLogPath.empty() ? std::string("none") : userLogPath) + "\n\n";
    return usage +
           "Exit status:\n"
           "   0         converted; only the Opus file remains\n"
           "   1         not converted; FILE is as it was\n"
           "   2         converted, but FILE could not be deleted\n" +
           status(ExitFailed) + "no file named, or the run failed unexpectedly\n" +
           status(ExitEncoderNotStarted) + "the encoder could not be started\n";
}

// What an entry that is no recording is, in words.
std::string KindWords(EntryKind kind) {
    switch (kind) {
        case EntryKind::Folder:
            return "a folder";
        case EntryKind::Pipe:
            return "a FIFO";
        case EntryKind::Device:
            return "a device";
        case EntryKind::Socket:
            return "a socket";
        default:
            return "no regular file";
    }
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
    Ending(int status, std::string message, std::vector<std::string> told,
           std::string later = std::string())
        : status(status),
          message(std::move(message)),
          told(std::move(told)),
          later(std::move(later)) {}

    int status;
    std::string message;
    std::vector<std::string> told;
    // Why the recording is left for a later run to convert (another program still
    // writes it, another run converts it now); empty for any other ending.
    std::string later;
};

// One conversion, step by step. Each step either ends the run, handing back how,
// or leaves what the next step needs in the fields below; the ending is written
// in one place, End.
class Conversion {
public:
    Conversion(Program& program, Files& files, Encoder& encoder, Log& log, Owner& owner,
               Settings& settings)
        : program_(program),
          files_(files),
          encoder_(encoder),
          log_(log),
          owner_(owner),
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
        TellFurtherArguments();
        if (auto ending = TakeRecording()) return *ending;
        if (auto ending = WorkAsOwner()) return *ending;
        ReclaimRecording();
        if (auto ending = RefuseWhatIsNoRecording()) return *ending;
        if (auto ending = FormEncoderCall()) return *ending;
        if (auto ending = ReserveOutput()) return *ending;
        if (!takenUp_) {
            if (auto ending = Encode()) return *ending;
            CarryTags();
            if (auto ending = Prove()) return *ending;
        }
        return RemoveRecording();
    }

    // Where the program lies, and so its encoder, settings file and log.
    void FindProgram() {
        programKnown_ = program_.ExecutablePath(&programPath_, &programError_);
        settingsPath_ = SettingsPathFor(programPath_, style_);
        encoderPath_ = programKnown_ ? EncoderPathFor(programPath_, style_) : std::string();
        logPath_ = LogPathFor(programPath_, style_);
    }

    // Alone on the line, --help (-h) and --version only tell, touching nothing.
    std::optional<Ending> TellOnly() {
        if (!program_.FurtherArguments().empty()) return std::nullopt;
        const Request request = RequestOf(program_.FirstArgument());
        if (request == Request::Help) {
            FileVersion encoder;
            SystemError unseen;
            const bool encoderMissing = !files_.Inspect(encoderPath_, &encoder, &unseen);
            return Ending{ExitConverted,
                          Usage(encoderPath_, encoderMissing, FinalPath(settingsPath_),
                                FinalPath(logPath_), log_.UserPath(), style_),
                          {}};
        }
        if (request == Request::Version) {
            return Ending{ExitConverted,
                          "conv " CONV_VERSION ", with the encoder " + encoderPath_ + "\n",
                          {}};
        }
        return std::nullopt;
    }

    // The settings, and the log they ask for. A run whose settings file does not
    // load ends once the command line has been looked at.
    void ReadSettings() {
        settingsRefusal_ =
            ReadSettingsAndOpenLog(programKnown_, settingsPath_, logPath_, settings_, log_);
    }

    // One run converts the first recording named; the others, named in the log and
    // to a person who may be looking, stay as they are.
    void TellFurtherArguments() {
        std::string names;
        for (const std::string& further : program_.FurtherArguments())
            names += (names.empty() ? "" : ", ") + further;
        if (names.empty()) return;
        const std::string line = names +
                                 " not converted: conv converts one recording a run; name their "
                                 "folder to convert them all";
        log_.Append(line);
        program_.Explain("conv: " + line);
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

    // Root does the run as the recording's owner, from here on, encoder included.
    std::optional<Ending> WorkAsOwner() {
        std::string who;
        SystemError refused;
        const std::string place = FolderOf(inputPath_, style_);
        if (!owner_.WorkAsOwnerOf(inputPath_, place, &who, &refused)) {
            return NotConverted(refused.code == 0
                                    ? "the folder " + place + " " + refused.words
                                    : "conv cannot work as its owner: " + refused.words);
        }
        if (!who.empty()) Note("works as " + who);
        return std::nullopt;
    }

    // A recording that a run cut off while deleting it left under a private name
    // gets its name back, so that this run converts it; where another file has its
    // name by now, it stays where it is, and the log says where.
    void ReclaimRecording() {
        std::string privateName;
        SystemError unclaimed;
        const Reclaim reclaim = files_.ReclaimName(inputPath_, &privateName, &unclaimed);
        const std::string left = "left as " + privateName + " by a run cut off while deleting it";
        reclaimed_ = reclaim == Reclaim::NameBack;
        if (reclaimed_) Note("given its name back: it was " + left);
        if (reclaim == Reclaim::Blocked) {
            Note("a recording of this name is " + left +
                 ", and stays there: another file has this name now");
        }
        if (reclaim == Reclaim::Failed) {
            Note("a recording of this name is " + left +
                 ", and cannot be given its name back: " + unclaimed.words);
        }
    }

    // What is never taken for a recording, whatever Params say, refused before the
    // encoder starts: what is no regular file, a name that is a link (the file
    // proven and deleted is the one named), and conv's own files by any name.
    std::optional<Ending> RefuseWhatIsNoRecording() {
        const EntryKind kind = files_.KindOf(inputPath_);
        if (kind == EntryKind::Link) return NotConverted("it is a link; name the recording itself");
        if (kind != EntryKind::Regular && kind != EntryKind::Missing)
            return NotConverted("it is " + KindWords(kind) + ", not a recording");
        FileVersion recording, own;
        SystemError unseen;
        if (!files_.Inspect(inputPath_, &recording, &unseen)) return std::nullopt;
        const struct {
            std::string path;
            const char* what;
        } owns[] = {{programPath_, "conv itself"},
                    {encoderPath_, "conv's encoder"},
                    {settingsPath_, "conv's settings file"},
                    {logPath_, "conv's log"},
                    {log_.UserPath(), "conv's log"}};
        for (const auto& file : owns) {
            if (!file.path.empty() && files_.Inspect(file.path, &own, &unseen) &&
                SameFile(own, recording)) {
                return NotConverted(std::string("it is ") + file.what + ", not a recording");
            }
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
        // What the encoder says of a failure is told to the log, and to a person
        // who may be looking.
        call_.keepErrors = settings_.LogToFile || program_.Explains();
        options_ = ReadEncoderCall(call_, style_);
        if (options_.refusal.empty()) return std::nullopt;
        TellCommandLine();
        return NotConverted("Params cannot be handed to the encoder: " + options_.refusal);
    }

    // The source as it is before the encoder reads it, which goes only if it is
    // still that file, untouched, afterwards; and the Opus file, created by conv
    // for this run alone, or the one a run for this same recording was cut off
    // from. One that cannot be seen cannot be converted, and no output is kept for it.
    std::optional<Ending> ReserveOutput() {
        SystemError unseen, unreserved;
        const bool sourceSeen = files_.Inspect(inputPath_, &source_, &unseen);
        Reservation reservation = files_.Reserve(outputPath_, source_, &output_, &unreserved);
        if (reservation == Reservation::LeftByCutOffRun && sourceSeen) {
            reservation = TakeUpCutOffOutput(&unreserved);
        }
        if (reservation == Reservation::AlreadyThere && reclaimed_ && sourceSeen)
            return ProveLeftOutput();
        if (reservation == Reservation::HeldByLiveRun) {
            const std::string why = "another conv run is converting it now";
            return Ending{ExitNotConverted,
                          "Output file already exists (" + outputPath_ + "), exiting\n",
                          {"not converted: " + logOutput_ + " is there already: " + why},
                          why};
        }
        if (reservation == Reservation::AlreadyThere) {
            // Another run's output, an earlier recording's, or a link: none of it is ours.
            return Ending{ExitNotConverted,
                          "Output file already exists (" + outputPath_ + "), exiting\n",
                          {"not converted: " + logOutput_ + " is there already"}};
        }
        if (!sourceSeen) output_.reset();
        TellCommandLine();
        if (!takenUp_) Note("encoder told: " + call_.commandLine);
        if (!sourceSeen) return NotConverted("it cannot be found: " + unseen.words);
        if (!output_) return NotConverted(logOutput_ + " cannot be created: " + unreserved.words);
        return std::nullopt;
    }

    // The Opus file a run for this recording, as it is now, was cut off from: kept
    // where it is a whole conversion of it, as that run would have kept it, with no
    // second encoding; otherwise removed, and the output reserved anew.
    Reservation TakeUpCutOffOutput(SystemError* unreserved) {
        decode_ = std::make_unique<BackgroundDecode>(RecordingBytes(), options_);
        const std::string left = logOutput_ + ", left by a run cut off before it ended, ";
        // Cut off before its tags were in, it is given them now; those in already stay as they are.
        CarryTags();
        const std::optional<std::string> why = WhyNotProven();
        if (!why) {
            Note(left + "is a whole conversion of it: kept");
            takenUp_ = true;
            return Reservation::Reserved;
        }
        Note(left + "is removed: " + *why);
        output_.reset();
        decode_.reset();
        const Reservation again = files_.Reserve(outputPath_, source_, &output_, unreserved);
        if (again != Reservation::LeftByCutOffRun) return again;
        output_.reset();
        return Reservation::AlreadyThere;
    }

    // A recording given its name back by ReclaimRecording beside an Opus file: its
    // cut-off run had proven that file and flushed it before it took the name
    // away. It is proven once more, against the recording as it is now, and then
    // the recording goes as after any conversion; otherwise both stay.
    Ending ProveLeftOutput() {
        const std::string already = logOutput_ + " is there already";
        const auto stays = [&](const std::string& why) {
            return Ending{ExitNotConverted,
                          "Output file already exists (" + outputPath_ + "), exiting\n",
                          {"not converted: " + already + ", and " + why}};
        };
        // Only a file itself, never what a link put at its name leads to.
        if (files_.KindOf(outputPath_) != EntryKind::Regular) return stays("is no regular file");
        if (StillWritten()) return NotStillWritten();
        BackgroundDecode decode(RecordingBytes(), options_);
        SystemError unread;
        std::unique_ptr<ByteReader> left = files_.ReadSource(outputPath_, &unread);
        const Verdict verdict = ProveAgainstRecording(std::move(left), unread, decode);
        if (!verdict.proven) return stays(verdict.why);
        Note(already + ", left by the run cut off while deleting it, and proven again");
        return RemoveRecording();
    }

    // The encoder, started and waited for; not for a recording still being
    // written, which the next run converts once it is finished.
    std::optional<Ending> Encode() {
        if (StillWritten()) return NotStillWritten();
        // Samples the encoder would read as other samples would come out as noise.
        if (const std::unique_ptr<ByteReader> header = RecordingBytes()) {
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
                          {"not converted: the encoder could not be started (" + code +
                           "): " + notStarted.words}};
        }
        // A recording whose length only decoding it whole tells is decoded while
        // the encoder runs; an encoder that fails, or a stop, ends that decode at once.
        decode_ = std::make_unique<BackgroundDecode>(RecordingBytes(), options_);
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

    // The recording's own tags, which go with it, into the Opus file's comments;
    // the proof then reads the file as it will stay. They are read only from the
    // recording that was converted, never from what a link put in its place; one
    // that changed, or a file that cannot be read or written here, is the proof's
    // to refuse.
    void CarryTags() {
        const std::unique_ptr<ByteReader> source =
            files_.ReadSourceIfUntouched(inputPath_, source_);
        SystemError unread;
        const std::unique_ptr<ByteReader> opus = output_->Read(&unread);
        const std::unique_ptr<ByteWriter> into = output_->Write();
        if (!source || !opus || !into) return;
        for (const std::string& line : conv::CarryTags(*source, *opus, *into, options_)) Note(line);
    }

    // Exit code 0 alone proves nothing (--help exits 0 and writes nothing, a short
    // read ends the input early): the output must be conv's own file, and a whole
    // Opus stream of what the source holds, on disk. A source that changed while it
    // was encoded (rewritten, still growing) is converted again once finished.
    std::optional<Ending> Prove() {
        if (const std::optional<std::string> why = WhyNotProven()) return NotConverted(*why);
        return std::nullopt;
    }

    // Why the output is not yet the recording's proven conversion, on disk; none
    // when it is.
    std::optional<std::string> WhyNotProven() {
        if (!output_->StillReserved()) {
            return logOutput_ + " is empty, or no longer the file conv created";
        }
        FileVersion now;
        SystemError unseen;
        if (!files_.Inspect(inputPath_, &now, &unseen) || !Untouched(source_, now)) {
            return std::string("it changed while it was encoded");
        }
        SystemError unread;
        std::unique_ptr<ByteReader> opus = output_->Read(&unread);
        const Verdict verdict = ProveAgainstRecording(std::move(opus), unread, *decode_);
        if (!verdict.proven) return verdict.why;
        SystemError unflushed;
        if (!output_->Flush(source_, &unflushed))
            return logOutput_ + " cannot be flushed to disk: " + unflushed.words;
        return std::nullopt;
    }

    // Whether `output` (null when it could not be read, for the reason `unread`) is a
    // whole conversion of the recording as it is now; `decode` tells the length of
    // one whose header does not.
    Verdict ProveAgainstRecording(std::unique_ptr<ByteReader> output, const SystemError& unread,
                                  BackgroundDecode& decode) {
        SystemError sourceUnread;
        const std::unique_ptr<ByteReader> sourceBytes =
            files_.ReadSource(inputPath_, &sourceUnread);
        if (!sourceBytes) return Verdict{false, "it cannot be read: " + sourceUnread.words};
        if (!output) return Verdict{false, logOutput_ + " cannot be read: " + unread.words};
        return ProveConversion(*sourceBytes, *output, options_, decode.Length());
    }

    // The recording goes, and its Opus file stays; where the recording may not be
    // deleted, both stay. Anything else leaves the recording for a later run, and
    // its Opus file, which would block that run, goes.
    Ending RemoveRecording() {
        SystemError notRemoved;
        Shortfalls shortfalls;
        const Removal removal = files_.RemoveSource(inputPath_, source_, &shortfalls, &notRemoved);
        for (const std::string& shortfall : shortfalls) Note("not done: " + shortfall);
        if (removal == Removal::InUse) return NotStillWritten();
        if (removal == Removal::Changed)
            return NotConverted("it changed before it could be deleted");
        if (output_) output_->Keep();
        if (removal == Removal::Removed) {
            return Ending{ExitConverted, "", {"converted into " + logOutput_}};
        }
        const std::string why =
            removal == Removal::WriterUnknown
                ? "not deleted: conv cannot tell whether another program still writes it"
                : "it cannot be deleted: " + notRemoved.words;
        return Ending{ExitNotDeleted,
                      "Error deleting " + inputPath_,
                      {"converted into " + logOutput_ + ", but " + why}};
    }

    void Failed(const std::string& why) {
        Note(why);
        Explain(why);
    }

    // Whether another program still has the recording open for writing; where the
    // file could not even be opened to ask, the log says why.
    bool StillWritten() {
        SystemError unasked;
        const bool held = files_.HeldForWriting(inputPath_, &unasked);
        if (!unasked.words.empty())
            Note("whether another program writes it cannot be told: " + unasked.words);
        return held;
    }

    // The recording's bytes, for a decode or a look at its header; one that cannot
    // be read is the proof's to refuse, which reads it again and says why.
    std::unique_ptr<ByteReader> RecordingBytes() {
        SystemError unread;
        return files_.ReadSource(inputPath_, &unread);
    }

    // Each way a conversion can fail: the log says why, standard output only that it did.
    Ending NotConverted(const std::string& why) const {
        return Ending{
            ExitNotConverted, "Error converting " + inputPath_, {"not converted: " + why}};
    }

    Ending NotStillWritten() const {
        const std::string why = "another program still has it open for writing";
        Ending ending = NotConverted(why);
        ending.later = why;
        return ending;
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

    // A failure's lines, the encoder's own words among them, go to a terminal too.
    int End(const Ending& ending) {
        for (const std::string& line : ending.told) Note(line);
        if (!ending.later.empty()) program_.Write(LaterLine(inputPath_, ending.later));
        if (!ending.message.empty()) program_.Write(ending.message);
        if (ending.status != ExitConverted) {
            for (const std::string& line : ending.told) Explain(line);
        }
        return ending.status;
    }

    Program& program_;
    Files& files_;
    Encoder& encoder_;
    Log& log_;
    Owner& owner_;
    Settings& settings_;
    const PathStyle style_;

    bool programKnown_ = false;
    SystemError programError_;
    std::string programPath_, settingsPath_, encoderPath_, logPath_;
    std::string settingsRefusal_;  // the file and what is wrong with it; empty when usable
    std::string inputPath_, outputPath_;
    std::string logInput_, logOutput_;  // their full paths, for the log
    EncoderCall call_;
    EncoderOptions options_;
    bool reclaimed_ = false;  // given its name back from a cut-off run's private one
    FileVersion source_;
    std::unique_ptr<ReservedOutput> output_;
    bool takenUp_ = false;  // output_ is a cut-off run's whole conversion, proven: no encoding
    std::unique_ptr<BackgroundDecode> decode_;  // from the encoder's start to the proof
};

}  // namespace

std::string LaterLine(const std::string& recording, const std::string& why) {
    return kLaterOpening + recording + ": " + why + ")\n";
}

int RunConversion(Program& program, Files& files, Encoder& encoder, Log& log, Owner& owner,
                  Settings& settings) {
    return Conversion(program, files, encoder, log, owner, settings).Run();
}

}  // namespace conv
