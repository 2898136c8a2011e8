// Stands in for opusenc where only the cost around the encoder is measured: it
// writes a whole one-second Opus stream to its output (its last argument), so that
// the run counts as a conversion and goes its whole way, and exits at once. It is
// linked statically, so that its start costs as little as a process start can.
#include <fcntl.h>
#include <unistd.h>

#include "tone_opus_bytes.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const int output = open(argv[argc - 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0) return 1;
    const bool written = write(output, ToneOpusBytes, sizeof ToneOpusBytes) ==
                         static_cast<ssize_t>(sizeof ToneOpusBytes);
    return close(output) == 0 && written ? 0 : 1;
}
