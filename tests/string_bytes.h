#ifndef CONV_TESTS_STRING_BYTES_H
#define CONV_TESTS_STRING_BYTES_H

#include <algorithm>
#include <string>

#include "proof/bytes.h"

namespace conv {

// A file's bytes held in memory, for the proof and the run without a file system;
// it can be told to fail every read from some offset on, as a failing disk does.
class StringBytes : public ByteReader {
public:
    explicit StringBytes(std::string bytes, std::uint64_t failFrom = UINT64_MAX)
        : bytes_(std::move(bytes)), failFrom_(failFrom) {}

    std::uint64_t Size() override { return bytes_.size(); }

    bool Read(std::uint64_t offset, std::size_t length, std::string& bytes) override {
        if (offset + length > failFrom_) return false;
        bytes = offset < bytes_.size() ? bytes_.substr(offset, length) : std::string();
        return true;
    }

private:
    std::string bytes_;
    std::uint64_t failFrom_;
};

}  // namespace conv

#endif
