#include "converter/program.posix.h"
#include "converter/run.h"
#include "converter/sweep.h"
#include "converter/system.h"

// The one settings record of the program, there before the run starts.
static conv::Settings settings;

int main(int argc, char** argv) {
    conv::PosixProgram program(argc, argv);
    conv::SystemFolder folders;
    const std::string folder = conv::FolderToSweep(program, folders);
    int status;
    if (!folder.empty()) {
        conv::SystemChildren children;
        status = conv::SweepFolder(program, folder, folders, children);
    } else {
        conv::SystemFiles files;
        conv::SystemEncoder encoder;
        conv::SystemLog log;
        status = conv::RunConversion(program, files, encoder, log, settings);
    }
    program.EndAsAsked();
    return status;
}
