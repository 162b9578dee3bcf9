// velmora8-load --report: reads logs of records (files, "-" for standard
// input), prints the yield report on standard output as text or, with
// --json, as one JSON object, and with --html writes it as a page. Opens
// no port. A line that is no record is named on standard error and counted;
// it never stops the report. See docs/events.md for the figures.
#pragma once

#include "options/options.h"

// The whole mode: the exit status (0; 5 when a log cannot be opened; 9 when
// the page cannot be written).
int RunReport(const LoaderOptions& options);
