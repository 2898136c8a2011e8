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
    // before the source has been dealt with; gives SIGCHLD its default, so that
    // the encoder's exit code can be had whatever the caller set; and gives
    // closed standard streams /dev/null, so that no file of ours is written to
    // as if it were output.
    PosixPlatform(int argc, char** argv);
    // An output still reserved (the run ended early) is not left behind.
    ~PosixPlatform() override;

    PathStyle Style() const override;
    int ExecutablePath(std::string& path) override;
    std::string FirstArgument() override;
    void Write(const std::string& text) override;
    bool InspectFile(const std::string& path, FileVersion& facts) override;
    Reservation ReserveOutput(const std::string& path, const FileVersion& source) override;
    int StartEncoder(const EncoderCall& call) override;
    void WaitForEncoder() override;
    bool EncoderExitCode(std::uint32_t& code) override;
    void CloseEncoder() override;
    bool OutputIsReserved() override;
    std::unique_ptr<ByteReader> ReadOutput() override;
    std::unique_ptr<ByteReader> ReadSource(const std::string& path) override;
    bool KeepOutput(const FileVersion& source) override;
    void DiscardOutput() override;
    bool RemoveSource(const std::string& path) override;

private:
    void ReleaseOutput();

    int argc_;
    char** argv_;
    pid_t encoder_ = -1;
    int waitStatus_ = 0;
    bool waited_ = false;
    int output_ = -1;  // the reserved file, open while it is the run's
    std::string outputPath_;
    FileVersion reserved_;
};

}  // namespace conv

#endif
