#include <windows.h>

#include "converter/platform.windows.h"
#include "converter/run.h"
#include "converter/unattended.h"

// The one settings record of the program, there before the run starts.
static conv::Settings settings;

// A GUI-subsystem program, so that no console window opens; the run takes its
// command line from the system, not from these arguments.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    conv::PrepareUnattendedProcess();
    conv::WindowsPlatform platform;
    return conv::RunConversion(platform, settings);
}
