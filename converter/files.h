#ifndef CONV_CONVERTER_FILES_H
#define CONV_CONVERTER_FILES_H

#include <memory>
#include <string>

#include "converter/paths.h"
#include "converter/system_error.h"
#include "identity/file_version.h"
#include "proof/bytes.h"

namespace conv {

// The Opus file conv created for this run: the one file it may keep or remove.
// Whatever ends the run, it is removed unless kept, so no way out leaves it behind;
// it is kept in one place, once the recording it holds has gone.
class ReservedOutput {
public:
    // Implementations discard the file here unless it was kept.
    virtual ~ReservedOutput() = default;

    // True while the entry at the output's path is still this file (never followed
    // through a link), a regular file holding at least one byte.
    virtual bool StillReserved() = 0;

    // The file's bytes, read through conv's own handle; null on failure.
    virtual std::unique_ptr<ByteReader> Read() = 0;

    // The file written through conv's own handle; null on failure.
    virtual std::unique_ptr<ByteWriter> Write() = 0;

    // Gives the file the source's permission bits (POSIX) and dates, and flushes
    // it and its folder to stable storage. False when the flush failed; the dates
    // and bits not taking are not failures. It is still removed unless kept.
    virtual bool Flush(const FileVersion& source) = 0;

    // From now on the file stays when the run ends.
    virtual void Keep() = 0;
};

// What came of reserving the output file.
enum class Reservation { Reserved, AlreadyThere, Failed };

// What came of removing the source.
enum class Removal {
    Removed,
    InUse,    // another program still has it open for writing: not finished
    Changed,  // no longer the version that was converted
    Failed,   // it could not be removed (its permissions, a program holding it)
};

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

    // Creates `path` as a new, empty file that nothing else can be at, and hands it
    // over in `output`: an entry already there (a link included, dangling or not)
    // is AlreadyThere and left alone; Failed comes with the reason in `error`. On
    // POSIX it takes the permission bits of `source`, and write for its owner until
    // it is flushed.
    virtual Reservation Reserve(const std::string& path, const FileVersion& source,
                                std::unique_ptr<ReservedOutput>* output, SystemError* error) = 0;

    // True when another program has the file at `path` open for writing, as far as
    // the system can tell (a recorder still writing it); false when none has, or
    // where the system cannot tell (as for RemoveSource).
    virtual bool HeldForWriting(const std::string& path) = 0;

    // The source's bytes; null when it cannot be opened as a regular file.
    virtual std::unique_ptr<ByteReader> ReadSource(const std::string& path) = 0;

    // The same, but only where the file opened is still the one `converted` names,
    // untouched: what is read from it is checked on what was opened, not on
    // whatever the path names a moment later.
    virtual std::unique_ptr<ByteReader> ReadSourceIfUntouched(const std::string& path,
                                                              const FileVersion& converted) = 0;

    // Deletes the source (never a directory) if it is still untouched since
    // `converted` and no other program has it open for writing, and flushes its
    // folder. The file checked is the file removed (on Windows through one
    // handle). Where the system cannot tell whether a writer holds it (a file
    // system without leases, another user's file), that check is skipped. Failed
    // comes with the reason in `error`.
    virtual Removal RemoveSource(const std::string& path, const FileVersion& converted,
                                 SystemError* error) = 0;
};

}  // namespace conv

#endif
