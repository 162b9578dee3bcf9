/*
 * Decides whether a log line is a board record and works out the figures from such records.
 * ReadRecordLine checks the envelope and lets ReadBoard check and copy the fields; MakeReport
 * picks records by start time and runs FiguresOf over the whole and over each group. The two
 * halves are tied by the group keys: ReadBoard stores one value per key by position, so MakeReport
 * must be given the same keys in the same order.
 */
#include "report/report_figures.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "options/option_values.h"
#include "report/outcome.h"
#include "report/report_time.h"

namespace {

using Json = nlohmann::json;

// A record's outcome is one of the loader's own (the one table in outcome.h).
bool KnownOutcome(const std::string& outcome) { return OutcomeText(outcome) != nullptr; }

// Null means that the key is absent; a key holding JSON null gives a pointer to that null value.
// The pointer leads into object and is good only as long as object lives.
const Json* Field(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// The key itself must be present, even when its value is null.
bool StringOrNull(const Json* value) { return value && (value->is_string() || value->is_null()); }

// The fields every board record has and the figures read, with their types.
bool ReadBoard(const Json& object, const std::vector<std::string>& groupKeys, BoardRecord& record) {
    const Json* host = Field(object, "host");
    const Json* port = Field(object, "port");
    const Json* serial = Field(object, "serial");
    const Json* outcome = Field(object, "outcome");
    const Json* started = Field(object, "started");
    const Json* seconds = Field(object, "seconds");
    const Json* runId = Field(object, "run_id");
    const Json* sequence = Field(object, "sequence");
    const Json* tags = Field(object, "tags");
    // Each pointer is tested before its type is asked, so a missing field refuses the line instead
    // of being dereferenced.
    if (!host || !host->is_string() || !StringOrNull(port) || !StringOrNull(serial) || !outcome ||
        !outcome->is_string() || !started || !started->is_string() || !seconds ||
        !seconds->is_number() || !runId || !runId->is_string() || !sequence ||
        !sequence->is_number_integer() || !tags || !tags->is_object()) {
        return false;
    }
    record.outcome = outcome->get<std::string>();
    // An outcome the loader does not know refuses the line, so it cannot slip into the failed
    // count.
    if (!KnownOutcome(record.outcome)) return false;
    const std::optional<long long> startedMs = ParseIsoTime(started->get<std::string>());
    record.seconds = seconds->get<double>();
    if (!startedMs || !(record.seconds >= 0)) return false;
    record.startedMs = *startedMs;
    // The caller reuses the record, so a line number from the record before must be cleared when
    // this one has none.
    record.line.reset();
    if (const Json* line = Field(object, "line")) {
        // "line" may be missing, but if present it must be a whole number from 1 up; null refuses
        // the record.
        if (!line->is_number_integer() || line->get<long long>() < 1) return false;
        record.line = line->get<int>();
    }
    // A board that stopped answering must say at which line.
    if (record.outcome == "no-reply" && !record.line) return false;
    record.host = host->get<std::string>();
    record.port = port->is_string() ? port->get<std::string>() : std::string();
    record.serial.reset();
    // An empty serial counts as none. Kept as a serial, "" would make unrelated boards look like
    // repeats of one board in the first-pass yield.
    if (serial->is_string() && !serial->get_ref<const std::string&>().empty()) {
        record.serial = serial->get<std::string>();
    }
    record.groupValues.clear();
    // Adds exactly one value per key, empty if need be, so that position k belongs to key k.
    // "host" and "port" come from the record's own fields, even if a tag has that name; a tag that
    // is missing or no string gives no value.
    for (const std::string& key : groupKeys) {
        if (key == "host") {
            record.groupValues.emplace_back(record.host);
        } else if (key == "port") {
            record.groupValues.emplace_back(record.port);
        } else {
            const Json* tag = Field(*tags, key.c_str());
            if (tag && tag->is_string()) {
                record.groupValues.emplace_back(tag->get<std::string>());
            } else {
                record.groupValues.emplace_back(std::nullopt);
            }
        }
    }
    return true;
}

// A record in the order of its start, for the first record of each serial.
struct Ranked {
    const BoardRecord* record;
    std::size_t order;  // its place in the input, for records that started at once
};

}  // namespace

LineKind ReadRecordLine(std::string_view line, const std::vector<std::string>& groupKeys,
                        BoardRecord& record) {
    // With exceptions off, broken JSON comes back as a discarded value, so a bad line is merely
    // classified and does not end the reading.
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return LineKind::NotARecord;
    const Json* schema = Field(object, "schema");
    // An object with an "event" key is refused even when its schema is 1.
    if (!schema || !schema->is_number_integer() || schema->get<long long>() != 1 ||
        Field(object, "event")) {
        return LineKind::NotARecord;
    }
    // A record without "kind" is taken as a board's. Another kind is set aside before ReadBoard,
    // which would refuse it for lacking a board's fields.
    if (const Json* kind = Field(object, "kind")) {
        if (!kind->is_string()) return LineKind::NotARecord;
        if (kind->get_ref<const std::string&>() != "board") return LineKind::OtherRecord;
    }
    return ReadBoard(object, groupKeys, record) ? LineKind::Board : LineKind::NotARecord;
}

namespace {

// The value of quantile q (0..1) of sorted values, interpolated linearly
// between the nearest ranks; values must not be empty.
double Quantile(const std::vector<double>& sorted, double q) {
    // For {10, 20, 30, 40} and q 0.95 the rank is 2.85, so the result lies 0.85 of the way from 30
    // to 40: 38.5.
    const double rank = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // Held at the last index: a single value has rank 0, and below + 1 would be past the end.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (rank - static_cast<double>(below));
}

ReportFigures FiguresOf(const std::vector<const BoardRecord*>& records) {
    ReportFigures figures;
    figures.boards = static_cast<int>(records.size());
    // With no records the yield and times stay unset. Going on would break Quantile's precondition
    // and divide by zero tries.
    if (records.empty()) return figures;
    std::vector<Ranked> ranked;
    ranked.reserve(records.size());
    std::vector<double> seconds;
    seconds.reserve(records.size());
    for (const BoardRecord* record : records) {
        ranked.push_back({record, ranked.size()});
        seconds.push_back(record->seconds);
        const bool success = record->outcome == "success";
        (success ? figures.loaded : figures.failed) += 1;
        figures.byOutcome[record->outcome] += 1;
        if (record->line) figures.failedLines[*record->line] += 1;
        // An hour gets its entry with its first board, so hours without boards do not appear.
        HourFigures& hour = figures.perHour[HourStart(record->startedMs)];
        (success ? hour.loaded : hour.failed) += 1;
    }
    std::sort(seconds.begin(), seconds.end());
    figures.medianSeconds = Quantile(seconds, 0.5);
    figures.p95Seconds = Quantile(seconds, 0.95);
    // Moved last, as both quantiles read the sorted values.
    figures.sortedSeconds = std::move(seconds);
    // Logs may be read in any order, so the start time decides which record of a serial is its
    // first. The stable sort keeps the input order for equal times.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.record->startedMs < b.record->startedMs;
    });
    // The views point at the serials inside the caller's records, which outlive this call.
    std::set<std::string_view> seen;
    int firstTries = 0;
    int firstPasses = 0;
    for (const Ranked& entry : ranked) {
        const BoardRecord& record = *entry.record;
        // Only a serial's first record is a try; a record without a serial is a try of its own. If
        // A fails and then passes, B passes and a board without serial passes, that makes 3 tries,
        // 2 passes and a yield of 2/3, with 2 serials.
        if (record.serial && !seen.insert(*record.serial).second) continue;
        ++firstTries;
        if (record.outcome == "success") ++firstPasses;
    }
    figures.serials = static_cast<int>(seen.size());
    // firstTries is at least 1 here, since the earliest record is never skipped.
    figures.firstPassYield = static_cast<double>(firstPasses) / firstTries;
    return figures;
}

}  // namespace

Report MakeReport(const std::vector<BoardRecord>& records, const std::vector<std::string>& keys,
                  const ReportFilter& filter) {
    // Pointers spare copying the records for the whole and again for each key. They are used
    // within this call only; the report holds values of its own.
    std::vector<const BoardRecord*> chosen;
    chosen.reserve(records.size());
    for (const BoardRecord& record : records) {
        if (filter.sinceMs && record.startedMs < *filter.sinceMs) continue;
        // since is included and until is not, so of two periods that meet, a board starting on the
        // boundary falls into the later one alone.
        if (filter.untilMs && record.startedMs >= *filter.untilMs) continue;
        chosen.push_back(&record);
    }
    Report report;
    report.all = FiguresOf(chosen);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::map<std::string, std::vector<const BoardRecord*>> members;
        for (const BoardRecord* record : chosen) {
            // Records without a value share a group with those whose value is an empty string,
            // such as a null port.
            members[record->groupValues[k].value_or(std::string())].push_back(record);
        }
        GroupFigures group{keys[k], {}};
        // First tries are judged anew within each group: a serial that failed on one host and
        // passed on another counts as a first try in both, so the groups' tries can add up to more
        // than the whole's.
        for (const auto& [value, list] : members) group.values.emplace(value, FiguresOf(list));
        report.groups.push_back(std::move(group));
    }
    return report;
}
