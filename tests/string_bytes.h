#ifndef CONV_TESTS_STRING_BYTES_H
#define CONV_TESTS_STRING_BYTES_H

#include <algorithm>
#include <atomic>
#include <functional>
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

// Bytes in memory written at offsets, for the run's Opus file without a file system.
class StringWriter : public ByteWriter {
public:
    explicit StringWriter(std::string& bytes) : bytes_(bytes) {}

    bool Write(std::uint64_t offset, const std::string& bytes) override {
        if (bytes_.size() < offset + bytes.size()) bytes_.resize(offset + bytes.size());
        bytes_.replace(offset, bytes.size(), bytes);
        return true;
    }

private:
    std::string& bytes_;
};

// Bytes in memory that count what they hand out, for the tests of how often a
// file is read; `reached`, where set, is called once `at` bytes are out, on the
// reading thread (a stop arriving midway, say).
class CountingBytes : public ByteReader {
public:
    explicit CountingBytes(std::string bytes, std::atomic<std::uint64_t>& handedOut)
        : bytes_(std::move(bytes)), handedOut_(handedOut) {}

    std::uint64_t at = UINT64_MAX;
    std::function<void()> reached;

    std::uint64_t Size() override { return bytes_.Size(); }

    bool Read(std::uint64_t offset, std::size_t length, std::string& bytes) override {
        if (!bytes_.Read(offset, length, bytes)) return false;
        const std::uint64_t before = handedOut_.fetch_add(bytes.size());
        if (reached && before < at && before + bytes.size() >= at) reached();
        return true;
    }

private:
    StringBytes bytes_;
    std::atomic<std::uint64_t>& handedOut_;
};

}  // namespace conv

#endif
