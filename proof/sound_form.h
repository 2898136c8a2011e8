#ifndef CONV_PROOF_SOUND_FORM_H
#define CONV_PROOF_SOUND_FORM_H

#include <cstddef>
#include <string>

namespace conv {

// What a file's first bytes say of its form, for a sweep that takes only what the
// encoder reads: WAV of PCM or float samples, AIFF, AIFF-C uncompressed, FLAC and
// Ogg FLAC. Where they plainly show another form (Ogg Vorbis, MP3 or ADPCM in a
// WAV file, compressed AIFF-C), `name` says which; a file they show nothing of,
// damaged or cut short, is taken, so that its run says what is wrong with it.
struct SoundForm {
    bool encoderReads = true;
    std::string name;  // where the encoder does not read it, e.g. "Ogg Vorbis"
};

// How many first bytes FormOf looks at: enough for the chunks a WAV's format
// chunk may come after (a broadcast WAV's bext).
constexpr std::size_t kFormBytes = 4096;

SoundForm FormOf(const std::string& firstBytes);

}  // namespace conv

#endif
