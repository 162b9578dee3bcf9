/*
 * Makes a random UUID and a UTC time as text, from platform functions that supply the random bytes
 * and the calendar fields. Both results are an empty string when the platform function fails.
 */
#include "record_fields.h"

#include <cstdio>
#include <ctime>

std::string RandomUuid() {
    unsigned char bytes[16];
    if (!SystemRandomBytes(bytes, sizeof bytes)) return "";
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string uuid;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        uuid += digits[bytes[i] >> 4];
        uuid += digits[bytes[i] & 0x0F];
    }
    return uuid;
}

std::string UtcIsoMillis(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // Whole seconds rounded down, also before 1970, so the milliseconds stay 0 to 999.
    const auto since = floor<milliseconds>(moment.time_since_epoch());
    // One millisecond before 1970 becomes second -1 and 999 ms, so the text ends in 23:59:59.999Z.
    const auto seconds = floor<std::chrono::seconds>(since);
    const int millis = static_cast<int>((since - seconds).count());
    std::tm calendar{};
    if (!UtcCalendar(static_cast<std::time_t>(seconds.count()), calendar)) return "";
    char text[80];  // room for any year the calendar can hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", calendar.tm_year + 1900,
                  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                  calendar.tm_sec, millis);
    return text;
}
