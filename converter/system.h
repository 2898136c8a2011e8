#ifndef CONV_CONVERTER_SYSTEM_H
#define CONV_CONVERTER_SYSTEM_H

#include "converter/encoder.h"
#include "converter/files.h"

namespace conv {

// The recording and its Opus file as this platform's file system has them:
// files.posix.cpp on Linux and other POSIX systems, files.windows.cpp on Windows.
class SystemFiles : public Files {
public:
    std::string LongName(const std::string& path, const PathStyle& style) override;
    bool Inspect(const std::string& path, FileVersion& version) override;
    Reservation Reserve(const std::string& path, const FileVersion& source,
                        std::unique_ptr<ReservedOutput>& output) override;
    std::unique_ptr<ByteReader> ReadSource(const std::string& path) override;
    Removal RemoveSource(const std::string& path, const FileVersion& converted) override;
    std::string LastError() const override;

private:
    // Keeps the system's words for the error just met (errno, GetLastError).
    void RememberError();

    std::string lastError_;
};

// The encoder as this platform starts it: encoder.posix.cpp with posix_spawn,
// handing over separate words, so no file name can change what it is told;
// encoder.windows.cpp hidden with CreateProcessA, handing over the whole command
// line, as a Windows program splits its own.
class SystemEncoder : public Encoder {
public:
    std::unique_ptr<RunningEncoder> Start(const EncoderCall& call, int& error) override;
};

}  // namespace conv

#endif
