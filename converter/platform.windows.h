#ifndef CONV_CONVERTER_PLATFORM_WINDOWS_H
#define CONV_CONVERTER_PLATFORM_WINDOWS_H

#include <windows.h>

#include "converter/platform.h"

namespace conv {

// Windows, through kernel32: the encoder is started hidden with CreateProcessA
// and handed the whole command line, as a Windows program splits its own.
class WindowsPlatform : public Platform {
public:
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
    PROCESS_INFORMATION encoder_{};
};

}  // namespace conv

#endif
