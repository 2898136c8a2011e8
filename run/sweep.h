#ifndef CONV_RUN_SWEEP_H
#define CONV_RUN_SWEEP_H

#include <cstddef>
#include <string>

#include "rules/paths.h"
#include "settings/Settings.h"
#include "system/children.h"
#include "system/folder.h"
#include "system/log.h"
#include "system/owner.h"
#include "system/program.h"

namespace conv {

// A folder named instead of a file: conv is run once for each recording directly
// in it, several at once, each as `conv FILE` runs.

// True when `name` ends, in any letter case, in one of the recordings' extensions:
// .wav .wave .aif .aiff .aifc .flac .oga.
bool IsRecordingName(const std::string& name);

// A child's output as it is passed on: ended by a line break (CR LF on Windows)
// where its last line has none, as a single run's last message has none, so that
// the next child's lines begin on a line of their own.
std::string AsWholeLines(const std::string& output, const PathStyle& style);

// How the children of a sweep ended, counted.
struct SweepTally {
    std::size_t converted = 0;
    std::size_t notConverted = 0;  // the encoder missing, a stop and a crash included
    std::size_t notDeleted = 0;
    std::size_t notStarted = 0;  // left for the next sweep, once it stopped
    std::size_t leftAlone = 0;   // in a form the encoder does not read: never run
    // Still written by another program, or converted now by another run: the
    // next sweep converts them, and nothing is wrong with them now.
    std::size_t leftForLater = 0;
    bool encoderMissing = false;

    void Count(const ChildEnd& end);
    // -2 when the encoder was missing; else 1 when any was not converted; else 2
    // when any was not deleted; else 0, those left for later included.
    int Status() const;
};

// How the sweep goes, for a person looking, e.g. "Folder /rec: 12 of 40 done, 11
// converted, 1 not converted": the runs ended of the recordings to run.
std::string ProgressLine(const std::string& folder, const SweepTally& tally, std::size_t found);

// The sweep's last line, e.g. "Folder /rec: 12 converted, 1 not converted, 0
// converted but not deleted, 0 not started, 2 left alone, 1 left for later".
std::string SummaryLine(const std::string& folder, const SweepTally& tally);

// The folder the program's one argument names, as a file's name is read; empty
// when it names none (or is --help or --version, which only tell).
std::string FolderToSweep(Program& program, Folder& folders);

// Reads the settings and opens the log they ask for, as a run does; enters
// `folder` and, as its owner (Owner), runs this program once for each
// recording in it, named from within it, at most MostAtOnce() at a time, passes on
// each child's output whole once it has ended, and writes the summary. A recording
// whose first bytes show a form the encoder does not read (FormOf) is left alone,
// and said to be, with its form. A child that could not start its encoder, or a
// stop, ends the sweep: no further child is started, those running are waited for.
// A folder another conv run sweeps now is left to it (Folder::Claim), and said to
// be. Each line the sweep writes of its own, the summary included, also goes to
// the log, even where standard output takes nothing more. Returns the exit
// status: SweepTally::Status, or -1 when a child could not be started.
int SweepFolder(Program& program, const std::string& folder, Folder& folders, Children& children,
                Owner& owner, Log& log, Settings& settings);

}  // namespace conv

#endif
