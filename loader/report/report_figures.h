// The yield report's figures over board records of the log. A line is a
// board record when it is a JSON object of schema 1 without "event" whose
// "kind" is "board" or absent, with the fields the figures need; other
// records of schema 1 (a station's own) are passed over, anything else is
// no record. The figures are plain values; reading files and printing are
// report.h's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct BoardRecord {
    std::string host;
    std::string port;                   // empty for a null port
    std::optional<std::string> serial;  // nullopt for a null serial
    std::string outcome;
    long long startedMs = 0;  // epoch milliseconds, UTC
    double seconds = 0;
    std::optional<int> line;  // a no-reply's line
    // The values of the grouping keys asked for, in their order; nullopt
    // where the record has no such tag.
    std::vector<std::optional<std::string>> groupValues;
};

enum class LineKind { Board, OtherRecord, NotARecord };

// Reads one line; a board record is put into record, with the values of
// groupKeys ("host", "port" or a tag's name).
LineKind ReadRecordLine(std::string_view line, const std::vector<std::string>& groupKeys,
                        BoardRecord& record);

struct HourFigures {
    int loaded = 0;
    int failed = 0;
};

struct ReportFigures {
    int boards = 0;
    int serials = 0;  // distinct serials
    int loaded = 0;
    int failed = 0;
    // First pass yield: of the distinct serials and the boards without a
    // serial (each counts on its own), the share whose first record (by its
    // start) is a success. nullopt without boards.
    std::optional<double> firstPassYield;
    std::map<std::string, int> byOutcome;  // every outcome seen, success included
    std::map<int, int> failedLines;  // the line a no-reply or a line-refused failed at -> boards
    // Time per board, every board's seconds: median and 95th percentile,
    // interpolated between the nearest ranks. nullopt without boards.
    std::optional<double> medianSeconds;
    std::optional<double> p95Seconds;
    std::map<long long, HourFigures> perHour;  // the hour's start (epoch ms) -> boards
    std::vector<double> sortedSeconds;         // every board's time, for its distribution
};

struct ReportFilter {
    std::optional<long long> sinceMs;  // boards started at or after
    std::optional<long long> untilMs;  // boards started before
};

struct GroupFigures {
    std::string key;                              // "host", "port" or a tag
    std::map<std::string, ReportFigures> values;  // "" for boards without the key
};

struct Report {
    ReportFigures all;
    std::vector<GroupFigures> groups;  // one for each grouping key, in order
};

// The figures of the records that pass the filter, and of each group.
Report MakeReport(const std::vector<BoardRecord>& records, const std::vector<std::string>& keys,
                  const ReportFilter& filter);
