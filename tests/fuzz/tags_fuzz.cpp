// Fuzz target for a recording's tags, read from its chunks and put into an Opus
// file. The first byte picks whether the rest is taken as a recording as it is
// (bit 0 clear) or as the body of one tag chunk of a well-formed WAV or AIFF (bits
// 1 and 2 pick which).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "proof/opus_stream.h"
#include "tags/carry_tags.h"
#include "tags/recording_tags.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/source_files.h"
#include "tests/string_bytes.h"
#include "tests/tag_files.h"
#include "tests/tone.h"

namespace {

// Whatever tags the recording gives, the one-second tone's Opus file given them
// is still whole and as long, and holds each of them.
void CheckTags(const std::string& recording) {
    conv::StringBytes file(recording);
    const conv::RecordingTags read = conv::ReadRecordingTags(file);
    std::string opus = conv::ToneOpus();
    const std::string before = opus;
    conv::StringBytes reader(before);
    conv::StringWriter writer(opus);
    conv::CarryTags(file, reader, writer, conv::EncoderOptions{});
    conv::StringBytes after(opus);
    conv::OpusStream stream;
    FUZZ_CHECK(conv::WholeOpusStream(after, stream) && stream.samples == 48000);
    const std::vector<std::string> comments = conv::CommentsOf(opus);
    for (const conv::Tag& tag : read.tags) {
        FUZZ_CHECK(!tag.name.empty() && !tag.value.empty());
        const std::string comment = tag.name + "=" + tag.value;
        FUZZ_CHECK(std::find(comments.begin(), comments.end(), comment) != comments.end());
    }
}

// A well-formed recording with `body` as one tag chunk of it.
std::string WithChunk(int kind, const std::string& body) {
    const std::string samples(320, '\x11');
    switch (kind) {
        case 0:
            return conv::WaveOf(
                {8000, 1, conv::kPcm16, false, "", conv::RiffChunk("LIST", "INFO" + body)}, 160);
        case 1:
            return conv::WaveOf({8000, 1, conv::kPcm16, false, conv::RiffChunk("bext", body)}, 160);
        case 2:
            return conv::WaveOf({8000, 1, conv::kPcm16, false, "", conv::RiffChunk("id3 ", body)},
                                160);
        default:
            return conv::Aiff(8000, 1, 16, 160, samples, "",
                              conv::AiffChunk("ANNO", body) + conv::AiffChunk("ID3 ", body));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckTags(data[0] & 1 ? WithChunk(data[0] >> 1 & 3, rest) : rest);
    return 0;
}
