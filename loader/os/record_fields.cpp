#include "os/record_fields.h"

#include <cstdio>

std::string RandomUuid() {
    unsigned char bytes[16];
    if (!SystemRandomBytes(bytes, sizeof bytes)) return "";
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string uuid;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        uuid += digits[bytes[i] >> 4];
        uuid += digits[bytes[i] & 0x0F];
    }
    return uuid;
}

std::string UtcIsoMillis(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // The calendar of the standard library, not gmtime: the same on every
    // system, also before 1970, rounded down so the milliseconds stay 0 to 999.
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<milliseconds>(moment - day)};
    char text[80];  // room for any year the calendar can hold
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}
