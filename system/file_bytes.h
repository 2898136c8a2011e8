#ifndef CONV_SYSTEM_FILE_BYTES_H
#define CONV_SYSTEM_FILE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "proof/bytes.h"
#include "system/system_error.h"

namespace conv {

// An open file as the platform knows it: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;

// Reads once at `offset`, at most `length` bytes: how many (0 at the end of the
// file), or -1 on a read error. An interrupted read is tried again. One per platform.
long long ReadAt(NativeFile file, std::uint64_t offset, char* into, std::size_t length);

// Writes once at `offset`, at most `length` bytes: how many, or -1 on a write
// error. An interrupted write is tried again. One per platform.
long long WriteAt(NativeFile file, std::uint64_t offset, const char* from, std::size_t length);

// Closes the file. One per platform.
void CloseNativeFile(NativeFile file);

// Keeps `file`, just opened, when it is a regular file, with its size in `size`;
// otherwise closes it, with the reason in `error`: the open's where the open failed
// (-1; on Windows also a null handle), else that it is no regular file. One per
// platform.
bool KeepIfRegular(NativeFile file, std::uint64_t* size, SystemError* error);

// An open file's bytes for the proof; the file is the reader's own and closed with it.
class FileBytes : public ByteReader {
public:
    FileBytes(NativeFile file, std::uint64_t size) : file_(file), size_(size) {}
    ~FileBytes() override { CloseNativeFile(file_); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::uint64_t Size() override { return size_; }
    bool Read(std::uint64_t offset, std::size_t length, std::string& bytes) override;

private:
    NativeFile file_;
    std::uint64_t size_;
};

// A reader over `file`, just opened, when it is a regular file (nothing else is a
// recording, and nothing else is read); closed otherwise, as KeepIfRegular says.
std::unique_ptr<ByteReader> RegularFileBytes(NativeFile file, SystemError* error);

// An open file written at offsets; the file is the writer's own and closed with it.
class FileWriter : public ByteWriter {
public:
    explicit FileWriter(NativeFile file) : file_(file) {}
    ~FileWriter() override { CloseNativeFile(file_); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool Write(std::uint64_t offset, const std::string& bytes) override;

private:
    NativeFile file_;
};

}  // namespace conv

#endif
