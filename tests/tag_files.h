#ifndef CONV_TESTS_TAG_FILES_H
#define CONV_TESTS_TAG_FILES_H

// The tests' tag chunks (RIFF INFO, bext, ID3v2, AIFF text) and the comments an
// Opus file's header holds, read back by libopusfile.
#include <opusfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/wave.h"

namespace conv {

// A chunk of an AIFF file: four characters, the length most significant byte
// first, the body and its pad byte.
inline std::string AiffChunk(const std::string& id, const std::string& body) {
    std::string chunk = id;
    PutBig(chunk, body.size(), 4);
    chunk += body;
    if (body.size() % 2 != 0) chunk.push_back('\0');
    return chunk;
}

// A LIST INFO chunk of `items`, each an INFO id and its bytes, NUL-ended as
// taggers write them.
inline std::string InfoList(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string body = "INFO";
    for (const auto& item : items)
        body += RiffChunk(item.first, item.second + std::string(1, '\0'));
    return RiffChunk("LIST", body);
}

// A Broadcast WAV "bext" chunk (version 1) with these fields, each padded with NULs.
inline std::string BextChunk(const std::string& description, const std::string& originator,
                             const std::string& reference, const std::string& date,
                             const std::string& time, std::uint64_t timeReference,
                             const std::string& history) {
    const auto field = [](std::string text, std::size_t width) {
        text.resize(width, '\0');
        return text;
    };
    std::string body = field(description, 256) + field(originator, 32) + field(reference, 32) +
                       field(date, 10) + field(time, 8);
    PutLittle(body, timeReference, 8);
    PutLittle(body, 1, 2);
    body += std::string(602 - body.size(), '\0') + history;
    return RiffChunk("bext", body);
}

// A 28-bit number in four bytes of seven bits each, as ID3v2 writes sizes.
inline std::string SyncSafe(std::uint32_t value) {
    std::string bytes;
    for (int shift = 21; shift >= 0; shift -= 7)
        bytes.push_back(static_cast<char>((value >> shift) & 0x7F));
    return bytes;
}

// An ID3v2 frame of `version` (3 or 4): its id, its size (plain in 2.3, sync-safe
// in 2.4), its flags and its data.
inline std::string Id3Frame(int version, const std::string& id, const std::string& data,
                            std::uint16_t flags = 0) {
    std::string frame = id;
    if (version == 4) {
        frame += SyncSafe(static_cast<std::uint32_t>(data.size()));
    } else {
        PutBig(frame, data.size(), 4);
    }
    PutBig(frame, flags, 2);
    return frame + data;
}

// An ID3v2 tag of `version` holding `frames`, with `flags` and 16 bytes of padding.
inline std::string Id3Tag(int version, const std::string& frames, std::uint8_t flags = 0) {
    const std::string body = frames + std::string(16, '\0');
    return "ID3" + std::string(1, static_cast<char>(version)) + std::string(1, '\0') +
           std::string(1, static_cast<char>(flags)) +
           SyncSafe(static_cast<std::uint32_t>(body.size())) + body;
}

// The comments of the Ogg Opus file `opus`, as libopusfile reads them; empty
// where it does not open.
inline std::vector<std::string> CommentsOf(const std::string& opus) {
    int error = 0;
    OggOpusFile* file =
        op_open_memory(reinterpret_cast<const unsigned char*>(opus.data()), opus.size(), &error);
    std::vector<std::string> comments;
    if (file == nullptr) return comments;
    const OpusTags* tags = op_tags(file, -1);
    for (int i = 0; tags != nullptr && i < tags->comments; ++i)
        comments.emplace_back(tags->user_comments[i], tags->comment_lengths[i]);
    op_free(file);
    return comments;
}

// Its samples decoded by libopusfile, as floats: its 16-bit samples are dithered,
// and not alike for two streams of the same audio. Empty where it does not open.
inline std::vector<float> DecodedSamples(const std::string& opus) {
    int error = 0;
    OggOpusFile* file =
        op_open_memory(reinterpret_cast<const unsigned char*>(opus.data()), opus.size(), &error);
    std::vector<float> samples;
    if (file == nullptr) return samples;
    float block[5760 * 2];
    int read;
    while ((read = op_read_float(file, block, 5760 * 2, nullptr)) > 0)
        samples.insert(samples.end(), block, block + read * op_channel_count(file, -1));
    op_free(file);
    return samples;
}

}  // namespace conv

#endif
