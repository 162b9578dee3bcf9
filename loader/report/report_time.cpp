/*
 * Rounds a moment down to its UTC hour in integer arithmetic; HourText starts from HourStart, so
 * both name the same hour.
 */
#include "report/report_time.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr long long MsPerHour = 3600LL * 1000;

}  // namespace

long long HourStart(long long epochMs) {
    // The remainder is negative before 1970: for -1 it is -1, corrected to 3599999, which gives
    // -3600000.
    const long long rest = epochMs % MsPerHour;
    return epochMs - (rest < 0 ? rest + MsPerHour : rest);
}

std::string HourText(long long epochMs) {
    const long long hourStart = HourStart(epochMs);
    long long days = hourStart / (24 * MsPerHour);
    long long msOfDay = hourStart % (24 * MsPerHour);
    // Likewise borrows a day: -3600000 becomes 23:00 on 1969-12-31.
    if (msOfDay < 0) {
        msOfDay += 24 * MsPerHour;
        --days;
    }
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:00Z", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  msOfDay / MsPerHour);
    return text;
}
