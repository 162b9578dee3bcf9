// SetDefaultDllDirectories came with Windows 8 (and an update to 7): it is
// looked up, not imported, so that a system without it still starts; there
// the current folder is at least taken out of the search for later loads.
#include <windows.h>

#include "system_dlls.h"

void SystemDllsOnly() {
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto set = kernel == nullptr ? nullptr
                                       : reinterpret_cast<SetDirectories>(reinterpret_cast<void*>(
                                             GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set != nullptr && set(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0) return;
    (void)SetDllDirectoryW(L"");
}

// Before main, too: the constructors run first, and one of them (GCC's
// stack protector taking its canary from the system's crypto provider)
// loads DLLs whose own imports are looked for in the exe's folder. This
// one runs ahead of them all (the lowest priority a program may use).
[[gnu::constructor(101)]] static void SystemDllsBeforeConstructors() { SystemDllsOnly(); }
