#ifndef CONV_CONVERTER_PLATFORM_WINDOWS_H
#define CONV_CONVERTER_PLATFORM_WINDOWS_H

#include <windows.h>

#include "converter/platform.h"

namespace conv {

// Windows, through kernel32: the encoder is started hidden with CreateProcessA
// and handed the whole command line, as a Windows program splits its own.
class WindowsPlatform : public Platform {
public:
    WindowsPlatform() = default;
    // An output still reserved (the run ended early) is not left behind.
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    PathStyle Style() const override;
    int ExecutablePath(std::string& path) override;
    std::string FirstArgument() override;
    void Write(const std::string& text) override;
    int StartEncoder(const EncoderCall& call) override;
    void WaitForEncoder() override;
    bool EncoderExitCode(std::uint32_t& code) override;
    void CloseEncoder() override;
    bool InspectFile(const std::string& path, FileVersion& facts) override;
    Reservation ReserveOutput(const std::string& path, const FileVersion& source) override;
    bool OutputIsReserved() override;
    std::unique_ptr<ByteReader> ReadOutput() override;
    std::unique_ptr<ByteReader> ReadSource(const std::string& path) override;
    bool KeepOutput(const FileVersion& source) override;
    void DiscardOutput() override;
    bool RemoveSource(const std::string& path) override;

private:
    void ReleaseOutput();

    PROCESS_INFORMATION encoder_{};
    HANDLE output_ = INVALID_HANDLE_VALUE;  // the reserved file, open while it is the run's
    std::string outputPath_;
    FileVersion reserved_;
};

}  // namespace conv

#endif
