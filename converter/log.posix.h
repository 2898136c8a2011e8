#ifndef CONV_CONVERTER_LOG_POSIX_H
#define CONV_CONVERTER_LOG_POSIX_H

#include "converter/log.h"

namespace conv {

// The log on Linux and other POSIX systems: a file opened for appending, whose
// lines are each one write.
class PosixLog : public Log {
public:
    PosixLog() = default;
    ~PosixLog() override;
    PosixLog(const PosixLog&) = delete;
    PosixLog& operator=(const PosixLog&) = delete;

    void Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create) override;
    void Append(const std::string& what) override;
    std::string UserPath() const override;

private:
    bool OpenAt(const std::string& path, bool create);

    int fd_ = -1;
    std::string path_;  // the file itself, a link followed, so that the log is kept aside as itself
    std::uint64_t maxBytes_ = 0;
    bool flush_ = false;
};

}  // namespace conv

#endif
