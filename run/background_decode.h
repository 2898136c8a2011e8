#ifndef CONV_RUN_BACKGROUND_DECODE_H
#define CONV_RUN_BACKGROUND_DECODE_H

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "proof/bytes.h"
#include "proof/encoder_options.h"
#include "proof/flac_length.h"
#include "proof/source_length.h"

namespace conv {

// The recording's length, where only reading it whole tells it (FlacDecode: its
// frames found and checked), read on a thread of conv's own at the lowest
// priority while the encoder runs, so that it is known when the encoder ends, and the encoder is
// never slowed on a busy machine. It is the recording's length only while the recording stays
// untouched, as the run checks after the encode.
class BackgroundDecode {
public:
    // Starts decoding `source` (which may be null) when its length comes only
    // from a decode and `options` read it as what it is (not as raw samples);
    // otherwise lets it go at once.
    BackgroundDecode(std::unique_ptr<ByteReader> source, const EncoderOptions& options);
    // Ends the decode within the read or frame it is at, and waits for its thread.
    ~BackgroundDecode();
    BackgroundDecode(const BackgroundDecode&) = delete;
    BackgroundDecode& operator=(const BackgroundDecode&) = delete;

    // Waits for the decode, taking what is left of it on the calling thread at
    // that thread's priority, and lets the source go: its length, or null where
    // none was started.
    const SourceLength* Length();

private:
    std::unique_ptr<ByteReader> source_;
    std::unique_ptr<FlacDecode> decode_;
    std::atomic<bool> handOver_{false};  // the thread stops taking steps
    std::thread thread_;
    std::optional<SourceLength> length_;
};

}  // namespace conv

#endif
