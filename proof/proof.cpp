#include "proof/proof.h"

#include <cstdint>
#include <cstdio>

#include "proof/flac_length.h"
#include "proof/opus_stream.h"
#include "proof/source_length.h"

namespace conv {

namespace {

Verdict Refused(std::string why) { return Verdict{false, std::move(why)}; }

// 48 kHz samples as seconds, to the millisecond.
std::string Seconds(std::uint64_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(samples) / 48000.0);
    return text;
}

}  // namespace

Verdict ProveConversion(ByteReader& source, ByteReader& output, const EncoderOptions& options,
                        const SourceLength* decoded) {
    OpusStream stream;
    if (!WholeOpusStream(output, stream))
        return Refused("the Opus file is not one whole Ogg Opus stream");
    SourceLength length = HeaderLength(source, options);
    if (length.kind == SourceLength::Unknown && !options.raw)
        length = decoded != nullptr ? *decoded : FlacLength(source);
    switch (length.kind) {
        case SourceLength::Known:
            break;
        case SourceLength::Unknown:
            return Refused("the recording is in no form the encoder reads whole");
        case SourceLength::Unproven:
        case SourceLength::Misread:
            return Refused(length.why);
        case SourceLength::Unreadable:
            return Refused("the recording could not be read");
    }
    // Exactly: over 8 to 96 kHz, 1 to 8 channels and every sample form the encoder
    // takes, its output was never a sample off (the README's table).
    const std::uint64_t expected = At48kHz(length.frames, length.rate);
    if (static_cast<std::uint64_t>(stream.samples) != expected) {
        return Refused("the Opus file holds " + Seconds(stream.samples) + ", the recording " +
                       Seconds(expected));
    }
    if (stream.inputRate != length.rate) {
        return Refused("the Opus file was made from " + std::to_string(stream.inputRate) +
                       " Hz, the recording is " + std::to_string(length.rate) + " Hz");
    }
    const std::uint32_t channels = EncodedChannels(options, length.channels);
    if (stream.channels != channels) {
        return Refused("the Opus file has " + std::to_string(stream.channels) +
                       " channels, the recording " + std::to_string(channels));
    }
    return Verdict{true, ""};
}

std::string EncoderMisreads(ByteReader& source, const EncoderOptions& options) {
    const SourceLength length = HeaderLength(source, options);
    return length.kind == SourceLength::Misread ? length.why : std::string();
}

}  // namespace conv
