// Fuzz target for the source's header reader, the FLAC frame walk and the form a
// sweep reads from the first bytes. The first byte
// picks how the encoder reads (bit 0: --ignorelength) and whether the rest is taken
// as a file as it is (bit 1 clear) or as the fields of a well-formed WAV or AIFF
// file built from them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "proof/flac_length.h"
#include "proof/sound_form.h"
#include "proof/source_length.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"

namespace {

using conv::SourceLength;

// Any bytes: a length the file's bytes cannot hold is never claimed.
void CheckAnyFile(const std::string& bytes, const conv::EncoderOptions& options) {
    conv::StringBytes file(bytes);
    const SourceLength length = conv::HeaderLength(file, options);
    if (length.kind == SourceLength::Known) {
        FUZZ_CHECK(length.frames <= bytes.size());
        FUZZ_CHECK(length.rate != 0);
    }
    FUZZ_CHECK(length.kind != SourceLength::Unreadable);
    // Every refusal says why, and only a refusal does.
    FUZZ_CHECK((length.kind == SourceLength::Unproven || length.kind == SourceLength::Misread) ==
               !length.why.empty());
    // A FLAC's, native or in Ogg, as its frames give it.
    const SourceLength flac = conv::FlacLength(file);
    if (flac.kind == SourceLength::Known) FUZZ_CHECK(flac.rate != 0 && flac.channels != 0);
    FUZZ_CHECK(flac.kind != SourceLength::Unreadable);
    FUZZ_CHECK((flac.kind == SourceLength::Unproven) == !flac.why.empty());
    // A form left alone is always named.
    const conv::SoundForm form = conv::FormOf(bytes.substr(0, conv::kFormBytes));
    FUZZ_CHECK(form.encoderReads == form.name.empty());
}

// A well-formed file from the fields: its length is the frames written.
void CheckWellFormed(const std::string& fields, const conv::EncoderOptions& options) {
    if (fields.size() < 6) return;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(fields[i]); };
    static const conv::SampleForm kForms[] = {conv::kUnsigned8, conv::kPcm16, conv::kPcm24,
                                              conv::kFloat};
    const std::uint32_t rate = 1000 + byte(0) * 400;
    const std::uint16_t channels = 1 + byte(1) % 8;
    const std::uint64_t frames = 5 + (byte(2) | (byte(3) << 8)) % 4000;
    const std::string metadata = fields.substr(6);
    std::string bytes;
    if (byte(4) & 1) {
        const std::uint16_t bits = byte(4) & 2 ? 16 : 8;
        const std::string after = "NAME" + std::string(3, '\0') +
                                  static_cast<char>(metadata.size() & 0x7F) +
                                  metadata.substr(0, metadata.size() & 0x7F);
        bytes = conv::Aiff(rate, channels, bits, static_cast<std::uint32_t>(frames),
                           std::string(frames * channels * (bits / 8), '\x11'),
                           byte(4) & 4 ? "sowt" : "", byte(5) & 1 ? after : "");
    } else {
        if (options.ignoreLength) return;  // chunks after the data would be read as audio
        conv::WaveLayout layout;
        layout.rate = rate;
        layout.channels = channels;
        layout.form = kForms[byte(4) >> 1 & 3];
        layout.extensible = (byte(4) & 8) != 0;
        if (byte(5) & 1) layout.before = conv::RiffChunk("fact", metadata);
        if (byte(5) & 2) layout.after = conv::RiffChunk("LIST", metadata);
        if (byte(5) & 4) layout.after += conv::RiffChunk("id3 ", metadata);
        // What is not sound after the data: zeros, an id3 stub, a pad byte left out.
        if (byte(5) & 8)
            layout.after += std::string(metadata.size(), '\0');
        else if (byte(5) & 16)
            layout.after += "id3 ";
        layout.padded = (byte(5) & 32) == 0;
        // Samples in slots wider than the encoder reads them are never counted.
        const bool slots = (byte(4) & 16) != 0 && layout.form.tag == 1;
        if (slots) layout.slotBytes = 4;
        bytes = conv::WaveOf(layout, frames);
        if (slots) {
            conv::StringBytes file(bytes);
            FUZZ_CHECK(conv::HeaderLength(file, options).kind == SourceLength::Misread);
            return;
        }
    }
    conv::StringBytes file(bytes);
    const SourceLength length = conv::HeaderLength(file, options);
    FUZZ_CHECK(length.kind == SourceLength::Known);
    FUZZ_CHECK(length.frames == frames);
    FUZZ_CHECK(length.rate == rate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    conv::EncoderOptions options;
    options.ignoreLength = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 2)
        CheckWellFormed(rest, options);
    else
        CheckAnyFile(rest, options);
    return 0;
}
