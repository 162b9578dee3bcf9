// The production station (--repeat): on its one port, board after board.
// After each board's outcome (shown and logged) it waits for the next board
// to be armed (the port's adapter unplugged and plugged in again, with
// --port auto the one adapter that appears next, or a line on the terminal:
// Enter, or with --ask-serial the board's serial as a barcode reader types
// it), then loads it, until a cancel signal or --count boards. A cancel
// between boards ends the station with its summary; one during a download
// cancels that board as a single run would, and ends the station after it.
//
// Every board starts as the first of a run: the engine's download state is
// reset, and what was typed on the terminal before the board started, while
// it loaded or before its outcome was shown is discarded (an event each),
// never kept for the next board. A serial is checked before anything is
// sent (station_serials.h): refused, the board ends as serial-refused or
// serial-already-loaded. The log gets the station's start and end records
// (station_records.h) around the boards' own; a file that fails its check
// ends the station before the operator is asked for anything.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "job/firmware_image.h"
#include "job/port_choice.h"
#include "options/options.h"
#include "report/events.h"

// Runs the station on the port; show gets each board's texts for the operator. Returns
// the exit status: 0 when every board succeeded, 8 otherwise; 130 after a
// cancel during a download; the file's own status (5, 6) when it cannot
// be loaded into any board; 9 after the board whose record could not be
// written, or when the log was refused before a board.
int RunStation(const PortChoice& port, const LoaderOptions& options, const FirmwareAhead& firmware,
               const EventSink& sink,
               const std::function<void(const std::vector<std::string>&)>& show);
