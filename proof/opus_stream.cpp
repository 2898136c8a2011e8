/*
 * Checks every page of an Ogg Opus file, then opens it with libopusfile through a ByteCursor to
 * learn its length, channels and input rate.
 */
#include "proof/opus_stream.h"

#include <opusfile.h>

#include "proof/cursor.h"
#include "proof/ogg_pages.h"

namespace conv {

namespace {

// libopusfile reads the file as a stream it seeks in.
int ReadCallback(void* stream, unsigned char* into, int count) {
    return count <= 0 ? 0 : static_cast<int>(static_cast<ByteCursor*>(stream)->Read(into, count));
}

int SeekCallback(void* stream, opus_int64 offset, int whence) {
    return static_cast<ByteCursor*>(stream)->Seek(offset, whence) ? 0 : -1;
}

opus_int64 TellCallback(void* stream) {
    return static_cast<opus_int64>(static_cast<ByteCursor*>(stream)->Tell());
}

}  // namespace

bool WholeOpusStream(ByteReader& file, OpusStream& stream) {
    // libopusfile reads the headers and seeks to the last page, so damage in between would pass
    // unseen without this full pass first.
    if (!PagesWhole(file)) return false;
    ByteCursor cursor(file);
    const OpusFileCallbacks callbacks{ReadCallback, SeekCallback, TellCallback, nullptr};
    int error = 0;
    OggOpusFile* opus = op_open_callbacks(&cursor, &callbacks, nullptr, 0, &error);
    if (opus == nullptr) return false;
    stream.samples = op_pcm_total(opus, -1);
    // `head` points into `opus`, so its fields are copied out before op_free.
    const OpusHead* head = op_head(opus, -1);
    stream.channels = head != nullptr ? static_cast<std::uint32_t>(head->channel_count) : 0;
    stream.inputRate = head != nullptr ? head->input_sample_rate : 0;
    // A negative total is an error code, not a length.
    const bool whole = op_link_count(opus) == 1 && stream.samples >= 0 && head != nullptr;
    op_free(opus);
    return whole;
}

}  // namespace conv
