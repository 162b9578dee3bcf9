// The run on one port: its firmware read (from the file, or in a batch's
// child from its parent), then one board, or with --repeat the station
// (station.h). Its events go to standard output as progress, or with
// --json as they are; the texts for the operator go to standard error, the
// live line ended before them and drawn anew after.
#pragma once

#include "job/port_choice.h"
#include "options/options.h"

// The run's exit status.
int RunOnePort(const PortChoice& port, const LoaderOptions& options);
