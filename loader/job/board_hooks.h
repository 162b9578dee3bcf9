// The factory's programs around each board (os/hooks.h runs them): what
// --before-board says decides whether the board is loaded at all; what
// --after-board says, with the board's record on its input, changes nothing
// of the board's outcome or record and is only told. Each is told of the
// board in environment variables: its serial, port, device, the firmware's
// SHA-256, the run, its number at the station and each tag.
#pragma once

#include <string>
#include <vector>

#include "job/firmware_image.h"
#include "options/options.h"
#include "report/board_record.h"
#include "report/events.h"

// --before-board: true when it refused the board (report's outcome and hook
// fields, and messages, say how), false when the board may be loaded.
bool RefusedBeforeBoard(const LoaderOptions& options, const FirmwareAhead& firmware,
                        BoardReport& report, std::vector<std::string>& messages);

// --after-board, with the record on its input: a failure gets a "hook"
// event on sink and its text in messages.
void RunAfterBoard(const LoaderOptions& options, const FirmwareAhead& firmware,
                   const BoardReport& report, const std::string& record, const EventSink& sink,
                   std::vector<std::string>& messages);
