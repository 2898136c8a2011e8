#include "run/sweep.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "identity/private_name.h"
#include "proof/sound_form.h"
#include "run/run.h"
#include "run/settings_log.h"

namespace conv {

bool IsRecordingName(const std::string& name) {
    static const char* const kExtensions[] = {".wav",  ".wave", ".aif", ".aiff",
                                              ".aifc", ".flac", ".oga"};
    std::string lower = name;
    for (char& c : lower) c = AsciiLower(c);
    for (const std::string extension : kExtensions) {
        if (lower.size() >= extension.size() &&
            lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0)
            return true;
    }
    return false;
}

std::string AsWholeLines(const std::string& output, const PathStyle& style) {
    if (output.empty() || output.back() == '\n') return output;
    return output + (style.windows ? "\r\n" : "\n");
}

void SweepTally::Count(const ChildEnd& end) {
    // A run leaving its recording for later says so on a line of its own (LaterLine),
    // naming the recording it was started for, before its usual message and status:
    // a name with a line break in it can put "Left for later (" at the start of a
    // line of any message, but not that line.
    const bool saysLater =
        ("\n" + end.output).find("\n" + std::string(kLaterOpening) + end.argument + ": ") !=
        std::string::npos;
    if (end.exited && end.status == ExitConverted) {
        ++converted;
    } else if (end.exited && end.status == ExitNotConverted && saysLater) {
        ++leftForLater;
    } else if (end.exited && end.status == ExitNotDeleted) {
        ++notDeleted;
    } else {
        ++notConverted;
        encoderMissing = encoderMissing || (end.exited && end.status == ExitEncoderNotStarted);
    }
}

int SweepTally::Status() const {
    if (encoderMissing) return ExitEncoderNotStarted;
    if (notConverted > 0) return ExitNotConverted;
    if (notDeleted > 0) return ExitNotDeleted;
    return ExitConverted;
}

std::string ProgressLine(const std::string& folder, const SweepTally& tally, std::size_t found) {
    const std::size_t done =
        tally.converted + tally.notConverted + tally.notDeleted + tally.leftForLater;
    return "Folder " + folder + ": " + std::to_string(done) + " of " + std::to_string(found) +
           " done, " + std::to_string(tally.converted) + " converted, " +
           std::to_string(tally.notConverted) + " not converted";
}

std::string SummaryLine(const std::string& folder, const SweepTally& tally) {
    return "Folder " + folder + ": " + std::to_string(tally.converted) + " converted, " +
           std::to_string(tally.notConverted) + " not converted, " +
           std::to_string(tally.notDeleted) + " converted but not deleted, " +
           std::to_string(tally.notStarted) + " not started, " + std::to_string(tally.leftAlone) +
           " left alone, " + std::to_string(tally.leftForLater) + " left for later";
}

std::string FolderToSweep(Program& program, Folder& folders) {
    const std::string argument = program.FirstArgument();
    if (argument.empty() || RequestOf(argument) != Request::Convert) return std::string();
    const std::string path = WithoutTrailingDotsAndBlanks(argument, program.Style());
    return folders.IsFolder(path) ? path : std::string();
}

namespace {

// What the sweep itself writes, each line of it also in the log: the runs' own
// lines are in the log already.
class SweepLines {
public:
    SweepLines(Program& program, Log& log) : program_(program), log_(log) {}
    void Write(const std::string& line) {
        program_.Write(line + "\n");
        log_.Append(line);
    }

private:
    Program& program_;
    Log& log_;
};

int Sweep(Program& program, const std::string& folder, Folder& folders, Children& children,
          Owner& owner, Log& log, Settings& settings) {
    const PathStyle style = program.Style();
    std::string self;
    SystemError unknownSelf;
    const bool selfKnown = program.ExecutablePath(&self, &unknownSelf);
    ReadSettingsAndOpenLog(selfKnown, SettingsPathFor(self, style), LogPathFor(self, style),
                           settings, log);
    SweepLines lines(program, log);
    std::string base, who;
    std::vector<std::string> names;
    SystemError unlisted;
    // As root, the folder's owner lists it and runs its recordings' conversions.
    const bool entered = folders.Enter(folder, &base, &unlisted);
    const bool owned = entered && owner.WorkAsOwnerOf(base, base, &who, &unlisted);
    if (entered && !owned && unlisted.code == 0) {
        lines.Write("Folder " + folder + " " + unlisted.words + ", exiting");
        return ExitNotConverted;
    }
    if (owned && folders.Claim(base) == FolderClaim::SweptByAnother) {
        lines.Write("Folder " + folder +
                    " is being swept by another conv run now, and is left to it");
        return ExitConverted;
    }
    if (!owned || !folders.RegularFiles(base, &names, &unlisted)) {
        lines.Write("Folder cannot be read (" + folder + ": " + unlisted.words + "), exiting");
        return ExitNotConverted;
    }
    std::sort(names.begin(), names.end());
    SweepTally tally;
    // A file that cannot be read is run all the same: its run says why.
    std::vector<std::string> recordings;
    for (const std::string& name : names) {
        // A recording a run cut off while deleting it left under a private name is
        // run for by its own name, which gives it back.
        const std::string leftAs = RecordingNameLeftUnder(name);
        if (IsRecordingName(leftAs)) recordings.push_back(leftAs);
        if (!IsRecordingName(name)) continue;
        std::string head;
        SystemError unread;
        const SoundForm form =
            folders.FirstBytes(InFolder(base, name, style), kFormBytes, &head, &unread)
                ? FormOf(head)
                : SoundForm{};
        if (form.encoderReads) {
            recordings.push_back(name);
        } else {
            lines.Write("Left alone (" + InFolder(folder, name, style) + ": " + form.name +
                        ", a form the encoder does not read)");
            ++tally.leftAlone;
        }
    }
    std::sort(recordings.begin(), recordings.end());
    recordings.erase(std::unique(recordings.begin(), recordings.end()), recordings.end());

    const std::size_t mostAtOnce = std::max<std::size_t>(1, children.MostAtOnce());
    bool startFailed = false, stopping = false;
    std::size_t next = 0, running = 0;
    program.ShowProgress(ProgressLine(folder, tally, recordings.size()));
    for (;;) {
        // A stop that came while the runs' lines were written is seen here, before
        // anything more is started.
        while (running < mostAtOnce && next < recordings.size() &&
               !(stopping = stopping || children.StopAsked())) {
            const std::string path = InFolder(base, recordings[next], style);
            SystemError notStarted = unknownSelf;
            if (!selfKnown || !children.Start(self, path, &notStarted)) {
                lines.Write("conv cannot be started for " + path + " (" + notStarted.words +
                            "), exiting");
                startFailed = stopping = true;
                break;
            }
            ++next;
            ++running;
        }
        if (running == 0) break;
        const ChildEnd end = children.WaitNext();
        --running;
        program.WriteAsIs(AsWholeLines(end.output, style));
        tally.Count(end);
        program.ShowProgress(ProgressLine(folder, tally, recordings.size()));
        stopping = stopping || end.stopAsked || tally.encoderMissing;
    }
    program.ShowProgress("");
    tally.notStarted = recordings.size() - next;
    lines.Write(SummaryLine(folder, tally));
    return startFailed ? ExitFailed : tally.Status();
}

}  // namespace

int SweepFolder(Program& program, const std::string& folder, Folder& folders, Children& children,
                Owner& owner, Log& log, Settings& settings) {
    // Whatever fails inside ends the sweep at once and says so, as it ends a single run.
    SweepLines lines(program, log);
    try {
        return Sweep(program, folder, folders, children, owner, log, settings);
    } catch (const std::exception& raised) {
        lines.Write("The sweep of " + folder + " failed unexpectedly (" + raised.what() +
                    "), exiting");
    } catch (...) {
        lines.Write("The sweep of " + folder + " failed unexpectedly, exiting");
    }
    return ExitFailed;
}

}  // namespace conv
