#ifndef CONV_SYSTEM_FILES_H
#define CONV_SYSTEM_FILES_H

#include <memory>
#include <string>
#include <vector>

#include "identity/file_version.h"
#include "proof/bytes.h"
#include "rules/paths.h"
#include "system/system_error.h"

namespace conv {

// The Opus file conv created for this run (or took up from a run cut off before it
// ended): the one file it may keep or remove. From the moment it has its name it
// carries a mark naming the recording it is made for, and the run holds it until it
// ends; a mark that no live run holds is a cut-off run's, for the next run to take
// up. Whatever ends the run, the file is removed unless kept, so no way out leaves
// it behind; it is kept in one place, once the recording it holds has gone.
class ReservedOutput {
public:
    // Implementations discard the file here unless it was kept; one that cannot be
    // removed (another program holds it) is marked as unwanted, for the next run
    // for its name to remove.
    virtual ~ReservedOutput() = default;

    // True while the entry at the output's path is still this file (never followed
    // through a link), a regular file holding at least one byte.
    virtual bool StillReserved() = 0;

    // The file's bytes, read through a handle of conv's own to this very file
    // (whatever has its name now); null, with the reason in `error`, on failure.
    virtual std::unique_ptr<ByteReader> Read(SystemError* error) = 0;

    // The file written through conv's own handle; null on failure.
    virtual std::unique_ptr<ByteWriter> Write() = 0;

    // Gives the file the source's permission bits (POSIX) and dates, and flushes
    // it and its folder to stable storage. False, with the reason in `error`, when
    // the flush failed; the dates and bits not taking are not failures. It keeps
    // its mark, and is still removed unless kept.
    virtual bool Flush(const FileVersion& source, SystemError* error) = 0;

    // From now on the file stays when the run ends, and its mark goes: called once
    // the recording is gone, or is to stay beside it.
    virtual void Keep() = 0;
};

// What came of reserving the output file.
enum class Reservation {
    Reserved,
    // The file a run for this very recording, as it is now, made and was cut off
    // from (killed, or the power lost): handed over as that run left it, for this
    // run to prove and keep, or to discard and reserve anew.
    LeftByCutOffRun,
    // A file another run, alive now, made for a recording of this name and still
    // works on: that run converts it.
    HeldByLiveRun,
    AlreadyThere,
    Failed,
};

// What came of removing the source.
enum class Removal {
    Removed,
    InUse,          // another program still has it open for writing: not finished
    WriterUnknown,  // the system cannot tell whether one has (no lease offered): kept
    Changed,        // no longer the version that was converted
    Failed,         // it could not be removed (its permissions, a program holding it)
};

// What stands at a path itself, a link not followed.
enum class EntryKind { Missing, Regular, Link, Folder, Pipe, Device, Socket, Other };

// What came of looking for the recording under a private name a removing run
// gave it (see RemoveSource) and left it under when it was cut off.
enum class Reclaim {
    NoneLeft,  // none there, or only one a live run still holds
    NameBack,  // it has its own name again
    Blocked,   // another file has its name now: it stays under the private one
    Failed,
};

// What the file system refused that conv went on without, in words for the log.
using Shortfalls = std::vector<std::string>;

// The recording and its Opus file as the operating system shows them. One per
// platform, a fake in the tests.
class Files {
public:
    virtual ~Files() = default;

    // The path by which the file system names the file at `path`: on Windows,
    // each 8.3 short part expanded to its long name, everything else as it
    // stands; elsewhere `path` itself.
    virtual std::string LongName(const std::string& path, const PathStyle& style) = 0;

    // Stores the version of the file at `path` (links followed); false, with the
    // reason in `error`, when there is none or it cannot be told.
    virtual bool Inspect(const std::string& path, FileVersion* version, SystemError* error) = 0;

    // What the entry at `path` is; Missing also where that cannot be told.
    virtual EntryKind KindOf(const std::string& path) = 0;

    // Gives the recording at `path` its name back where a run that is gone left it
    // under a private name (on Windows there is none: NoneLeft), storing that name
    // in `privateName`; Failed comes with the reason in `error`.
    virtual Reclaim ReclaimName(const std::string& path, std::string* privateName,
                                SystemError* error) = 0;

    // Creates `path` as a new, empty file that nothing else can be at, given its
    // name already marked for `source`, and hands it over in `output`. An entry
    // already there (a link included, dangling or not) is AlreadyThere and left
    // alone (HeldByLiveRun where a live run made it and holds it), but for a file no live run holds
    // that is marked for `source` as it is now (LeftByCutOffRun, handed over) or marked as unwanted
    // (removed, and the file created anew). Failed comes with the reason in `error`. On POSIX it
    // takes the permission bits of `source`, and write for its owner until it is flushed.
    virtual Reservation Reserve(const std::string& path, const FileVersion& source,
                                std::unique_ptr<ReservedOutput>* output, SystemError* error) = 0;

    // True when another program has the file at `path` open for writing, as far as
    // the system can tell (a recorder still writing it); false when none has, or
    // where the system cannot tell (as for RemoveSource), and then, where the file
    // could not even be opened to ask, with the reason in `error`.
    virtual bool HeldForWriting(const std::string& path, SystemError* error) = 0;

    // The source's bytes; null, with the reason in `error`, when it cannot be
    // opened as a regular file.
    virtual std::unique_ptr<ByteReader> ReadSource(const std::string& path, SystemError* error) = 0;

    // The same, but only where the file opened is still the one `converted` names,
    // untouched: what is read from it is checked on what was opened, not on
    // whatever the path names a moment later.
    virtual std::unique_ptr<ByteReader> ReadSourceIfUntouched(const std::string& path,
                                                              const FileVersion& converted) = 0;

    // Deletes the source (never a directory) if it is still untouched since
    // `converted` and no other program has it open for writing, and flushes its
    // folder. The file checked is the file removed (on Windows through one
    // handle). Where the system cannot tell whether a writer holds it (a file
    // system without leases, another user's file), it stays: WriterUnknown. What
    // the file system refused on the way is added to `shortfalls`; Failed comes
    // with the reason in `error`.
    virtual Removal RemoveSource(const std::string& path, const FileVersion& converted,
                                 Shortfalls* shortfalls, SystemError* error) = 0;
};

// The recording and its Opus file as this platform's file system has them:
// files.posix.cpp on Linux and other POSIX systems, files.windows.cpp on Windows.
class SystemFiles : public Files {
public:
    std::string LongName(const std::string& path, const PathStyle& style) override;
    bool Inspect(const std::string& path, FileVersion* version, SystemError* error) override;
    EntryKind KindOf(const std::string& path) override;
    Reclaim ReclaimName(const std::string& path, std::string* privateName,
                        SystemError* error) override;
    Reservation Reserve(const std::string& path, const FileVersion& source,
                        std::unique_ptr<ReservedOutput>* output, SystemError* error) override;
    bool HeldForWriting(const std::string& path, SystemError* error) override;
    std::unique_ptr<ByteReader> ReadSource(const std::string& path, SystemError* error) override;
    std::unique_ptr<ByteReader> ReadSourceIfUntouched(const std::string& path,
                                                      const FileVersion& converted) override;
    Removal RemoveSource(const std::string& path, const FileVersion& converted,
                         Shortfalls* shortfalls, SystemError* error) override;
};

}  // namespace conv

#endif
