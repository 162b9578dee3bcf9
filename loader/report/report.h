// velmora8-load --report: reads logs of records (files, "-" for standard
// input), prints the yield report on standard output as text or, with
// --json, as one JSON object, and with --html writes it as a page. Opens
// no port. A line that is no record is named on standard error and counted;
// it never stops the report. See docs/events.md for the figures.
#pragma once

#include <string>
#include <vector>

#include "options/options.h"
#include "report/events.h"
#include "report/report_figures.h"

struct ReportInput {
    std::vector<BoardRecord> records;
    int notRecords = 0;
    // "loads.log: Zeile 3: kein Datensatz", one for each line that is no record.
    std::vector<std::string> notes;
};

// Reads every log into input; a log that cannot be opened (or read) ends
// the reading: its name is returned, and the input holds what came before.
std::optional<std::string> ReadReportLogs(const std::vector<std::string>& logs,
                                          const std::vector<std::string>& groupKeys,
                                          ReportInput& input);

// The report as --json prints it.
Event ReportJson(const Report& report, int notRecords);
// The report as it is printed on a terminal.
std::string ReportText(const Report& report, int notRecords);

// The whole mode: the exit status (0; 5 when a log cannot be opened; 9 when
// the page cannot be written).
int RunReport(const LoaderOptions& options);
