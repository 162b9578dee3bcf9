// The signature of a job file: the check itself, and the byte work that the
// Windows check (CNG takes raw values) does before it, compared here with
// what libcrypto makes of the same keys and signatures.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "os/ecdsa_p256.h"
#include "os/signature.h"

namespace {

// Makes throwaway EC keys with libcrypto, signs job text with them and holds the results against
// EcdsaRawSignature, PemPublicKeyDer, P256Point and VerifySignature. KeyPair is the one source of
// keys and signatures: its PEM text is what the checked functions are given, while its DER form
// and its encoded point are values to compare with. The tests go from the signature's bytes to the
// key's bytes and end with the whole check; they share only the text Job, as each makes its own
// keys.
struct KeyPair {
    EVP_PKEY* key = nullptr;
    explicit KeyPair(const char* curve) { key = EVP_EC_gen(curve); }
    ~KeyPair() { EVP_PKEY_free(key); }
    // The memory BIO owns the bytes that data points at, so they are copied into the string before
    // BIO_free; the size is needed because the buffer has no closing zero.
    std::string PublicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        return pem;
    }
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, which OPENSSL_free must
    // release after the copy.
    std::string PublicDer() const {
        unsigned char* der = nullptr;
        const int size = i2d_PUBKEY(key, &der);
        std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
        OPENSSL_free(der);
        return bytes;
    }
    std::string Sign(const std::string& data) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        std::size_t size = 0;
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
        EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size());
        std::string signature(size, '\0');
        // The call above had no buffer and gave only the largest size; this one sets the real one,
        // which DER may make shorter. Without the resize below, zero bytes could trail the
        // signature, and bytes after it are refused.
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(context);
        signature.resize(size);
        return signature;
    }
};

// Pads on the left to 32 bytes: the number 1 becomes 31 zero bytes and 0x01.
std::string Padded(const BIGNUM* number) {
    std::string bytes(32, '\0');
    BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), 32);
    return bytes;
}

const std::string Job = R"({"schema": 1, "file": "Velmora8.hex", "sha256": "00"})";

TEST(Signature, RawFormIsRAndSOfTheDerSignature) {
    const KeyPair pair("P-256");
    // Many signatures: some have r or s with a leading zero byte, or below
    // 32 bytes, which DER writes shorter.
    for (int i = 0; i < 200; ++i) {
        const std::string signature = pair.Sign(Job + std::to_string(i));
        // d2i_ECDSA_SIG moves the pointer it is given, hence a pointer of its own.
        const auto* at = reinterpret_cast<const unsigned char*>(signature.data());
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(signature.size()));
        ASSERT_NE(parsed, nullptr);
        const std::string expected =
            Padded(ECDSA_SIG_get0_r(parsed)) + Padded(ECDSA_SIG_get0_s(parsed));
        // r and s still belong to parsed, so this comes after both are copied.
        ECDSA_SIG_free(parsed);
        ASSERT_EQ(EcdsaRawSignature(signature), expected) << "signature " << i;
    }
}

TEST(Signature, RawFormRefusesAnythingButOneDerSignature) {
    const KeyPair pair("P-256");
    const std::string signature = pair.Sign(Job);
    EXPECT_EQ(EcdsaRawSignature(signature + "x"), "") << "bytes after it";
    EXPECT_EQ(EcdsaRawSignature(signature.substr(0, signature.size() - 1)), "") << "cut short";
    EXPECT_EQ(EcdsaRawSignature(""), "");
    std::string otherTag = signature;
    otherTag[0] = 0x31;
    EXPECT_EQ(EcdsaRawSignature(otherTag), "") << "a SET, not a SEQUENCE";
    // A negative r (its top bit set without the zero byte DER needs).
    const std::string negative("\x30\x06\x02\x01\x80\x02\x01\x01", 8);
    EXPECT_EQ(EcdsaRawSignature(negative), "");
    // A zero byte that is not needed.
    const std::string padded("\x30\x07\x02\x02\x00\x01\x02\x01\x01", 9);
    EXPECT_EQ(EcdsaRawSignature(padded), "");
    // r of 33 bytes beyond the leading zero: no P-256 value.
    std::string tooLong = "\x30\x27\x02\x22";
    tooLong += std::string(1, '\0') + std::string(33, '\x7F');
    tooLong += std::string("\x02\x01\x01", 3);
    EXPECT_EQ(EcdsaRawSignature(tooLong), "");
}

TEST(Signature, ThePointOfAP256KeyAndNoOther) {
    const KeyPair pair("P-256");
    const std::string der = PemPublicKeyDer(pair.PublicPem());
    EXPECT_EQ(der, pair.PublicDer());
    EXPECT_TRUE(IsPublicKeyInfo(der));
    const std::string point = P256Point(der);
    ASSERT_EQ(point.size(), 65u);
    unsigned char encoded[65];
    std::size_t size = 0;
    EVP_PKEY_get_octet_string_param(pair.key, "encoded-pub-key", encoded, sizeof encoded, &size);
    EXPECT_EQ(point, std::string(reinterpret_cast<char*>(encoded), size));

    const KeyPair p384("P-384");
    const std::string other = PemPublicKeyDer(p384.PublicPem());
    // A P-384 key is well formed, so only P256Point can turn it down.
    EXPECT_TRUE(IsPublicKeyInfo(other));
    EXPECT_EQ(P256Point(other), "");
    EXPECT_EQ(PemPublicKeyDer("-----BEGIN PUBLIC KEY-----\nnot base64!\n-----END PUBLIC KEY-----"),
              "");
    EXPECT_EQ(PemPublicKeyDer("no key here"), "");
}

TEST(Signature, VerifiesTheSignedBytesWithTheirKeyOnly) {
    const KeyPair pair("P-256");
    const KeyPair other("P-256");
    const KeyPair p384("P-384");
    const std::string signature = pair.Sign(Job);

    const SignatureCheck good = VerifySignature(Job, signature, pair.PublicPem());
    EXPECT_EQ(good.verdict, SignatureVerdict::Good);
    EXPECT_EQ(good.keySha256.size(), 64u);
    EXPECT_EQ(VerifySignature(Job + " ", signature, pair.PublicPem()).verdict,
              SignatureVerdict::Wrong);
    EXPECT_EQ(VerifySignature(Job, signature, other.PublicPem()).verdict, SignatureVerdict::Wrong);
    EXPECT_NE(VerifySignature(Job, signature, other.PublicPem()).keySha256, good.keySha256);
    EXPECT_EQ(VerifySignature(Job, p384.Sign(Job), p384.PublicPem()).verdict,
              SignatureVerdict::KeyNotP256);
    // Without its first byte the signature has lost the SEQUENCE tag.
    EXPECT_EQ(VerifySignature(Job, signature.substr(1), pair.PublicPem()).verdict,
              SignatureVerdict::SignatureUnparsable);
    EXPECT_EQ(VerifySignature(Job, signature, "no key").verdict, SignatureVerdict::KeyUnreadable);
}

}  // namespace
