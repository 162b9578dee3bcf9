// The encodings around a P-256 ECDSA signature, for a system whose crypto
// interface takes raw values (Windows CNG): the DER of a PEM public key, the
// curve point of a P-256 SubjectPublicKeyInfo, and the r||s form of a DER
// signature. Plain byte work, strict: anything but exactly the expected
// structure is refused.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::size_t P256CoordinateBytes = 32;

// The bytes of the PEM's "PUBLIC KEY" block; empty when there is none or its
// base64 is broken.
std::string PemPublicKeyDer(std::string_view pem);

// True when der is one SubjectPublicKeyInfo (of any algorithm): an
// algorithm and a bit string, nothing more.
bool IsPublicKeyInfo(std::string_view der);

// The uncompressed point (0x04, X, Y: 65 bytes) of a P-256
// SubjectPublicKeyInfo; empty for any other key.
std::string P256Point(std::string_view der);

// r and s of a DER ECDSA-Sig-Value, each as 32 big-endian bytes, one after
// the other; empty when der is not exactly one such value for P-256.
std::string EcdsaRawSignature(std::string_view der);
