#ifndef CONV_SYSTEM_PROCESS_POSIX_H
#define CONV_SYSTEM_PROCESS_POSIX_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "system/system_error.h"

namespace conv {

// A program conv starts on POSIX (the encoder, or conv itself for each recording
// of a folder): its words, the program's path first, handed over as they stand,
// never through a shell, and what it is given.
struct ProcessStart {
    std::vector<std::string> words;
    int input, output, errors;  // its standard streams: descriptors of conv's
    int endedBy;                // the signal it is sent when conv ends, however conv ends
    // Starts with conv's held-back signals still held and its dispositions, so
    // that a stop sent before it looks for one is not lost (for conv itself);
    // otherwise with every signal at its default and none blocked.
    bool keepsSignalsHeld;
};

// Starts the process by vfork and exec; it gets no descriptor of conv's but its
// three. Its id; or -1, with the reason in `error`, when it cannot be started
// (its program not found or not run included).
pid_t StartProcess(const ProcessStart& start, SystemError* error);

// Reads once from the pipe `fd`, which never blocks, and gives what came (nothing
// when nothing is there yet). At its end, or when nothing is there and `more`
// says none will come, closes it and sets `fd` to -1.
std::string ReadFromPipe(int& fd, bool more);

}  // namespace conv

#endif
