#include "system_dlls.h"

// A POSIX program loads no library by a name another user can plant.
void SystemDllsOnly() {}
