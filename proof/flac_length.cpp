#include "proof/flac_length.h"

#include <FLAC/stream_decoder.h>

#include <string>

#include "proof/cursor.h"
#include "proof/ogg_pages.h"

namespace conv {

namespace {

// The size of each read of what libFLAC left unread of an Ogg FLAC, for its pages.
constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

// What decoding found, gathered by libFLAC's callbacks, and the decoder itself.
struct FlacDecode::State {
    explicit State(ByteReader& source) : cursor(source) {}

    ByteCursor cursor;
    FLAC__StreamDecoder* decoder = nullptr;
    SourceLength length;  // the result once done
    bool native = false;
    bool inOgg = false;
    bool counted = false;  // the frames are counted, not taken from STREAMINFO
    bool read = false;     // libFLAC has read the stream without an error so far
    bool done = false;
    std::atomic<bool> stopped{false};
    OggPageCheck pages;
    bool pagesBroken = false;
    std::uint64_t frames = 0;
    std::uint64_t total = 0;  // STREAMINFO's, 0 where not given
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint64_t decodedTo = 0;  // where the last whole frame ends (native FLAC only)
    bool damaged = false;

    void Finish();
};

namespace {

using State = FlacDecode::State;

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                   void* client) {
    State& state = *static_cast<State*>(client);
    if (state.stopped.load(std::memory_order_relaxed))
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const long long got = state.cursor.Read(buffer, *bytes);
    if (got < 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = static_cast<size_t>(got);
    // A page cut off or damaged would end the stream early without an error.
    if (state.inOgg &&
        !state.pages.Take(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got))) {
        state.pagesBroken = true;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<State*>(client)->cursor.Tell();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                     const FLAC__int32* const[], void* client) {
    State& state = *static_cast<State*>(client);
    state.frames += frame->header.blocksize;
    FLAC__uint64 end = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder, &end)) state.decodedTo = end;
    if (frame->header.channels != state.channels) state.damaged = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    State& state = *static_cast<State*>(client);
    state.total = block->data.stream_info.total_samples;
    state.rate = block->data.stream_info.sample_rate;
    state.channels = block->data.stream_info.channels;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<State*>(client)->damaged = true;
}

}  // namespace

FlacDecode::FlacDecode(ByteReader& source) : state_(std::make_unique<State>(source)) {
    State& state = *state_;
    state.done = true;
    std::string head;
    if (!source.Read(0, 33, head)) {
        state.length = SourceLength::Of(SourceLength::Unreadable);
        return;
    }
    state.native = head.compare(0, 4, "fLaC") == 0;
    // The encoder's own test for Ogg FLAC: a first page that opens a FLAC stream.
    state.inOgg = head.size() == 33 && head.compare(0, 4, "OggS") == 0 &&
                  head.compare(28, 5,
                               "\x7F"
                               "FLAC") == 0;
    if (!state.native && !state.inOgg) return;  // Unknown

    state.decoder = FLAC__stream_decoder_new();
    if (state.decoder == nullptr) {
        state.length = SourceLength::Of(SourceLength::Unreadable);
        return;
    }
    FLAC__stream_decoder_set_md5_checking(state.decoder, true);
    const auto init =
        state.native ? FLAC__stream_decoder_init_stream : FLAC__stream_decoder_init_ogg_stream;
    state.read = init(state.decoder, Read, nullptr, Tell, nullptr, nullptr, Write, Metadata, Error,
                      &state) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                 FLAC__stream_decoder_process_until_end_of_metadata(state.decoder);
    // A native stream's total is what the encoder reads, and a stream short of it
    // shows in the Opus file's length; decoding an hour of it would cost a fifth
    // of the encoding. Without a total, and in Ogg, only the stream itself tells.
    state.counted = !state.native || state.total == 0;
    state.done = !state.read || !state.counted;
    if (state.done) state.Finish();
}

FlacDecode::~FlacDecode() {
    if (state_->decoder != nullptr) FLAC__stream_decoder_delete(state_->decoder);
}

bool FlacDecode::DecodesWhole() const { return state_->counted && !state_->done; }

bool FlacDecode::Step() {
    State& state = *state_;
    if (state.done) return false;
    state.read = FLAC__stream_decoder_process_single(state.decoder);
    const FLAC__StreamDecoderState now = FLAC__stream_decoder_get_state(state.decoder);
    if (state.read && now != FLAC__STREAM_DECODER_END_OF_STREAM &&
        now != FLAC__STREAM_DECODER_ABORTED)
        return true;
    state.read = state.read && now == FLAC__STREAM_DECODER_END_OF_STREAM;
    state.done = true;
    state.Finish();
    return false;
}

void FlacDecode::Stop() { state_->stopped.store(true, std::memory_order_relaxed); }

SourceLength FlacDecode::Length() const { return state_->length; }

void FlacDecode::State::Finish() {
    if (counted && decoder != nullptr) {
        // A native stream must end where its last whole frame does: the decoder
        // drops a part frame at the end without a word.
        if (native) read = read && decodedTo == cursor.Size();
        // The bytes libFLAC left unread (after the last page it wanted, or after
        // damage it stopped at) are checked as pages too: a file whose pages are
        // not whole says so first, as it would to any reader of Ogg.
        const bool pagesToCheck = inOgg && !stopped.load(std::memory_order_relaxed);
        std::string rest(pagesToCheck ? kBlock : 0, '\0');
        while (pagesToCheck && !pagesBroken && !cursor.Failed() && !cursor.AtEnd()) {
            const long long got = cursor.Read(&rest[0], rest.size());
            pagesBroken = got > 0 && !pages.Take(rest.data(), static_cast<std::size_t>(got));
        }
        if (pagesToCheck && !pagesBroken) pagesBroken = !pages.WholeAtEnd();
        // False when the samples do not match the MD5 signature, where there is one.
        read = FLAC__stream_decoder_finish(decoder) && read;
    }
    length.kind = SourceLength::Unproven;
    if (cursor.Failed()) {
        length = SourceLength::Of(SourceLength::Unreadable);
    } else if (stopped.load(std::memory_order_relaxed)) {
        length.why = "the decoding of the recording was stopped";
    } else if (pagesBroken) {
        length.why = "the Ogg FLAC stream is cut short or damaged";
    } else if (!read || damaged || rate == 0) {
        length.why = "the FLAC stream is damaged or cut short";
    } else if (counted && total != 0 && total != frames) {
        length.why = "the FLAC header claims " + std::to_string(total) +
                     " samples, its stream holds " + std::to_string(frames);
    } else {
        length.kind = SourceLength::Known;
        length.frames = counted ? frames : total;
        length.rate = rate;
        length.channels = channels;
    }
}

SourceLength FlacLength(ByteReader& source) {
    FlacDecode decode(source);
    while (decode.Step()) {
    }
    return decode.Length();
}

}  // namespace conv
