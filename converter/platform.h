#ifndef CONV_CONVERTER_PLATFORM_H
#define CONV_CONVERTER_PLATFORM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/paths.h"
#include "proof/bytes.h"
#include "settings/file.h"

namespace conv {

// Everything the encoder is told, formed once by the run. Windows hands over the
// whole `commandLine`; POSIX hands over the parts as separate words.
struct EncoderCall {
    std::string encoderPath;
    std::vector<std::string> options;  // the words of Params, by the splitting rule
    std::string inputPath;
    std::string outputPath;
    std::string commandLine;
};

// What came of reserving the output file.
enum class Reservation { Reserved, AlreadyThere, Failed };

// The operating system as the conversion run sees it: one implementation per
// platform (platform.posix.cpp, platform.windows.cpp) and a recording fake in the tests.
class Platform {
public:
    virtual ~Platform() = default;

    // How this platform spells paths and which bytes lead a double-byte character.
    virtual PathStyle Style() const = 0;

    // Stores the full path of the running executable, never cut short, and
    // returns 0; or returns the system's error code when it cannot be had.
    virtual int ExecutablePath(std::string& path) = 0;

    // Argument 1 of the command line, or empty text when no file was named.
    virtual std::string FirstArgument() = 0;

    // Writes text to standard output at once. Whether that worked is never looked at.
    virtual void Write(const std::string& text) = 0;

    // Stores the facts of the file at `path` (links followed); false when there is none.
    virtual bool InspectFile(const std::string& path, FileVersion& facts) = 0;

    // Creates `path` as a new, empty file that nothing else can be at: an entry
    // already there (a link included, dangling or not) is AlreadyThere and left
    // alone. On POSIX it takes the permission bits of `source`, and write for
    // its owner until KeepOutput. The reserved file is the output from here on.
    virtual Reservation ReserveOutput(const std::string& path, const FileVersion& source) = 0;

    // Starts the encoder hidden, inheriting no handles, in our environment and
    // current directory. Returns 0, or the system's error code when it could not start.
    virtual int StartEncoder(const EncoderCall& call) = 0;

    // Returns once the started encoder has ended; there is no time limit.
    virtual void WaitForEncoder() = 0;

    // Stores the ended encoder's exit code and returns true, or returns false
    // (leaving `code` alone) when it cannot be had.
    virtual bool EncoderExitCode(std::uint32_t& code) = 0;

    // Releases what StartEncoder obtained (process, then thread).
    virtual void CloseEncoder() = 0;

    // True when the entry at the output's path is still the reserved file (never
    // followed through a link), a regular file holding at least one byte.
    virtual bool OutputIsReserved() = 0;

    // The reserved file's bytes, read through conv's own handle; null on failure.
    virtual std::unique_ptr<ByteReader> ReadOutput() = 0;

    // The source's bytes; null when it cannot be opened.
    virtual std::unique_ptr<ByteReader> ReadSource(const std::string& path) = 0;

    // Gives the output the source's permission bits (POSIX) and dates, then
    // flushes it and its folder to stable storage and lets it go. False when the
    // flush failed; the dates and bits not taking are not failures.
    virtual bool KeepOutput(const FileVersion& source) = 0;

    // Removes the output if its path still names the reserved file, and lets it go.
    virtual void DiscardOutput() = 0;

    // Deletes the source (never a directory) and flushes its folder; true when it is gone.
    virtual bool RemoveSource(const std::string& path) = 0;
};

}  // namespace conv

#endif
