// What the loader refuses before it sends anything, and the texts that say
// why: at a run's start the ports and the log (RefuseBeforeStart), before
// each board's download its firmware (FailsBeforeDownload). A board whose
// firmware is refused still gets its outcome and record; a run refused at
// its start loads no board at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/firmware_image.h"
#include "job/port_choice.h"
#include "options/options.h"
#include "report/outcome.h"

// The outcome before any port is opened, when there is one: the file cannot
// be opened, is too large, is not the released one (its job cannot be used,
// or its SHA-256 is another, checked even with --no-check) or fails the
// check. messages gets what to tell the operator.
bool FailsBeforeDownload(const FirmwareAhead& firmware, bool check, Outcome& outcome,
                         std::vector<std::string>& messages);

// Refusals before anything is opened or sent: a port named twice (exit 1;
// ports are the options' ports as chosen), a log that cannot be written (9),
// the own terminal as the port (2). Returns the exit status; messages gets
// what to tell the operator.
std::optional<int> RefuseBeforeStart(const std::vector<PortChoice>& ports,
                                     const LoaderOptions& options,
                                     std::vector<std::string>& messages);
