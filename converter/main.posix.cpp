#include "converter/platform.posix.h"
#include "converter/run.h"

// The one settings record of the program, there before the run starts.
static conv::Settings settings;

int main(int argc, char** argv) {
    conv::PosixPlatform platform(argc, argv);
    return conv::RunConversion(platform, settings);
}
