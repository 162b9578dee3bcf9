// The records a station run leaves in the log beside its boards' own: one
// of kind "station-start" when it begins (its run, ports, file and the
// options that change what it does) and one of kind "station-end" with its
// summary, so that a run that loaded no board is on record too. The failed
// boards a station's summary lists are kept here as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/firmware_image.h"
#include "options/options.h"
#include "report/events.h"

// One board that failed at a station.
struct FailedBoard {
    int sequence = 0;
    std::optional<std::string> serial;
    std::string port;
    std::string outcome;  // its name, "no-answer"
};
// The list as a summary's "failures".
Event FailuresField(const std::vector<FailedBoard>& failures);
// The board an outcome event tells of, when it failed.
std::optional<FailedBoard> FailureOf(const Event& outcome);

Event StationStartRecord(const LoaderOptions& options, const std::vector<std::string>& ports,
                         const FirmwareAhead& firmware);
// The summary's fields (loaded, failed, exit, ports, failures) under kind
// "station-end".
Event StationEndRecord(const LoaderOptions& options, const Event& summary);

// Appends the record to the log when there is one; false when it could not.
bool AppendStationRecord(const std::string& log, const Event& record);

// What the operator reads at the station's end below its counts: each failed
// board with its serial (or number), port and outcome; empty when none failed.
std::string FailureList(const Event& failures);
