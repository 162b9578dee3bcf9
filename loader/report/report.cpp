/*
 * Turns logs of board records into the yield report. RunReport has ReadReportLogs split each log
 * into lines and sort them by ReadRecordLine, passes the board records to MakeReport, then writes
 * the page if one is asked for and last the text or JSON on standard output. Notes and errors go
 * to standard error, so that standard output carries nothing but the report. FiguresJson and
 * FiguresText serve the whole and the groups alike.
 */
#include "report/report.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "options/option_values.h"
#include "report/display_text.h"
#include "report/events.h"
#include "report/loader_messages.h"
#include "report/loader_texts.h"
#include "report/outcome.h"
#include "report/output_queue.h"
#include "report/report_figures.h"
#include "report/report_html.h"
#include "report/report_texts.h"
#include "report/report_time.h"

namespace {

// What the logs gave, in the order read; MakeReport relies on that order for records that started
// at the same moment. notRecords and notes grow together, one for each refused line.
struct ReportInput {
    std::vector<BoardRecord> records;
    int notRecords = 0;
    // "loads.log: Zeile 3: kein Datensatz", one for each line that is no record.
    std::vector<std::string> notes;
};

// The whole of a log; false when it cannot be opened or read.
bool ReadWhole(const std::string& log, std::string& text) {
    const bool standardInput = log == "-";
    std::FILE* file = standardInput ? stdin : std::fopen(log.c_str(), "rb");
    if (!file) return false;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // fread returns 0 at the end and on an error alike, so ferror tells them apart, and it has to
    // be asked before the file is closed. On failure text may already hold a part of the log.
    const bool failed = std::ferror(file) != 0;
    // Standard input was not opened here, so it stays open.
    if (!standardInput) std::fclose(file);
    return !failed;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    // Text beyond 63 characters is cut, not written past the buffer.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

Event OptionalNumber(const std::optional<double>& value) {
    // A figure that cannot be worked out becomes null, so its key is still there for whoever reads
    // the JSON.
    return value ? Event(*value) : Event(nullptr);
}

Event FiguresJson(const ReportFigures& figures) {
    // Made an object explicitly, as perHour is made an array, so that a report without boards
    // shows {} and [] and not null.
    Event byOutcome = Event::object();
    for (const auto& [outcome, count] : figures.byOutcome) byOutcome[outcome] = count;
    Event failedLines = Event::object();
    for (const auto& [line, count] : figures.failedLines) {
        failedLines[std::to_string(line)] = count;
    }
    Event perHour = Event::array();
    for (const auto& [hour, counts] : figures.perHour) {
        perHour.push_back(
            {{"hour", HourText(hour)}, {"loaded", counts.loaded}, {"failed", counts.failed}});
    }
    // The yield stays a fraction from 0 to 1 here, while FiguresText shows it as a percentage.
    return {{"boards", figures.boards},
            {"serials", figures.serials},
            {"loaded", figures.loaded},
            {"failed", figures.failed},
            {"first_pass_yield", OptionalNumber(figures.firstPassYield)},
            {"by_outcome", byOutcome},
            {"failed_lines", failedLines},
            {"seconds",
             {{"median", OptionalNumber(figures.medianSeconds)},
              {"p95", OptionalNumber(figures.p95Seconds)}}},
            {"per_hour", perHour}};
}

// Puts indent before every line, which lets ReportText set a group's figures below its heading
// with the same code that prints the whole. Empty lists are left out together with their headings.
std::string FiguresText(const ReportFigures& figures, const std::string& indent) {
    std::string text;
    const auto line = [&](const std::string& label, const std::string& value) {
        text += indent + label + ": " + value + "\n";
    };
    line("boards", std::to_string(figures.boards));
    line("serials", std::to_string(figures.serials));
    line("loaded", std::to_string(figures.loaded));
    line("failed", std::to_string(figures.failed));
    // A yield of 0.875 prints as "87.5 %"; with no boards chosen there is no yield, and "-" stands
    // in its place.
    line("first-pass yield",
         figures.firstPassYield ? Fixed(*figures.firstPassYield * 100, 1) + " %" : "-");
    // FiguresOf sets the median and p95 together, so testing the median also covers reading p95.
    if (figures.medianSeconds) {
        line("time per board", "median " + Fixed(*figures.medianSeconds, 1) + " s, p95 " +
                                   Fixed(*figures.p95Seconds, 1) + " s");
    }
    if (!figures.byOutcome.empty()) {
        text += indent + "outcomes:\n";
        for (const auto& [outcome, count] : figures.byOutcome) {
            text += indent + "  " + outcome + ": " + std::to_string(count) + "\n";
        }
    }
    if (!figures.failedLines.empty()) {
        text += indent + "no reply at line:\n";
        for (const auto& [number, count] : figures.failedLines) {
            text += indent + "  " + std::to_string(number) + ": " + std::to_string(count) + "\n";
        }
    }
    if (!figures.perHour.empty()) {
        text += indent + "boards per hour:\n";
        for (const auto& [hour, counts] : figures.perHour) {
            text += indent + "  " + HourText(hour) + ": " + std::to_string(counts.loaded) +
                    " loaded, " + std::to_string(counts.failed) + " failed\n";
        }
    }
    return text;
}

std::string NoteFor(const std::string& log, std::size_t number) {
    return log + ": " + loader_texts::LineLabel + std::to_string(number) + report_texts::NotARecord;
}

// Reads every log into input; a log that cannot be opened (or read) ends
// the reading: its name is returned, and the input holds what came before.
std::optional<std::string> ReadReportLogs(const std::vector<std::string>& logs,
                                          const std::vector<std::string>& groupKeys,
                                          ReportInput& input) {
    // One record is reused for all lines. A refused line may leave it half filled, so it is copied
    // into the input just for LineKind::Board, and ReadBoard resets the optional parts that an
    // earlier line may have set.
    BoardRecord record;
    for (const std::string& log : logs) {
        std::string text;
        if (!ReadWhole(log, text)) return log;
        std::size_t number = 0;
        std::size_t at = 0;
        // A newline at the very end starts no further line, while a last line without one is still
        // read: for "a\nb" the second pass ends at 3 and sets at to 4, past the size. The views
        // point into text, which must not change during the loop.
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + at, end - at);
            at = end + 1;
            // Counted before blank lines are skipped, so that the numbers in the notes match those
            // an editor shows.
            ++number;
            // Has to come before the blank test: the "\r" left of an empty line with a Windows
            // line end is neither space nor tab, and the line would be reported as no record.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // A blank line (the end of a file written by hand) is nothing at all.
            if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
            switch (ReadRecordLine(line, groupKeys, record)) {
                case LineKind::Board:
                    input.records.push_back(record);
                    break;
                // A valid record of another kind is passed over without a note and without being
                // counted.
                case LineKind::OtherRecord:
                    break;
                case LineKind::NotARecord:
                    ++input.notRecords;
                    input.notes.push_back(NoteFor(log == "-" ? "stdin" : log, number));
                    break;
            }
        }
    }
    return std::nullopt;
}

// The report as --json prints it.
Event ReportJson(const Report& report, int notRecords) {
    // The figures of the whole form the top level, and the count of refused lines and the groups
    // are added beside them. "groups" is absent when there are none.
    Event json = FiguresJson(report.all);
    json["not_records"] = notRecords;
    if (!report.groups.empty()) {
        Event groups = Event::object();
        for (const GroupFigures& group : report.groups) {
            Event values = Event::object();
            for (const auto& [value, figures] : group.values) values[value] = FiguresJson(figures);
            groups[group.key] = values;
        }
        json["groups"] = groups;
    }
    return json;
}

// The report as it is printed on a terminal.
std::string ReportText(const Report& report, int notRecords) {
    std::string text = FiguresText(report.all, "");
    if (notRecords > 0) text += "lines that are no record: " + std::to_string(notRecords) + "\n";
    for (const GroupFigures& group : report.groups) {
        for (const auto& [value, figures] : group.values) {
            // MakeReport gathers records without a value under the empty string. The text gives
            // that group a label, while the JSON keeps "" as its key.
            text += "\n" + group.key + " " +
                    (value.empty() ? DisplayText(report_texts::WithoutValue) : value) + ":\n";
            text += FiguresText(figures, "  ");
        }
    }
    return text;
}

}  // namespace

int RunReport(const LoaderOptions& options) {
    ReportInput input;
    // Without --by the page still shows the yield per host.
    const std::vector<std::string> keys =
        options.reportBy.empty() ? std::vector<std::string>{"host"} : options.reportBy;
    // One log that cannot be read ends the run before any figures are printed, even if earlier
    // logs were read in full, so a partial report is not taken for a whole one.
    if (const std::optional<std::string> missing = ReadReportLogs(options.report, keys, input)) {
        WriteText(stderr, FileCannotBeOpenedText(*missing) + "\n");
        return ExitStatus(Outcome::FileCannotBeOpened);
    }
    for (const std::string& note : input.notes) WriteText(stderr, note + "\n");
    // A limit whose option is empty stays unset and excludes nothing.
    ReportFilter filter;
    if (!options.since.empty()) filter.sinceMs = ParseIsoTime(options.since);
    if (!options.until.empty()) filter.untilMs = ParseIsoTime(options.until);
    Report report = MakeReport(input.records, keys, filter);
    if (!options.html.empty()) {
        const ReportPageFacts facts{options.report, options.since, options.until, input.notRecords,
                                    input.notes};
        if (!WriteReportPage(options.html, report, facts)) {
            WriteText(stderr, DisplayText(report_texts::PageCannotBeWrittenBefore) + options.html +
                                  DisplayText(report_texts::PageCannotBeWrittenAfter) + "\n");
            // Returns before the report is printed, so a failed page leaves standard output empty.
            return ExitLogCannotBeWritten;
        }
    }
    // The groups by host were made for the page alone. Clearing them must wait until the page is
    // written, and must come before both the JSON and the text.
    if (options.reportBy.empty()) report.groups.clear();
    if (options.json) {
        WriteText(stdout, EventLine(ReportJson(report, input.notRecords)));
    } else {
        WriteText(stdout, ReportText(report, input.notRecords));
    }
    return ExitSuccess;
}
