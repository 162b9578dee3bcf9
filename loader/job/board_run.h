// One board's job from start to end: its start event, the log looked at
// again and the firmware's refusals before the port is touched, the
// --before-board hook, the engine's download of exactly the firmware's
// bytes through the loader's platform, the port closed and put back as it
// was, the board's record on the disk before its outcome is shown, and
// the --after-board hook with that record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/firmware_image.h"
#include "job/port_choice.h"
#include "options/options.h"
#include "report/board_record.h"
#include "report/events.h"
#include "report/outcome.h"

// The context of a board of the run on the port: the port as named and its
// device, the run's tags and id, the board's number at its station and the
// serial read for it.
BoardContext ContextFor(const LoaderOptions& options, const PortChoice& port, int sequence = 1,
                        std::optional<std::string> serial = std::nullopt);

// Runs one board's job on the port; returns its exit status. messages gets
// the texts the operator is to see, in order; outcome, when given, how it
// ended. sequence and serial are the board's at a station; reload says its
// serial loaded a board before (--allow-reload).
int RunBoard(const PortChoice& port, const LoaderOptions& options, const FirmwareAhead& firmware,
             const EventSink& sink, std::vector<std::string>& messages, int sequence = 1,
             const std::optional<std::string>& serial = std::nullopt, Outcome* outcome = nullptr,
             bool reload = false);
