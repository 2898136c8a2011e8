#ifndef CONV_SYSTEM_PROCESS_WINDOWS_H
#define CONV_SYSTEM_PROCESS_WINDOWS_H

#include <windows.h>

#include <string>

#include "system/system_error.h"

namespace conv {

// A program conv starts on Windows (the encoder, or conv itself for each recording
// of a folder): hidden, handed its whole command line, and given its three standard
// handles, the only ones it inherits.
struct ProcessStart {
    std::string program;  // empty: the command line's first word names it
    std::string commandLine;
    HANDLE input, output, errors;
    // The job that ends it with conv: it is in it from its first instruction, so that
    // nothing of it can outlive conv, however conv ends. Null where no job could be
    // made: then it is started all the same, and may outlive conv.
    HANDLE job;
};

// Starts the process; false, with the reason in `error`, when it cannot be started.
bool StartProcess(const ProcessStart& start, PROCESS_INFORMATION* process, SystemError* error);

// A job that ends every process in it when its last handle closes; null where none
// can be made.
HANDLE JobThatEndsWithConv();

}  // namespace conv

#endif
