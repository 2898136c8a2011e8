#include <windows.h>

#include "entry/unattended.h"
#include "run/run.h"
#include "run/sweep.h"
#include "system/encoder.h"
#include "system/files.h"
#include "system/log.h"
#include "system/program.windows.h"

// The one settings record of the program, there before the run starts.
static conv::Settings settings;

// A GUI-subsystem program, so that no console window opens; the run takes its
// command line from the system, not from these arguments.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    conv::PrepareUnattendedProcess();
    conv::WindowsProgram program;
    conv::SystemFolder folders;
    conv::SystemOwner owner;
    conv::SystemLog log;
    const std::string folder = conv::FolderToSweep(program, folders);
    if (!folder.empty()) {
        conv::SystemChildren children;
        return conv::SweepFolder(program, folder, folders, children, owner, log, settings);
    }
    conv::SystemFiles files;
    conv::SystemEncoder encoder;
    return conv::RunConversion(program, files, encoder, log, owner, settings);
}
