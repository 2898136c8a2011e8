#ifndef CONV_PROOF_FLAC_LENGTH_H
#define CONV_PROOF_FLAC_LENGTH_H

#include <atomic>
#include <memory>

#include "proof/bytes.h"
#include "proof/source_length.h"

namespace conv {

// A FLAC recording's length, at the rate and in the channels of its STREAMINFO:
// a native FLAC's total from STREAMINFO where it is set; otherwise, and always
// in Ogg, the frames libFLAC decodes, as the encoder decodes them. A decoded
// stream that is damaged (lost sync, a frame's checksum, the MD5 signature), cut
// short (a part frame or page at the end) or other than a total it states is
// Unproven; anything that is no FLAC is Unknown.
SourceLength FlacLength(ByteReader& source);

// FlacLength taken a step at a time, so that one thread can begin it and
// another, once the first has stopped taking steps, finish it; Stop, from any
// thread, ends it within the read it is at. An Ogg FLAC's pages are checked from
// the bytes libFLAC reads, so that each byte of the file is read once.
class FlacDecode {
public:
    // Looks at the first bytes of `source`, which must outlive the decode.
    explicit FlacDecode(ByteReader& source);
    ~FlacDecode();
    FlacDecode(const FlacDecode&) = delete;
    FlacDecode& operator=(const FlacDecode&) = delete;

    // True when the recording's length comes from decoding it whole: an Ogg
    // FLAC, or a native one whose STREAMINFO gives no total.
    bool DecodesWhole() const;

    // Takes the next step (the metadata, then each frame); false once there is
    // none left, the length known.
    bool Step();

    // Makes the decode end at its next read or frame; its length is then Unproven.
    void Stop();

    // The length, once Step has returned false.
    SourceLength Length() const;

    // What libFLAC's callbacks gather, and the decoder: flac_length.cpp's own.
    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace conv

#endif
