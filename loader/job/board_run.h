// One board's job from start to end: the ports chosen once a run, the
// firmware file read once, whole, and checked before the port is touched,
// the engine's download of exactly those bytes, the port closed and put back
// as it was, the outcome reported as events and appended to the log. The
// record and the outcome event of a board are built here and nowhere else.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "job/firmware_check.h"
#include "options/options.h"
#include "report/events.h"
#include "report/log_append.h"
#include "report/outcome.h"
#include "report/reply_evidence.h"

struct PortChoice {
    std::string label;   // as reports name it: "COM1", "/dev/ttyUSB0"
    int portNumber = 0;  // 1 or 2 when the windows' interface is meant, 0 for a device
    std::string device;  // the system's device either way
    // "COM1 (/dev/ttyS0)": the port as given and the device, once when they agree.
    std::string Described() const;
};

// COM1 and COM2 (in any case) are the windows' interfaces; anything else is
// a device.
PortChoice ChoosePort(const std::string& port);
// The ports of the options, in their order. With none, the interface the
// setting file names, as the windows have it: the file is read here, so the
// run's start calls this once and hands the choice on.
std::vector<PortChoice> ChoosePorts(const LoaderOptions& options);

// A firmware file larger than this is refused before it is read whole.
inline constexpr std::uint64_t LargestFirmwareBytes = std::uint64_t{16} << 20;

// The firmware file, read once: every board of the run gets these bytes.
struct FirmwareAhead {
    std::string name;  // as given, or Velmora8.hex
    bool opened = false;
    bool tooLarge = false;
    std::uint64_t size = 0;
    std::string bytes;
    int lines = 0;  // the lines the download will send
    FirmwareCheck check;
    std::string sha256;  // of bytes, once read whole; empty otherwise
    // What the run knows of the release (ExpectRelease): the SHA-256 the
    // file must have (empty: any), the job that named it and the key that
    // verified the job, or why the job cannot be used.
    struct Release {
        std::string expectedSha256;
        std::string jobSha256;
        std::string jobKeySha256;
        std::string refusal;
    } release;
};
FirmwareAhead ReadFirmwareAhead(const std::string& file, bool check);
// The same from bytes read already (a batch's child gets them from its parent).
FirmwareAhead FirmwareFromBytes(const std::string& file, std::string bytes, bool opened,
                                bool check);

// Takes the release the options name into the firmware: its expected
// SHA-256 and the job's evidence or refusal.
void ExpectRelease(FirmwareAhead& firmware, const LoaderOptions& options);
// "Datei <name> ist nicht die freigegebene (SHA-256 <12>…, erwartet <12>…)!"
std::string NotReleasedText(const FirmwareAhead& firmware);
// The first 12 hex digits of a SHA-256, as the operator compares it with
// the release note.
std::string Fingerprint(const std::string& sha256);

// The outcome before any port is opened, when there is one: the file cannot
// be opened, is too large, is not the released one (its job cannot be used,
// or its SHA-256 is another, checked even with --no-check) or fails the
// check. messages gets what to tell the operator.
bool FailsBeforeDownload(const FirmwareAhead& firmware, bool check, Outcome& outcome,
                         std::vector<std::string>& messages);

// What every event and record of a board names beside its own fields: the
// port as named, the device opened for it, the tags, the run, the board's
// number at its station and its serial.
struct BoardContext {
    std::string port;
    std::string device;  // empty when no device was found for the port
    std::map<std::string, std::string> tags;
    std::string runId;
    int sequence = 1;
    std::optional<std::string> serial;  // none read, or an empty line
    bool reload = false;                // a serial loaded before, let through by --allow-reload
};
BoardContext ContextFor(const LoaderOptions& options, const PortChoice& port, int sequence = 1,
                        std::optional<std::string> serial = std::nullopt);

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
Event OutcomeEvent(const BoardReport& report);
// The fields of the board's evidence that its outcome event and its record
// both carry: replies, reply_ms, and the warnings and the hook's refusal
// where there are some.
Event EvidenceFields(const BoardReport& report);
// What the record says of the release beside the file's own SHA-256.
Event ReleaseFields(const FirmwareAhead& firmware);
// Appends the board's record to the log, when there is one; false when it
// could not. written, when given, gets the record's line as appended (or as
// it would have been, without a log).
bool AppendRecord(const std::string& log, const FirmwareAhead& firmware, const BoardReport& report,
                  std::string* written = nullptr);

// The texts of a log that cannot take records: the log named, and why
// where that is not plain (a link, too little space).
std::vector<std::string> LogRefusedTexts(const std::string& log, LogFault fault);

// Refusals before anything is opened or sent: a port named twice (exit 1;
// ports are the options' ports as chosen), the own terminal as the
// port (2), a log that cannot be written (9). Returns the exit status;
// messages gets what to tell the operator.
std::optional<int> RefuseBeforeStart(const std::vector<PortChoice>& ports,
                                     const LoaderOptions& options,
                                     std::vector<std::string>& messages);

// Runs one board's job on the port; returns its exit status. messages gets
// the texts the operator is to see, in order; outcome, when given, how it
// ended. sequence and serial are the board's at a station.
int RunBoard(const PortChoice& port, const LoaderOptions& options, const FirmwareAhead& firmware,
             const EventSink& sink, std::vector<std::string>& messages, int sequence = 1,
             const std::optional<std::string>& serial = std::nullopt, Outcome* outcome = nullptr,
             bool reload = false);
