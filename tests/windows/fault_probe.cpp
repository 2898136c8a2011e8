// Prepared as conv.exe prepares itself, writes one line, then reads through a
// null pointer: the process must end with 0xFFFFFFFF and write nothing more.
#include <windows.h>

#include <cstdio>

#include "entry/unattended.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    conv::PrepareUnattendedProcess();
    std::fputs("before the fault\n", stdout);
    volatile int* nowhere = nullptr;
    const int value = *nowhere;
    std::printf("after the fault %d\n", value);
    return 0;
}
