/* The control for the planted DLLs: a program that imports winmm and
   bcrypt at its start, as the programs did before they delay-loaded them.
   Under Wine with native DLLs preferred, it must load the planted ones
   beside it; otherwise the test could not tell a planted DLL left alone
   from one the system never looks for. */
#include <windows.h>
#include <bcrypt.h>
#include <mmsystem.h>

int main(void) {
    unsigned char byte = 0;
    timeBeginPeriod(1);
    timeEndPeriod(1);
    return BCryptGenRandom(NULL, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0 ? 0 : 1;
}
