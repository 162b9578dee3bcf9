// What a board leaves behind: its events stamped with the fields every
// event and record carries (the port, the device, the tags, the run, the
// board's number at its station and its serial), its outcome event, and its
// record appended to the log. The outcome event and the record of a board
// are built here and nowhere else, from one BoardReport, so that the two
// always agree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/events.h"
#include "report/outcome.h"
#include "report/reply_evidence.h"

// What every event and record of a board names beside its own fields.
struct BoardContext {
    std::string port;
    std::string device;  // empty when no device was found for the port
    std::map<std::string, std::string> tags;
    std::string runId;
    int sequence = 1;
    std::optional<std::string> serial;  // none read, or an empty line
    bool reload = false;                // a serial loaded before, let through by --allow-reload
};

// The fields every event and record carries: schema, time (now, UTC with
// milliseconds), port (null for none), device (null when empty), tags.
Event CommonFields(const std::optional<std::string>& port, const std::string& device,
                   const std::map<std::string, std::string>& tags);
// The common fields of the context's port and run_id, when there is one: what
// a station's own events carry.
Event RunFields(const BoardContext& context);
// A board's event with the common fields and run_id, sequence and serial.
Event Stamped(const Event& event, const BoardContext& context);

// What a board's outcome event and log record say.
struct BoardReport {
    BoardContext context;
    Outcome outcome = Outcome::Success;
    int linesSent = 0;
    int linesTotal = 0;
    double seconds = 0;
    int unansweredLine = 0;  // the line without reply, 0 when none
    std::string started;     // UTC, when the board's job began
    std::string ended;       // UTC, when it ended
    int exitStatus = 0;      // the outcome's, or 9 when its record could not be written
    std::vector<std::string> messages;
    // The board's answers: each reply's first byte and wait.
    ReplyEvidence evidence;
    int refusedLine = 0;                // --expect-reply: the line refused, 0 when none
    std::vector<std::string> warnings;  // given during the download (a slow adapter)
    // --before-board's refusal: its first line of output, and its exit
    // status (none when it was ended at its time limit).
    std::optional<std::string> hookOutput;
    std::optional<int> hookExit;
    bool logged = true;  // false: the record could not be appended (the outcome stays)
};
// The outcome event, stamped.
Event OutcomeEvent(const BoardReport& report);

// What a board's record says of its firmware: the file as given, its size
// and SHA-256 when it was read whole, and what the run knew of the release
// (the SHA-256 it had to have, the job that named it and the job's key).
struct FirmwareOnRecord {
    std::string file;
    std::optional<std::uint64_t> size;  // none when the file was not read whole
    std::string sha256;                 // with size
    std::string expectedSha256;         // empty: any
    std::string jobSha256;
    std::string jobKeySha256;
};

// Appends the board's record to the log, when there is one; false when it
// could not. written, when given, gets the record's line as appended (or as
// it would have been, without a log).
bool AppendRecord(const std::string& log, const FirmwareOnRecord& firmware,
                  const BoardReport& report, std::string* written = nullptr);
