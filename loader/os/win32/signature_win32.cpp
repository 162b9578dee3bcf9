// The check through CNG: the PEM key's P-256 point imported as a public key
// blob, the DER signature turned into the r||s that BCryptVerifySignature
// takes, over the SHA-256 of the data.
#include <windows.h>
// bcrypt.h builds on the types windows.h declares.
#include <bcrypt.h>

#include <string>
#include <vector>

#include "os/ecdsa_p256.h"
#include "os/sha256.h"
#include "os/signature.h"

namespace {

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Algorithm() {
        if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
    }
};
struct KeyHandle {
    BCRYPT_KEY_HANDLE handle = nullptr;
    ~KeyHandle() {
        if (handle != nullptr) BCryptDestroyKey(handle);
    }
};

// The digest as bytes, through the loader's one SHA-256 (CNG's
// BCryptHash would need Windows 10).
bool Sha256(std::string_view data, unsigned char (&digest)[32]) {
    const std::string hex = Sha256Hex(data);
    if (hex.size() != 2 * sizeof digest) return false;
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        digest[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return true;
}

}  // namespace

SignatureCheck VerifySignature(std::string_view data, std::string_view signature,
                               std::string_view publicKeyPem) {
    SignatureCheck check;
    const std::string der = PemPublicKeyDer(publicKeyPem);
    if (der.empty()) return check;
    check.keySha256 = Sha256Hex(der);
    const std::string point = P256Point(der);
    if (point.empty()) {
        check.verdict = IsPublicKeyInfo(der) ? SignatureVerdict::KeyNotP256 : check.verdict;
        return check;
    }
    const std::string raw = EcdsaRawSignature(signature);
    if (raw.empty()) {
        check.verdict = SignatureVerdict::SignatureUnparsable;
        return check;
    }
    // The blob: its header, then X and Y.
    std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * P256CoordinateBytes);
    auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    header->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header->cbKey = static_cast<ULONG>(P256CoordinateBytes);
    std::copy(point.begin() + 1, point.end(), blob.begin() + sizeof(BCRYPT_ECCKEY_BLOB));
    Algorithm ecdsa;
    KeyHandle key;
    unsigned char digest[32];
    check.verdict = SignatureVerdict::Wrong;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&ecdsa.handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptImportKeyPair(ecdsa.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                            &key.handle, blob.data(),
                                            static_cast<ULONG>(blob.size()), 0)) ||
        !Sha256(data, digest)) {
        return check;
    }
    std::string rs = raw;
    if (BCRYPT_SUCCESS(BCryptVerifySignature(key.handle, nullptr, digest, sizeof digest,
                                             reinterpret_cast<PUCHAR>(rs.data()),
                                             static_cast<ULONG>(rs.size()), 0))) {
        check.verdict = SignatureVerdict::Good;
    }
    return check;
}
