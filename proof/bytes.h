#ifndef CONV_PROOF_BYTES_H
#define CONV_PROOF_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace conv {

// A file's bytes as the proof reads them: its size when opened, and any range.
// The platform gives one over an open file; the tests and fuzz targets over a string.
class ByteReader {
public:
    virtual ~ByteReader() = default;

    // The file's size in bytes when it was opened.
    virtual std::uint64_t Size() = 0;

    // Replaces `bytes` with up to `length` bytes from `offset`: fewer only where
    // the file ends. False when the system reports a read error.
    virtual bool Read(std::uint64_t offset, std::size_t length, std::string& bytes) = 0;
};

// A file written at offsets: conv's own Opus file, given the recording's tags.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;

    // Writes all of `bytes` at `offset`, the file growing where they reach past
    // its end. False when the system reports a write error.
    virtual bool Write(std::uint64_t offset, const std::string& bytes) = 0;
};

}  // namespace conv

#endif
