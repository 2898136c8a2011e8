#ifndef CONV_CONVERTER_PLATFORM_H
#define CONV_CONVERTER_PLATFORM_H

#include <cstdint>
#include <string>

#include "converter/paths.h"

namespace conv {

// Everything the encoder is told, formed once by the run. Windows hands over the
// whole `commandLine`; POSIX hands over the parts as separate words.
struct EncoderCall {
    std::string encoderPath;
    std::string params;
    std::string inputPath;
    std::string outputPath;
    std::string commandLine;
};

// The operating system as the conversion run sees it: one implementation per
// platform (platform.posix.cpp, platform.windows.cpp) and a recording fake in the tests.
class Platform {
public:
    virtual ~Platform() = default;

    // How this platform spells paths and which bytes lead a double-byte character.
    virtual PathStyle Style() const = 0;

    // The full path of the running executable, never cut short.
    virtual std::string ExecutablePath() = 0;

    // Argument 1 of the command line, or empty text when no file was named.
    virtual std::string FirstArgument() = 0;

    // Writes text to standard output at once. Whether that worked is never looked at.
    virtual void Write(const std::string& text) = 0;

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

    // True when `path` is a regular file holding at least one byte.
    virtual bool FileHasContent(const std::string& path) = 0;

    // Deletes the file (never a directory); true when it is gone.
    virtual bool RemoveFile(const std::string& path) = 0;
};

}  // namespace conv

#endif
