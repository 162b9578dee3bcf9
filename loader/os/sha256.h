// SHA-256 through the system's crypto library (libcrypto on Linux, CNG on
// Windows), for the log's record of which firmware went onto which board.
#pragma once

#include <string>
#include <string_view>

// The digest of the bytes as 64 lower-case hex digits; empty if the library
// failed.
std::string Sha256Hex(std::string_view bytes);
