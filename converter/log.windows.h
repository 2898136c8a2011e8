#ifndef CONV_CONVERTER_LOG_WINDOWS_H
#define CONV_CONVERTER_LOG_WINDOWS_H

#include <windows.h>

#include "converter/log.h"

namespace conv {

// The log on Windows: a file opened for appending only, so that each line is
// written at its end in one write.
class WindowsLog : public Log {
public:
    WindowsLog() = default;
    ~WindowsLog() override;
    WindowsLog(const WindowsLog&) = delete;
    WindowsLog& operator=(const WindowsLog&) = delete;

    void Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create) override;
    void Append(const std::string& what) override;
    std::string UserPath() const override;

private:
    bool OpenAt(const std::string& path, bool create);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string path_;
    std::uint64_t maxBytes_ = 0;
    bool flush_ = false;
};

}  // namespace conv

#endif
