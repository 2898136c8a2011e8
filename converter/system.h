#ifndef CONV_CONVERTER_SYSTEM_H
#define CONV_CONVERTER_SYSTEM_H

#include "converter/encoder.h"
#include "converter/file_bytes.h"
#include "converter/files.h"
#include "converter/log.h"

namespace conv {

// The recording and its Opus file as this platform's file system has them:
// files.posix.cpp on Linux and other POSIX systems, files.windows.cpp on Windows.
class SystemFiles : public Files {
public:
    std::string LongName(const std::string& path, const PathStyle& style) override;
    bool Inspect(const std::string& path, FileVersion* version, SystemError* error) override;
    EntryKind KindOf(const std::string& path) override;
    Reclaim ReclaimName(const std::string& path, std::string* privateName,
                        SystemError* error) override;
    Reservation Reserve(const std::string& path, const FileVersion& source,
                        std::unique_ptr<ReservedOutput>* output, SystemError* error) override;
    bool HeldForWriting(const std::string& path) override;
    std::unique_ptr<ByteReader> ReadSource(const std::string& path) override;
    std::unique_ptr<ByteReader> ReadSourceIfUntouched(const std::string& path,
                                                      const FileVersion& converted) override;
    Removal RemoveSource(const std::string& path, const FileVersion& converted,
                         Shortfalls* shortfalls, SystemError* error) override;
};

// The encoder as this platform starts it: encoder.posix.cpp by vfork and exec,
// handing over separate words, so no file name can change what it is told;
// encoder.windows.cpp hidden with CreateProcessA, handing over the whole command
// line, as a Windows program splits its own.
class SystemEncoder : public Encoder {
public:
    std::unique_ptr<RunningEncoder> Start(const EncoderCall& call, SystemError* error) override;
};

// The log as this platform keeps it: a file opened for appending, each line one
// write at its end. Its rules are in log_file.cpp, over what log.posix.cpp or
// log.windows.cpp give (log_platform.h).
class SystemLog : public Log {
public:
    SystemLog() = default;
    ~SystemLog() override;
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    void Open(const std::string& path, std::uint64_t maxBytes, bool flush, bool create) override;
    void Append(const std::string& what) override;
    std::string UserPath() const override;

private:
    // Opens `path` for appending (creating it when `create`); false when it cannot.
    bool OpenAt(const std::string& path, bool create);
    // Makes the folder of the user's own log, for the user alone.
    static void MakeFoldersFor(const std::string& path);

    static constexpr NativeFile kNoFile = -1;  // a descriptor of -1, INVALID_HANDLE_VALUE
    NativeFile file_ = kNoFile;
    // The log itself, a link followed (FinalPath), so that it is kept aside as itself.
    std::string path_;
    std::uint64_t maxBytes_ = 0;
    bool flush_ = false;
};

}  // namespace conv

#endif
