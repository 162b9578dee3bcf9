// The values of options that need more than the parser's own checks, read
// the one way wherever they come from (the command line, a job file, a
// log's records): the reply a line must get, an ISO 8601 time, and the
// regular expression a serial must match.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>

// The reply a line must get, as --expect-reply and a job's expect_reply
// give it: one character, or 0xNN (two hex digits, either case).
std::optional<unsigned char> ParseReplyByte(const std::string& text);

// Milliseconds since 1970 in UTC of "2026-03-02", "2026-03-02T08:15",
// "2026-03-02T08:15:04", with ".127" and a zone ("Z", "+01:00", "-0500")
// each optional; a space may stand for the "T". A time without a zone is
// UTC. nullopt for anything else, a 30 February included. --since and
// --until take these, and the records' own times are read with it.
std::optional<long long> ParseIsoTime(std::string_view text);

// --serial-pattern's regular expression (ECMAScript), or nothing when it is
// none: error gets why, as the library says it.
std::optional<std::regex> SerialPattern(const std::string& text, std::string& error);
