// --check-only: the firmware check of the file alone, nothing opened but the
// file, as the operator reads it (its figures on standard output, an
// overlap a warning line on standard error, a fault the lines that say it)
// or with --json as one "check" event. The release the options name is
// checked too, as before a download.
#pragma once

#include <string>
#include <vector>

#include "options/options.h"

struct CheckOnlyResult {
    int exitStatus = 0;
    std::string out;               // for standard output
    std::vector<std::string> err;  // lines for standard error, without their ends
};
CheckOnlyResult CheckOnly(const LoaderOptions& options);
