/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds the escaping on that. SequenceAt
 * judges a single sequence; EachSequence walks a string with it, writes invalid bytes as \xNN
 * itself and leaves valid sequences to the lambda, which is where Escaped and JsonSafe differ.
 * JsonBytes undoes JsonSafe; Escaped has no way back, since it leaves a backslash in its input
 * unmarked.
 */
#include "report/display_text.h"

#include <cstdio>

#include "cp1252.h"

namespace {

// The length of the valid UTF-8 sequence that starts at bytes[i] and its
// code point, or 0 when none starts there.
std::size_t SequenceAt(std::string_view bytes, std::size_t i, char32_t& code) {
    // i must lie inside bytes. code may be changed even when 0 is returned, so it counts only
    // together with a length.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t lowest = 0;
    // C0 and C1 could start only overlong forms of ASCII, and leads above F4 only code points past
    // U+10FFFF. They end in the last branch, as does a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // The right number of continuation bytes is not enough: E0 80 80 decodes to 0, below the
    // lowest 0x800, and ED A0 80 to the surrogate 0xD800.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string ByteEscape(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
    return text;
}

// Code points a terminal acts on rather than shows, beyond C0 and DEL.
bool IsHiddenControl(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x200E || code == 0x200F || code == 0x2028 ||
           code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool ByteEscapeAt(std::string_view text, std::size_t i) {
    return i + 3 < text.size() && text[i] == '\\' && text[i + 1] == 'x' &&
           IsHexDigit(text[i + 2]) && IsHexDigit(text[i + 3]);
}

// Walks bytes one UTF-8 sequence at a time: a byte that is no part of valid
// UTF-8 becomes \xNN, and each valid sequence is handed to write (its code
// point, its bytes and where it starts) to append as it will.
template <class Write>
std::string EachSequence(std::string_view bytes, Write write) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = SequenceAt(bytes, i, code);
        if (length == 0) {
            text += ByteEscape(static_cast<unsigned char>(bytes[i]));
            // Only one byte is passed over, so a valid sequence right after a broken lead is still
            // found: E2 41 becomes \xE2 and then A.
            ++i;
            continue;
        }
        write(text, code, bytes.substr(i, length), i);
        i += length;
    }
    return text;
}

}  // namespace

std::string DisplayText(std::string_view cp1252) {
    const std::string utf8 = Cp1252ToUtf8(cp1252);
    // The dialogs break their sentences with space, carriage return, space.
    std::string text;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '\r') {
            text += utf8[i];
            continue;
        }
        // One space on either side goes with the carriage return, so that neither line ends or
        // begins with it.
        if (!text.empty() && text.back() == ' ') text.pop_back();
        text += '\n';
        if (i + 1 < utf8.size() && utf8[i + 1] == ' ') ++i;
    }
    const std::size_t first = text.find_first_not_of('\n');
    // A text of nothing but line ends has no first character to keep and comes out empty.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
}

std::string Escaped(std::string_view bytes) {
    return EachSequence(
        bytes, [](std::string& text, char32_t code, std::string_view sequence, std::size_t) {
            if (code == 0x1B) {
                text += "\\e";
            } else if (code == '\n') {
                text += "\\n";
            } else if (code == '\r') {
                text += "\\r";
            } else if (code == '\t') {
                text += "\\t";
            } else if (code < 0x20 || code == 0x7F) {
                // Code points here are below 0x80, so the cast to one byte loses nothing.
                text += ByteEscape(static_cast<unsigned char>(code));
            } else if (IsHiddenControl(code)) {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
                text += escaped;
            } else {
                text.append(sequence);
            }
        });
}

std::string JsonSafe(std::string_view bytes) {
    return EachSequence(
        bytes, [bytes](std::string& text, char32_t, std::string_view sequence, std::size_t at) {
            // The sequence holds just the backslash, so the test looks on into the whole input.
            // The four characters \x41 become \x5Cx41, which JsonBytes turns back into \x41; a
            // backslash before anything else stays.
            if (ByteEscapeAt(bytes, at)) {
                text += "\\x5C";
            } else {
                text.append(sequence);
            }
        });
}

std::string JsonBytes(std::string_view safe) {
    std::string bytes;
    bytes.reserve(safe.size());
    for (std::size_t i = 0; i < safe.size();) {
        if (ByteEscapeAt(safe, i)) {
            // ByteEscapeAt has checked both digits, so stoi finds a number of at most 255. The
            // decoded byte is not looked at again, so a restored backslash cannot start another
            // escape.
            bytes += static_cast<char>(std::stoi(std::string(safe.substr(i + 2, 2)), nullptr, 16));
            i += 4;
        } else {
            bytes += safe[i++];
        }
    }
    return bytes;
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = SequenceAt(bytes, i, code);
        if (length == 0) return false;
        i += length;
    }
    return true;
}
