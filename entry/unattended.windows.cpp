#include "entry/unattended.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace conv {

namespace {

// The status of a run that failed; nothing of the faulted process is trusted to
// write or clean up any more, so it ends here without running exit handlers.
LONG WINAPI EndFaultedProcess(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), 0xFFFFFFFF);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void PrepareUnattendedProcess() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndFaultedProcess);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    _setmode(_fileno(stdout), _O_TEXT);
}

}  // namespace conv
