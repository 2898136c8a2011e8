#include "converter/program.posix.h"
#include "converter/run.h"
#include "converter/system.h"

// The one settings record of the program, there before the run starts.
static conv::Settings settings;

int main(int argc, char** argv) {
    conv::PosixProgram program(argc, argv);
    conv::SystemFiles files;
    conv::SystemEncoder encoder;
    conv::SystemLog log;
    const int status = conv::RunConversion(program, files, encoder, log, settings);
    program.EndAsAsked();
    return status;
}
