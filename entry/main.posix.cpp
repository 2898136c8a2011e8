#include "run/run.h"
#include "run/sweep.h"
#include "system/encoder.h"
#include "system/files.h"
#include "system/log.h"
#include "system/program.posix.h"

// The one settings record of the program, there before the run starts.
static conv::Settings settings;

int main(int argc, char** argv) {
    conv::PosixProgram program(argc, argv);
    conv::SystemFolder folders;
    conv::SystemOwner owner;
    conv::SystemLog log;
    const std::string folder = conv::FolderToSweep(program, folders);
    int status;
    if (!folder.empty()) {
        conv::SystemChildren children;
        status = conv::SweepFolder(program, folder, folders, children, owner, log, settings);
    } else {
        conv::SystemFiles files;
        conv::SystemEncoder encoder;
        status = conv::RunConversion(program, files, encoder, log, owner, settings);
    }
    // A run that has converted its recording ends 0, whatever stop came in its last
    // step: that status is what a sweep, or a script, counts.
    if (!folder.empty() || status != conv::ExitConverted) program.EndAsAsked();
    return status;
}
