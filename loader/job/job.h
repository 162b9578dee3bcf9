// A job file: what a development engineer releases for a line and signs, and
// an operator only names. One JSON object:
//   {"schema": 1, "file": "Velmora8.hex", "sha256": "<64 hex digits>"}
// and any of "tags" (an object of strings), "wait" (seconds), "expect_reply"
// (a character or "0xNN"), "serial_pattern" (a regular expression) and
// "ports" (a list of ports); any other field is an error. "file" is
// relative to the job's folder. A file of more than 64 KiB is no job. With
// a key, the job's detached signature FILE.sig must verify first
// (signature.h). The job is read once, at the start, and becomes the run's
// options; an option given on the command line that says otherwise is a
// usage error.
#pragma once

#include <optional>

#include "options/options.h"

// Reads options.job and makes it the run's: the options take what it says,
// or, when it cannot be used, options.jobRefusal says why. Returns the usage
// error when an option given says otherwise than the job.
std::optional<UsageError> TakeJob(LoaderOptions& options, const GivenOptions& given);
