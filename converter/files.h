#ifndef CONV_CONVERTER_FILES_H
#define CONV_CONVERTER_FILES_H

#include <memory>
#include <string>

#include "identity/file_version.h"
#include "proof/bytes.h"

namespace conv {

// The Opus file conv created for this run: the one file it may keep or remove.
// Whatever ends the run, it is removed unless kept, so no way out leaves it behind.
class ReservedOutput {
public:
    // Implementations discard the file here unless it was kept.
    virtual ~ReservedOutput() = default;

    // True while the entry at the output's path is still this file (never followed
    // through a link), a regular file holding at least one byte.
    virtual bool StillReserved() = 0;

    // The file's bytes, read through conv's own handle; null on failure.
    virtual std::unique_ptr<ByteReader> Read() = 0;

    // Gives the file the source's permission bits (POSIX) and dates, flushes it
    // and its folder to stable storage, and lets it go. False when the flush
    // failed, and the file is still held, to be discarded; the dates and bits
    // not taking are not failures.
    virtual bool Keep(const FileVersion& source) = 0;

    // Removes the file if its path still names it, and lets it go.
    virtual void Discard() = 0;
};

// What came of reserving the output file.
enum class Reservation { Reserved, AlreadyThere, Failed };

// The recording and its Opus file as the operating system shows them. One per
// platform, a fake in the tests.
class Files {
public:
    virtual ~Files() = default;

    // Stores the version of the file at `path` (links followed); false when there is none.
    virtual bool Inspect(const std::string& path, FileVersion& version) = 0;

    // Creates `path` as a new, empty file that nothing else can be at, and hands it
    // over in `output`: an entry already there (a link included, dangling or not)
    // is AlreadyThere and left alone. On POSIX it takes the permission bits of
    // `source`, and write for its owner until it is kept.
    virtual Reservation Reserve(const std::string& path, const FileVersion& source,
                                std::unique_ptr<ReservedOutput>& output) = 0;

    // The source's bytes; null when it cannot be opened as a regular file.
    virtual std::unique_ptr<ByteReader> ReadSource(const std::string& path) = 0;

    // Deletes the source (never a directory) and flushes its folder; true when it is gone.
    virtual bool RemoveSource(const std::string& path) = 0;
};

}  // namespace conv

#endif
