// The run's options as the command line gives them: parsed and each value
// checked (options/options.h), a job named with --job read into them
// (job.h), the whole checked, and last the options that only a batch's
// parent gives its child (--from-parent, --run-id, --auto-device) refused
// when they come without the parent's pipe on standard input or with a
// firmware size the parent could not have sent. Nothing is printed here.
#pragma once

#include "options/options.h"

ParsedOptions TakeCommandLine(int argc, char** argv);
