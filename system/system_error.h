#ifndef CONV_SYSTEM_SYSTEM_ERROR_H
#define CONV_SYSTEM_SYSTEM_ERROR_H

#include <string>

namespace conv {

// Why the system refused an operation: its own code (errno on POSIX, GetLastError
// on Windows) and its own words for it. Every seam operation that can fail fills
// one in the same call that reports the failure.
struct SystemError {
    int code = 0;
    std::string words;
};

// The error the calling thread's last failed system call left. One per platform.
SystemError LastSystemError();

}  // namespace conv

#endif
