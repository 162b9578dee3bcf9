// Detached signatures of job files: ECDSA over the curve P-256 with SHA-256,
// DER-encoded as `openssl dgst -sha256 -sign private.pem` writes them,
// checked against a public key in PEM (a SubjectPublicKeyInfo, as `openssl
// ec -pubout` writes it). libcrypto on Linux, CNG on Windows: one file per
// system implements VerifySignature, the build picks the file. The key's
// fingerprint is the SHA-256 of its SubjectPublicKeyInfo (DER).
#pragma once

#include <string>
#include <string_view>

enum class SignatureVerdict {
    Good,
    KeyUnreadable,        // no public key in PEM
    KeyNotP256,           // a public key, but not one of P-256
    SignatureUnparsable,  // not exactly one DER ECDSA signature
    Wrong,                // well formed, but not made over these bytes with this key
};

struct SignatureCheck {
    SignatureVerdict verdict = SignatureVerdict::KeyUnreadable;
    std::string keySha256;  // 64 lower-case hex digits, once the key was read
};

SignatureCheck VerifySignature(std::string_view data, std::string_view signature,
                               std::string_view publicKeyPem);
