#ifndef CONV_PROOF_FLAC_LENGTH_H
#define CONV_PROOF_FLAC_LENGTH_H

#include <atomic>
#include <memory>

#include "proof/bytes.h"
#include "proof/source_length.h"

namespace conv {

// A FLAC recording's length, at the rate and in the channels of its STREAMINFO:
// a native FLAC's total from STREAMINFO where it is set; otherwise, and always
// in Ogg, the samples in its frames, as the encoder decodes them, each frame
// found by its header and proven whole by its CRC-16 without its samples being
// decoded. A stream that is damaged (a frame or page whose checksum fails, a
// frame out of sequence or unlike STREAMINFO), cut short (a part frame or page
// at the end), followed by bytes that are not its own, or other than a total it
// states is Unproven; anything that is no FLAC is Unknown.
SourceLength FlacLength(ByteReader& source);

// FlacLength taken a step at a time (a read of the file each), so that one
// thread can begin it and another, once the first has stopped taking steps,
// finish it; Stop, from any thread, ends it within the read it is at. Each
// byte of the file is read once.
class FlacDecode {
public:
    // Looks at the first bytes of `source`, which must outlive the decode.
    explicit FlacDecode(ByteReader& source);
    ~FlacDecode();
    FlacDecode(const FlacDecode&) = delete;
    FlacDecode& operator=(const FlacDecode&) = delete;

    // True when the recording's length comes from reading it whole: an Ogg
    // FLAC, or a native one whose STREAMINFO gives no total.
    bool DecodesWhole() const;

    // Takes the next step (a read, and the frames it completes); false once
    // there is none left, the length known.
    bool Step();

    // Makes the decode end at its next read; its length is then Unproven.
    void Stop();

    // The length, once Step has returned false.
    SourceLength Length() const;

    // What reading the stream gathers: flac_length.cpp's own.
    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace conv

#endif
