// The record's system fields on Windows: the system's preferred random
// generator for the run id, the DNS host name for the host.
#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include "os/record_fields.h"

bool SystemRandomBytes(unsigned char* bytes, std::size_t count) {
    return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::string HostName() {
    char name[256];
    DWORD length = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &length)) return "";
    return std::string(name, length);
}
