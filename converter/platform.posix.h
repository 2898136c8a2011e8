#ifndef CONV_CONVERTER_PLATFORM_POSIX_H
#define CONV_CONVERTER_PLATFORM_POSIX_H

#include <sys/types.h>

#include "converter/platform.h"

namespace conv {

// Linux and other POSIX systems: the encoder is started with posix_spawn and
// handed its words separately, so no file name can change what it is told.
class PosixPlatform : public Platform {
public:
    // Ignores SIGPIPE, so that a caller who stops reading cannot end the run
    // before the source has been dealt with, and gives closed standard streams
    // /dev/null, so that no file of ours is written to as if it were output.
    PosixPlatform(int argc, char** argv);

    PathStyle Style() const override;
    std::string ExecutablePath() override;
    std::string FirstArgument() override;
    void Write(const std::string& text) override;
    int StartEncoder(const EncoderCall& call) override;
    void WaitForEncoder() override;
    bool EncoderExitCode(std::uint32_t& code) override;
    void CloseEncoder() override;
    bool FileHasContent(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;

private:
    int argc_;
    char** argv_;
    pid_t encoder_ = -1;
    int waitStatus_ = 0;
    bool waited_ = false;
};

}  // namespace conv

#endif
