#include "proof/proof.h"

#include <cstdint>

#include "proof/flac_length.h"
#include "proof/opus_stream.h"
#include "proof/source_length.h"

namespace conv {

bool OutputProvesConversion(ByteReader& source, ByteReader& output,
                            const std::vector<std::string>& encoderOptions) {
    std::int64_t samples = 0;
    if (!WholeOpusStream(output, samples)) return false;
    const EncoderReading reading = ReadingOf(encoderOptions);
    SourceLength length = HeaderLength(source, reading);
    if (length.kind == SourceLength::Unknown && !reading.raw) length = FlacLength(source);
    if (length.kind == SourceLength::Unreadable) return false;
    if (length.kind == SourceLength::Unknown) return true;
    // Exactly: over 8 to 96 kHz, 1 to 8 channels and every sample form the encoder
    // takes, its output was never a sample off (the README's table).
    return static_cast<std::uint64_t>(samples) == At48kHz(length.frames, length.rate);
}

}  // namespace conv
