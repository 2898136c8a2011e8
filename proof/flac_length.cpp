#include "proof/flac_length.h"

#include <FLAC/stream_decoder.h>

#include <string>

#include "proof/cursor.h"
#include "proof/ogg_pages.h"

namespace conv {

namespace {

// What decoding found, gathered by libFLAC's callbacks.
struct Decoding {
    explicit Decoding(ByteReader& source) : cursor(source) {}

    ByteCursor cursor;
    std::uint64_t frames = 0;
    std::uint64_t total = 0;  // STREAMINFO's, 0 where not given
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint64_t decodedTo = 0;  // where the last whole frame ends (native FLAC only)
    bool damaged = false;
};

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                   void* client) {
    Decoding& decoding = *static_cast<Decoding*>(client);
    const long long got = decoding.cursor.Read(buffer, *bytes);
    if (got < 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = static_cast<size_t>(got);
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<Decoding*>(client)->cursor.Tell();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                     const FLAC__int32* const[], void* client) {
    Decoding& decoding = *static_cast<Decoding*>(client);
    decoding.frames += frame->header.blocksize;
    FLAC__uint64 end = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder, &end)) decoding.decodedTo = end;
    if (frame->header.channels != decoding.channels) decoding.damaged = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    Decoding& decoding = *static_cast<Decoding*>(client);
    decoding.total = block->data.stream_info.total_samples;
    decoding.rate = block->data.stream_info.sample_rate;
    decoding.channels = block->data.stream_info.channels;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<Decoding*>(client)->damaged = true;
}

}  // namespace

SourceLength FlacLength(ByteReader& source) {
    std::string head;
    if (!source.Read(0, 33, head)) return SourceLength::Of(SourceLength::Unreadable);
    const bool native = head.compare(0, 4, "fLaC") == 0;
    // The encoder's own test for Ogg FLAC: a first page that opens a FLAC stream.
    const bool inOgg = head.size() == 33 && head.compare(0, 4, "OggS") == 0 &&
                       head.compare(28, 5,
                                    "\x7F"
                                    "FLAC") == 0;
    if (!native && !inOgg) return SourceLength{};

    SourceLength length;
    length.kind = SourceLength::Unproven;
    // A page cut off or damaged would end the stream early without an error.
    if (inOgg && !PagesWhole(source)) {
        length.why = "the Ogg FLAC stream is cut short or damaged";
        return length;
    }
    Decoding decoding(source);
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return SourceLength::Of(SourceLength::Unreadable);
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    const auto init =
        native ? FLAC__stream_decoder_init_stream : FLAC__stream_decoder_init_ogg_stream;
    bool read = init(decoder, Read, nullptr, Tell, nullptr, nullptr, Write, Metadata, Error,
                     &decoding) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    // A native stream's total is what the encoder reads, and a stream short of it
    // shows in the Opus file's length; decoding an hour of it would cost a tenth
    // of the encoding. Without a total, and in Ogg, only the stream itself tells.
    const bool counted = !native || decoding.total == 0;
    if (counted) {
        read = read && FLAC__stream_decoder_process_until_end_of_stream(decoder) &&
               FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
        // A native stream must end where its last whole frame does: the decoder
        // drops a part frame at the end without a word.
        if (native) read = read && decoding.decodedTo == source.Size();
        // False when the samples do not match the MD5 signature, where there is one.
        read = FLAC__stream_decoder_finish(decoder) && read;
    }
    FLAC__stream_decoder_delete(decoder);

    if (decoding.cursor.Failed()) return SourceLength::Of(SourceLength::Unreadable);
    if (!read || decoding.damaged || decoding.rate == 0) {
        length.why = "the FLAC stream is damaged or cut short";
    } else if (counted && decoding.total != 0 && decoding.total != decoding.frames) {
        length.why = "the FLAC header claims " + std::to_string(decoding.total) +
                     " samples, its stream holds " + std::to_string(decoding.frames);
    } else {
        length.kind = SourceLength::Known;
        length.frames = counted ? decoding.frames : decoding.total;
        length.rate = decoding.rate;
        length.channels = decoding.channels;
    }
    return length;
}

}  // namespace conv
