// Where the program looks for the DLLs it loads after its start. Windows
// looks in the exe's own folder first, and operators keep the exe beside
// files that others can write; the DLLs that are no KnownDLLs (winmm,
// bcrypt) are delay-loaded, and each program calls this first thing, so
// that they come from the system folder and nowhere else. Elsewhere it
// does nothing.
#pragma once

void SystemDllsOnly();
