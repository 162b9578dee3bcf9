/*
 * Checks an ECDSA signature on curve P-256 over the SHA-256 of the data, using OpenSSL and a
 * public key in PEM form. VerifySignature takes the key first, then the signature's encoding, then
 * the verification itself, and returns at the first step that fails, so the verdict names the
 * earliest trouble. The owning pointers free their OpenSSL objects on whichever return is taken.
 */
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "os/ecdsa_p256.h"
#include "os/sha256.h"
#include "os/signature.h"

namespace {

template <class T, void (*Free)(T*)>
struct Freed {
    void operator()(T* pointer) const { Free(pointer); }
};
using Key = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY, EVP_PKEY_free>>;
using Bio = std::unique_ptr<BIO, Freed<BIO, BIO_free_all>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freed<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Freed<ECDSA_SIG, ECDSA_SIG_free>>;

// The key type is settled first, so an RSA key is refused before its group is asked for.
bool IsP256(EVP_PKEY* key) {
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1) return false;
    return std::strcmp(group, SN_X9_62_prime256v1) == 0;
}

// Exactly one DER signature, nothing before or after it.
bool WellFormed(std::string_view signature) {
    const auto* start = reinterpret_cast<const unsigned char*>(signature.data());
    const unsigned char* at = start;
    const Sig parsed(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(signature.size())));
    // Parsing moves the pointer past what it consumed: for 72 bytes with a 70-byte signature in
    // front it stops at 70, and the input is refused.
    if (!parsed || at != start + signature.size()) return false;
    // What it encodes back to must be what was given (DER, not BER).
    unsigned char* encoded = nullptr;
    const int length = i2d_ECDSA_SIG(parsed.get(), &encoded);
    // A failed encoding gives a negative length, which matches no size, so memcmp never sees its
    // null pointer.
    const bool same = length == static_cast<int>(signature.size()) &&
                      std::memcmp(encoded, signature.data(), signature.size()) == 0;
    OPENSSL_free(encoded);
    return same;
}

}  // namespace

SignatureCheck VerifySignature(std::string_view data, std::string_view signature,
                               std::string_view publicKeyPem) {
    SignatureCheck check;
    const Bio pem(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    const Key key(pem ? PEM_read_bio_PUBKEY(pem.get(), nullptr, nullptr, nullptr) : nullptr);
    // Without a readable key the result goes back as constructed, with no fingerprint.
    if (!key) return check;
    unsigned char* der = nullptr;
    const int derLength = i2d_PUBKEY(key.get(), &der);
    if (derLength <= 0) return check;
    // Hashed over the key's DER form, so line breaks in the PEM do not change it; set before the
    // curve check, so a refused key is still identified.
    check.keySha256 = Sha256Hex(
        std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(derLength)));
    OPENSSL_free(der);
    if (!IsP256(key.get())) {
        check.verdict = SignatureVerdict::KeyNotP256;
        return check;
    }
    if (!WellFormed(signature) || EcdsaRawSignature(signature).empty()) {
        check.verdict = SignatureVerdict::SignatureUnparsable;
        return check;
    }
    const DigestContext context(EVP_MD_CTX_new());
    // EVP_DigestVerify gives 0 for a mismatch and may give a negative value for an error; only 1
    // counts as good.
    const bool good =
        context &&
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                         data.size()) == 1;
    check.verdict = good ? SignatureVerdict::Good : SignatureVerdict::Wrong;
    return check;
}
