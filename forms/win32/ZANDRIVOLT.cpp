// The program ZANDRIVOLT for Windows; its start is in qv27main.
#include <windows.h>

#include "qv27main.h"
#include "system_dlls.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything loads a DLL: only those of the system folder.
    SystemDllsOnly();
    return RunApplication();
}
