#include "system/file_bytes.h"

namespace conv {

bool FileBytes::Read(std::uint64_t offset, std::size_t length, std::string& bytes) {
    bytes.resize(length);
    std::size_t got = 0;
    while (got < length) {
        const long long n = ReadAt(file_, offset + got, &bytes[got], length - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return true;
}

std::unique_ptr<ByteReader> RegularFileBytes(NativeFile file, SystemError* error) {
    std::uint64_t size = 0;
    if (!KeepIfRegular(file, &size, error)) return nullptr;
    return std::make_unique<FileBytes>(file, size);
}

bool FileWriter::Write(std::uint64_t offset, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const long long n = WriteAt(file_, offset + done, &bytes[done], bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace conv
