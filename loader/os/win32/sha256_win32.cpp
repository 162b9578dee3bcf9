// SHA-256 through CNG, the system's crypto library since Windows Vista.
#include <windows.h>
// bcrypt.h builds on the types windows.h declares.
#include <bcrypt.h>

#include <vector>

#include "os/sha256.h"

// Gives 64 lowercase hex digits, or an empty string when a CNG call fails; Sha256 in
// signature_win32.cpp recognises failure by the length.
std::string Sha256Hex(std::string_view bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return {};
    std::string hex;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        const bool ok =
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                           static_cast<ULONG>(bytes.size()), 0) == 0 &&
            BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
        // The hash object goes before the provider it was created from.
        BCryptDestroyHash(hash);
        static const char digits[] = "0123456789abcdef";
        // With ok false the digest was not filled, so hex stays empty. A byte 0xA7 gives "a", then
        // "7".
        for (std::size_t i = 0; ok && i < sizeof digest; ++i) {
            hex += digits[digest[i] >> 4];
            hex += digits[digest[i] & 0x0F];
        }
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return hex;
}
