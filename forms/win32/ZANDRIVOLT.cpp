// The program ZANDRIVOLT for Windows; its start is in qv27main.
#include <windows.h>

#include "qv27main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunApplication(); }
