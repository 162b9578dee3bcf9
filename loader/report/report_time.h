// Times as the report reads and writes them: the records' UTC times
// ("2026-03-02T08:15:04.127Z") and the ISO 8601 forms --since and --until
// take, each as milliseconds since 1970 in UTC. Plain arithmetic over the
// civil calendar, the same on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "2026-03-02", "2026-03-02T08:15", "2026-03-02T08:15:04", with ".127" and a
// zone ("Z", "+01:00", "-0500") each optional; a space may stand for the
// "T". A time without a zone is UTC. nullopt for anything else, a 30
// February included.
std::optional<long long> ParseIsoTime(std::string_view text);

// The start of the hour that holds the moment, "2026-03-02T08:00Z".
std::string HourText(long long epochMs);
// The hour's start in milliseconds.
long long HourStart(long long epochMs);
