/*
 * Turns the text of option values into a byte, a count of milliseconds or a compiled regular
 * expression, with nullopt for text that does not fit. The time parser walks its string from left
 * to right with one shared position: each helper moves it past what it accepted, so the calls must
 * stand in the order of the text. A time is accepted only when the zone, read last, leaves the
 * position at the very end.
 */
#include "options/option_values.h"

#include <cctype>
#include <chrono>

namespace {

// Reads exactly count digits at text[at], moving at past them.
bool Digits(std::string_view text, std::size_t& at, int count, int& value) {
    // The full width must be there before a digit is read. On failure the position stays where it
    // was, but value may be overwritten already.
    if (text.size() < at + static_cast<std::size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += static_cast<std::size_t>(count);
    return true;
}

bool Take(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// The zone's offset east of UTC in minutes: "Z", "+01:00", "+0100", "-05".
bool Zone(std::string_view text, std::size_t& at, int& minutes) {
    minutes = 0;
    // No zone counts as UTC. Returning here also keeps text[at] below within the string.
    if (at == text.size()) return true;
    if (Take(text, at, 'Z')) return at == text.size();
    const char sign = text[at];
    if (sign != '+' && sign != '-') return false;
    ++at;
    int hours = 0;
    int rest = 0;
    if (!Digits(text, at, 2, hours)) return false;
    if (at < text.size()) {
        // The colon is optional, so the result of Take is dropped: "+01:30" and "+0130" both give
        // 90, "+01" alone gives 60.
        Take(text, at, ':');
        if (!Digits(text, at, 2, rest)) return false;
    }
    if (hours > 23 || rest > 59 || at != text.size()) return false;
    minutes = (hours * 60 + rest) * (sign == '-' ? -1 : 1);
    return true;
}

}  // namespace

std::optional<unsigned char> ParseReplyByte(const std::string& text) {
    // A lone digit is taken as a character, not as a number: "7" gives 55, its code, while "0x07"
    // gives 7.
    if (text.size() == 1) return static_cast<unsigned char>(text[0]);
    if (text.size() != 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text.substr(2)) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<unsigned char>(value);
}

std::optional<long long> ParseIsoTime(std::string_view text) {
    std::size_t at = 0;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!Digits(text, at, 4, year) || !Take(text, at, '-') || !Digits(text, at, 2, month) ||
        !Take(text, at, '-') || !Digits(text, at, 2, day)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millis = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        if (!Digits(text, at, 2, hour) || !Take(text, at, ':') || !Digits(text, at, 2, minute)) {
            return std::nullopt;
        }
        if (Take(text, at, ':')) {
            if (!Digits(text, at, 2, second)) return std::nullopt;
            if (Take(text, at, '.')) {
                // Milliseconds from the first three digits; more are finer than a record.
                int digits = 0;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    if (digits < 3) millis = millis * 10 + (text[at] - '0');
                    ++digits;
                    ++at;
                }
                if (digits == 0) return std::nullopt;
                // Pads a short fraction to milliseconds: ".5" is read as 5 and becomes 50, then
                // 500. From ".12789" the loop above has kept 127, and nothing is padded.
                for (; digits < 3; ++digits) millis *= 10;
            }
        }
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    int zoneMinutes = 0;
    if (!Zone(text, at, zoneMinutes)) return std::nullopt;
    const long long days = std::chrono::sys_days{date}.time_since_epoch().count();
    // The offset counts east of UTC, so it is subtracted: "2026-03-02T08:15+01:00" is 20514 days
    // and 29700 seconds, less 3600, which is 07:15 UTC.
    const long long seconds =
        days * 86400 + hour * 3600LL + minute * 60LL + second - zoneMinutes * 60LL;
    return seconds * 1000 + millis;
}

std::optional<std::regex> SerialPattern(const std::string& text, std::string& error) {
    try {
        // The constructor throws for a malformed pattern such as "SN-[0-9"; the handler turns that
        // into nullopt and a message.
        return std::regex(text, std::regex::ECMAScript);
    } catch (const std::regex_error& fault) {
        error = fault.what();
        return std::nullopt;
    }
}
