// The yield report as one self-contained HTML page: the figures as tables
// and four charts drawn as inline SVG (boards per hour, loaded and failed
// stacked; first pass yield per group; the distribution of the time per
// board; failures by outcome). No script and nothing fetched from
// elsewhere; black on white with hatching in place of colour, so that it
// reads the same printed in black and white. Headings in German.
#pragma once

#include <string>
#include <vector>

#include "report/report_figures.h"

struct ReportPageFacts {
    std::vector<std::string> logs;
    std::string since;  // as given, empty for none
    std::string until;
    int notRecords = 0;
    std::vector<std::string> notes;
};

// Writes the page to path; false when it cannot be written whole. Its
// yield chart shows the first group of report (every board in one bar when
// it has none).
bool WriteReportPage(const std::string& path, const Report& report, const ReportPageFacts& facts);
