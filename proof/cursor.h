#ifndef CONV_PROOF_CURSOR_H
#define CONV_PROOF_CURSOR_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "proof/bytes.h"

namespace conv {

// Reads of a ByteReader that remember a read error once it has happened: ranges
// read whole for the header reader, and a read position for the libraries that
// read a file as a stream they seek in (libFLAC, libopusfile).
class ByteCursor {
public:
    explicit ByteCursor(ByteReader& reader) : reader_(reader), size_(reader.Size()) {}

    std::uint64_t Size() const { return size_; }
    std::uint64_t Tell() const { return at_; }
    bool AtEnd() const { return at_ >= size_; }
    // True once a read has met a read error.
    bool Failed() const { return failed_; }

    // True when all `length` bytes at `offset` were read into `bytes`; the
    // position does not move.
    bool ReadRange(std::uint64_t offset, std::size_t length, std::string& bytes) {
        if (failed_ || offset > size_ || size_ - offset < length) return false;
        if (!reader_.Read(offset, length, bytes)) failed_ = true;
        return !failed_ && bytes.size() == length;
    }

    // Copies up to `length` bytes from the position into `into` and moves past
    // them: how many, 0 at the end, -1 on a read error.
    long long Read(void* into, std::size_t length) {
        if (length == 0 || AtEnd()) return 0;
        if (!reader_.Read(at_, length, bytes_)) {
            failed_ = true;
            return -1;
        }
        std::memcpy(into, bytes_.data(), bytes_.size());
        at_ += bytes_.size();
        return static_cast<long long>(bytes_.size());
    }

    // Moves as fseek does (SEEK_SET, SEEK_CUR, SEEK_END); false for a position
    // before the start, which leaves it where it was.
    bool Seek(std::int64_t offset, int whence) {
        const std::int64_t base = whence == SEEK_SET   ? 0
                                  : whence == SEEK_CUR ? static_cast<std::int64_t>(at_)
                                                       : static_cast<std::int64_t>(size_);
        if (offset < -base) return false;
        at_ = static_cast<std::uint64_t>(base + offset);
        return true;
    }

private:
    ByteReader& reader_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
    bool failed_ = false;
    std::string bytes_;
};

}  // namespace conv

#endif
