/* A DLL planted beside an exe under the name of a system DLL that is no
   KnownDLL (winmm.dll or bcrypt.dll, chosen with PLANTED_WINMM or
   PLANTED_BCRYPT): once loaded, it leaves the file PLANTED_MARK in the
   current folder, which is what an attacker's code could do in its place.
   It exports the calls the programs use, so that a program importing them
   at its start runs on. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)self;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE mark = CreateFileA(PLANTED_MARK, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    }
    return TRUE;
}

#ifdef PLANTED_WINMM
__declspec(dllexport) UINT WINAPI timeBeginPeriod(UINT period) { return period == 0; }
__declspec(dllexport) UINT WINAPI timeEndPeriod(UINT period) { return period == 0; }
#endif

#ifdef PLANTED_BCRYPT
__declspec(dllexport) LONG WINAPI BCryptGenRandom(void* algorithm, unsigned char* bytes,
                                                  ULONG count, ULONG flags) {
    (void)algorithm;
    (void)flags;
    for (ULONG i = 0; i < count; ++i) bytes[i] = 0;
    return 0;
}
__declspec(dllexport) LONG WINAPI BCryptOpenAlgorithmProvider(void** algorithm, LPCWSTR id,
                                                              LPCWSTR implementation, ULONG flags) {
    (void)id;
    (void)implementation;
    (void)flags;
    *algorithm = NULL;
    return 1;
}
__declspec(dllexport) LONG WINAPI BCryptCloseAlgorithmProvider(void* algorithm, ULONG flags) {
    (void)algorithm;
    (void)flags;
    return 0;
}
#endif
