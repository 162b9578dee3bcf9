// The hours the report counts its boards in: a moment (milliseconds since
// 1970 in UTC, as ParseIsoTime of options/option_values.h reads the records'
// times) placed in its hour, and that hour as the report writes it. Plain
// arithmetic over the civil calendar, the same on every system.
#pragma once

#include <string>

// The start of the hour that holds the moment, "2026-03-02T08:00Z".
std::string HourText(long long epochMs);
// The hour's start in milliseconds.
long long HourStart(long long epochMs);
