/*
 * Turns PEM and DER into the raw bytes of a P-256 key or signature. PemPublicKeyDer undoes the
 * base64, and its result can go to IsPublicKeyInfo for the outer shape or to P256Point for the
 * point; EcdsaRawSignature works on a signature alone. The DER walks share ReadElement, which
 * splits off one element: a caller goes down through contents and on to the next sibling through
 * rest. These views point into the caller's bytes, which must outlive them.
 */
#include "os/ecdsa_p256.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::string_view PemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view PemEnd = "-----END PUBLIC KEY-----";

// SEQUENCE { SEQUENCE { OID ecPublicKey, OID prime256v1 }, BIT STRING (0 unused bits,
// then the 65 bytes of an uncompressed point) }.
constexpr std::array<unsigned char, 27> P256Prefix{
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06,
    0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A DER element: its tag, and where its contents lie. Short and long lengths
// of up to two bytes, nothing indefinite.
struct Element {
    unsigned char tag = 0;
    std::string_view contents;
    std::string_view rest;  // what follows the element
};

// A length byte with its top bit set counts the length bytes that follow: 82 01 00 gives length
// 256 and a header of 4, while 81 7F is refused because 127 fits the short form. After false,
// element may be partly filled.
bool ReadElement(std::string_view der, Element& element) {
    if (der.size() < 2) return false;
    element.tag = static_cast<unsigned char>(der[0]);
    std::size_t length = static_cast<unsigned char>(der[1]);
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 2 || der.size() < 2 + bytes) return false;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
        // DER takes the shortest form.
        if (length < 0x80 || (bytes == 2 && length < 0x100)) return false;
        header += bytes;
    }
    // The header is known to fit by now, so this subtraction cannot wrap below zero.
    if (der.size() - header < length) return false;
    element.contents = der.substr(header, length);
    element.rest = der.substr(header + length);
    return true;
}

// A DER INTEGER that is positive and fits a coordinate, as 32 bytes.
bool Coordinate(std::string_view contents, std::string& out) {
    if (contents.empty() || (static_cast<unsigned char>(contents[0]) & 0x80)) return false;
    // One leading zero only where the next byte's top bit needs it.
    if (contents.size() > 1 && contents[0] == '\0' &&
        !(static_cast<unsigned char>(contents[1]) & 0x80)) {
        return false;
    }
    // A 33-byte integer, 00 and then a byte of 80 or more, comes down to the 32 that fit.
    if (contents.size() > 1 && contents[0] == '\0') contents.remove_prefix(1);
    if (contents.size() > P256CoordinateBytes) return false;
    // Zeros go in front: a 31-byte value gets one, so s starts at offset 32 of the joined result
    // whatever the length of r.
    out.append(P256CoordinateBytes - contents.size(), '\0');
    out.append(contents);
    return true;
}

}  // namespace

std::string PemPublicKeyDer(std::string_view pem) {
    const std::size_t begin = pem.find(PemBegin);
    if (begin == std::string_view::npos) return {};
    const std::size_t bodyStart = begin + PemBegin.size();
    const std::size_t end = pem.find(PemEnd, bodyStart);
    if (end == std::string_view::npos) return {};
    std::string der;
    std::uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (const char c : pem.substr(bodyStart, end - bodyStart)) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padded) return {};
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        // Fewer than 8 bits are left over between characters, so bits shifted out at the top were
        // already written. Four characters give three bytes: count runs 6, 12 to 4, 10 to 2, 8 to
        // 0.
        if (count >= 8) {
            count -= 8;
            der.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return der;
}

bool IsPublicKeyInfo(std::string_view der) {
    Element info;
    Element algorithm;
    Element key;
    return ReadElement(der, info) && info.tag == 0x30 && info.rest.empty() &&
           ReadElement(info.contents, algorithm) && algorithm.tag == 0x30 &&
           ReadElement(algorithm.rest, key) && key.tag == 0x03 && key.rest.empty();
}

std::string P256Point(std::string_view der) {
    const std::string_view prefix(reinterpret_cast<const char*>(P256Prefix.data()),
                                  P256Prefix.size());
    // 27 bytes of prefix and 64 of coordinates: 91 in all.
    if (der.size() != prefix.size() + 2 * P256CoordinateBytes) return {};
    if (der.substr(0, prefix.size()) != prefix) return {};
    // Starts one byte early, as the prefix's last byte, 04, is also the point's first.
    return std::string(der.substr(prefix.size() - 1));
}

std::string EcdsaRawSignature(std::string_view der) {
    Element sequence;
    Element r;
    Element s;
    if (!ReadElement(der, sequence) || sequence.tag != 0x30 || !sequence.rest.empty()) return {};
    if (!ReadElement(sequence.contents, r) || r.tag != 0x02) return {};
    if (!ReadElement(r.rest, s) || s.tag != 0x02 || !s.rest.empty()) return {};
    std::string raw;
    // Both calls append to raw, so their order puts r before s.
    if (!Coordinate(r.contents, raw) || !Coordinate(s.contents, raw)) return {};
    return raw;
}
