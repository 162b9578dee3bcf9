/*
 * Takes one board from a port name and a firmware file to events, a log record and an exit status.
 * ReadFirmwareAhead loads the file into memory, and those same bytes are then checked, sent and
 * digested, so the three describe one content. RunBoard hands the port and the bytes to the
 * download through shared variables (PortNumber, PortDeviceName, OpenFirmware), which have to be
 * set before Button1Click. A BoardReport collects the result; AppendRecord writes it to the log
 * first, and OutcomeEvent reports it afterwards, so that the last event can still tell of a log
 * that could not be written.
 */
#include "board_run.h"

#include <cstdio>
#include <set>

#include "device_names.h"
#include "download.h"
#include "loader_platform.h"
#include "loader_texts.h"
#include "log_append.h"
#include "port_list.h"
#include "port_setting.h"
#include "record_fields.h"
#include "serial_link.h"
#include "sha256.h"
#include "text_file.h"
#include "texts.h"

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a fault is added. The result is raw text that callers pass through DisplayText; None gives an
// empty text.
const char* FaultText(HexFault fault) {
    switch (fault) {
        case HexFault::TooLong:
            return loader_texts::TooLong;
        case HexFault::NoColon:
            return loader_texts::NoColon;
        case HexFault::NotHexDigits:
            return loader_texts::NotHexDigits;
        case HexFault::TooShort:
            return loader_texts::TooShort;
        case HexFault::LengthMismatch:
            return loader_texts::LengthMismatch;
        case HexFault::BadChecksum:
            return loader_texts::BadChecksum;
        case HexFault::UnknownType:
            return loader_texts::UnknownType;
        case HexFault::AfterEndOfFile:
            return loader_texts::AfterEndOfFile;
        case HexFault::WrongLengthForType:
            return loader_texts::WrongLengthForType;
        case HexFault::CarriageReturnInside:
            return loader_texts::CarriageReturnInside;
        case HexFault::NoEndOfFile:
            return loader_texts::NoEndOfFile;
        case HexFault::None:
            break;
    }
    return "";
}

// The windows' interface COM<number>.
PortChoice InterfaceChoice(int number) {
    PortChoice choice;
    choice.portNumber = number;
    choice.label = "COM" + std::to_string(number);
    choice.device = InterfaceDeviceName(number);
    return choice;
}

std::string UsageError(const std::string& what, const char* fault) {
    return what + ": " + DisplayText(fault);
}

}  // namespace

#ifndef VELMORA8_VERSION
#define VELMORA8_VERSION "unknown"
#endif

// A port whose label is its device shows one name; otherwise both appear, as in "auto
// (/dev/ttyUSB0)".
std::string PortChoice::Described() const {
    return device == label ? label : label + " (" + device + ")";
}

// InterfaceNumber gives 0 for a name that is no interface, and the choice then keeps portNumber at
// 0. RunBoard relies on that 0 to tell a device from an interface. The label stays as the operator
// typed it, while the device is the name SerialDeviceName makes of it.
PortChoice ChoosePort(const std::string& port) {
    if (const int number = InterfaceNumber(port)) return InterfaceChoice(number);
    PortChoice choice;
    choice.device = SerialDeviceName(port);
    choice.label = port;
    return choice;
}

std::vector<PortChoice> ChoosePorts(const LoaderOptions& options) {
    std::vector<PortChoice> choices;
    if (options.ports.empty()) {
        // The setting has to be loaded before PortNumber is read on the next line.
        LoadPortSetting();
        choices.push_back(InterfaceChoice(PortNumber));
    }
    for (const std::string& port : options.ports) {
        // --port auto: the adapter chosen once at the start, named "auto".
        if (port == AutoPort && !options.autoDevice.empty()) {
            // An adapter that turns out to be an interface still gets its port number here; only
            // the label is put back to "auto", so reports name the port as it was asked for. With
            // no adapter chosen, "auto" goes through ChoosePort like any other name.
            choices.push_back(ChoosePort(options.autoDevice));
            choices.back().label = port;
        } else {
            choices.push_back(ChoosePort(port));
        }
    }
    return choices;
}

BoardContext ContextFor(const LoaderOptions& options, const PortChoice& port, int sequence,
                        std::optional<std::string> serial) {
    BoardContext context;
    context.port = port.label;
    context.device = port.device;
    context.tags = options.tags;
    context.runId = options.runId;
    context.sequence = sequence;
    // An empty serial counts as none, so events and records carry null rather than "".
    if (serial && !serial->empty()) context.serial = std::move(serial);
    return context;
}

// The fields that events and log records share. A missing port or an empty device is written as
// null instead of being left out, so a reader finds the same keys on every line.
Event CommonFields(const std::optional<std::string>& port, const std::string& device,
                   const std::map<std::string, std::string>& tags) {
    return {{"schema", 1},
            {"time", UtcNowIsoMillis()},
            {"port", port ? Event(*port) : Event(nullptr)},
            {"device", device.empty() ? Event(nullptr) : Event(device)},
            {"tags", tags}};
}

Event RunFields(const BoardContext& context) {
    Event fields = CommonFields(context.port, context.device, context.tags);
    if (!context.runId.empty()) fields["run_id"] = context.runId;
    return fields;
}

// The event is merged in last, so a field it sets itself wins over the one from the context.
Event Stamped(const Event& event, const BoardContext& context) {
    Event stamped = RunFields(context);
    stamped["sequence"] = context.sequence;
    stamped["serial"] = context.serial ? Event(*context.serial) : Event(nullptr);
    stamped.update(event);
    return stamped;
}

// With check set, the line count is the number of records the check accepted; without it, the
// lines are counted as the reader delivers them, whatever they hold. A file that was not opened
// returns early, with its name set but no bytes taken over.
FirmwareAhead FirmwareFromBytes(const std::string& file, std::string bytes, bool opened,
                                bool check) {
    FirmwareAhead firmware;
    firmware.name = file.empty() ? FirmwareFileName : file;
    firmware.opened = opened;
    if (!opened) return firmware;
    firmware.bytes = std::move(bytes);
    firmware.size = firmware.bytes.size();
    TextFile text;
    OpenTextBytes(text, firmware.bytes);
    if (check) {
        firmware.check = CheckFirmwareBytes(firmware.bytes);
        firmware.lines = static_cast<int>(firmware.check.records.size());
    } else {
        firmware.lines = static_cast<int>(ReadFirmwareLines(text).size());
    }
    return firmware;
}

// Reads the raw bytes through the stream and leaves the splitting into lines to FirmwareFromBytes.
// An empty name means the default firmware file.
FirmwareAhead ReadFirmwareAhead(const std::string& file, bool check) {
    TextFile text;
    const bool opened = OpenTextFile(text, file.empty() ? FirmwareFileName : file.c_str());
    std::string bytes;
    bool tooLarge = false;
    long size = 0;
    if (opened) {
        // The size first: a file too large for any board is not read at all.
        if (std::fseek(text.stream, 0, SEEK_END) == 0) size = std::ftell(text.stream);
        tooLarge = size < 0 || static_cast<std::uint64_t>(size) > LargestFirmwareBytes;
        std::rewind(text.stream);
        char chunk[65536];
        while (!tooLarge) {
            // The limit is tested after each chunk, so no more than one chunk (65536 bytes) beyond
            // LargestFirmwareBytes is ever held.
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, text.stream);
            if (got == 0) break;
            bytes.append(chunk, got);
            // It may have grown since its size was taken.
            tooLarge = bytes.size() > LargestFirmwareBytes;
        }
        CloseTextFile(text);
    }
    // A file that is too large goes in as an empty string, so any check result stored here says
    // nothing about it. FailsBeforeDownload therefore has to look at tooLarge before it looks at
    // the check.
    FirmwareAhead firmware =
        FirmwareFromBytes(file, tooLarge ? std::string() : std::move(bytes), opened, check);
    if (tooLarge) {
        firmware.tooLarge = true;
        firmware.size = static_cast<std::uint64_t>(size);
        firmware.bytes.clear();
        firmware.lines = 0;
    }
    return firmware;
}

// Returns true when the job must end without touching the port, with outcome set and the reasons
// added to messages. On false both are left as they were.
bool FailsBeforeDownload(const FirmwareAhead& firmware, bool check, Outcome& outcome,
                         std::vector<std::string>& messages) {
    if (firmware.tooLarge) {
        // Even unchecked: the file is held in memory to be sent as read.
        outcome = Outcome::InvalidFirmware;
        messages.push_back(DisplayText(loader_texts::FileBefore) + firmware.name +
                           DisplayText(loader_texts::FileTooLarge) + std::to_string(firmware.size) +
                           " / " + std::to_string(LargestFirmwareBytes) + " Bytes");
        return true;
    }
    // Without the check, even a file that could not be opened passes here; the download then meets
    // the failure itself, when OpenFirmware returns false.
    if (!check) return false;
    if (!firmware.opened) {
        outcome = Outcome::FileCannotBeOpened;
        messages.push_back(FileCannotBeOpenedText(firmware.name));
        return true;
    }
    if (firmware.check.ok()) return false;
    outcome = Outcome::InvalidFirmware;
    messages.push_back(InvalidLineText(firmware.name));
    messages.push_back(DisplayText(std::string(loader_texts::LineLabel) +
                                   std::to_string(firmware.check.lineNumber) + ": " +
                                   FaultText(firmware.check.fault)));
    return true;
}

Event OutcomeEvent(const BoardReport& report) {
    Event event = {{"event", "outcome"},
                   {"outcome", OutcomeName(report.outcome)},
                   {"exit", report.exitStatus},
                   {"lines_sent", report.linesSent},
                   {"lines_total", report.linesTotal},
                   {"seconds", report.seconds},
                   {"messages", report.messages}};
    // The key is present only when a line went unanswered; lines count from 1, so 0 means there
    // was none.
    if (report.unansweredLine > 0) event["line"] = report.unansweredLine;
    return Stamped(event, report.context);
}

bool AppendRecord(const std::string& log, const FirmwareAhead& firmware,
                  const BoardReport& report) {
    // No log asked for counts as success; false means only that the record could not be written.
    if (log.empty()) return true;
    // Size and digest are null unless the whole file is in memory; a digest of the empty buffer
    // would otherwise pass for the file's.
    const bool known = firmware.opened && !firmware.tooLarge;
    const BoardContext& context = report.context;
    Event record = CommonFields(context.port, context.device, context.tags);
    record.update({
        {"run_id", context.runId},
        {"sequence", context.sequence},
        {"version", VELMORA8_VERSION},
        {"host", HostName()},
        {"file", firmware.name},
        {"size", known ? Event(firmware.bytes.size()) : Event(nullptr)},
        {"sha256", known ? Event(Sha256Hex(firmware.bytes)) : Event(nullptr)},
        {"lines_sent", report.linesSent},
        {"lines_total", report.linesTotal},
        {"outcome", OutcomeName(report.outcome)},
        {"exit", ExitStatus(report.outcome)},
        {"started", report.started},
        {"ended", report.ended.empty() ? report.started : report.ended},
        {"seconds", report.seconds},
        {"serial", context.serial ? Event(*context.serial) : Event(nullptr)},
    });
    if (!report.messages.empty()) record["messages"] = report.messages;
    if (report.unansweredLine > 0) record["line"] = report.unansweredLine;
    if (context.reload) record["reload"] = true;
    return AppendWhole(log, EventLine(record));
}

// The checks that concern the whole run, made before any board starts. The first one that fails
// decides the exit status: a port named twice, then the log, then the program's own terminal. No
// value means the run may begin.
std::optional<int> RefuseBeforeStart(const std::vector<PortChoice>& ports,
                                     const LoaderOptions& options,
                                     std::vector<std::string>& messages) {
    std::set<std::string> seen;
    for (const PortChoice& port : ports) {
        // Ports are compared by device identity, not by label, so two names for one device are
        // caught as well.
        if (!seen.insert(DeviceIdentity(port.device)).second) {
            messages.push_back(UsageError("--port " + port.label, loader_texts::SamePortTwice));
            return ExitUsage;
        }
    }
    if (!options.log.empty() && !LogIsWritable(options.log)) {
        messages.push_back(LogCannotBeWrittenText(options.log));
        return ExitLogCannotBeWritten;
    }
    for (const PortChoice& port : ports) {
        if (!IsOwnTerminal(port.device)) continue;
        messages.push_back(PortCannotBeOpenedText(port.Described()));
        messages.push_back(DisplayText(loader_texts::OwnTerminal));
        return ExitPortCannotBeOpened;
    }
    return std::nullopt;
}

// The outcome event is sent on every path through here, also when the firmware is refused before
// the download. messages is added to and not cleared, and the report copies all of it, so a caller
// that wants one board's texts alone must pass an empty vector.
int RunBoard(const PortChoice& choice, const LoaderOptions& options, const FirmwareAhead& firmware,
             const EventSink& sink, std::vector<std::string>& messages, int sequence,
             const std::optional<std::string>& serial, Outcome* outcome, bool reload) {
    const bool check = !options.noCheck;
    BoardReport report;
    report.context = ContextFor(options, choice, sequence, serial);
    report.context.reload = reload;
    // Captures report by reference, so each event carries the context as it stands when the event
    // is sent.
    const EventSink stamped = [&](const Event& event) { sink(Stamped(event, report.context)); };
    stamped({{"event", "start"}, {"file", firmware.name}, {"lines_total", firmware.lines}});

    report.linesTotal = firmware.lines;
    report.started = UtcNowIsoMillis();
    if (!FailsBeforeDownload(firmware, check, report.outcome, messages)) {
        PortNumber = choice.portNumber != 0 ? choice.portNumber : PortNumber;
        // An interface is opened by its number, anything else by its device.
        PortDeviceName = choice.portNumber != 0 ? std::string() : choice.device;
        // Serves the bytes already in memory instead of opening the file again, so a file replaced
        // on disk after the check cannot change what is sent. The function holds a reference and
        // stays set after RunBoard returns, so firmware must outlive any later call.
        OpenFirmware = [&firmware](TextFile& file) {
            if (!firmware.opened) return false;
            OpenTextBytes(file, firmware.bytes);
            return true;
        };
        LoaderPlatform platform(choice, firmware.name, firmware.lines, stamped);
        platform.SetSearch(options.waitSeconds, options.repeat);
        Button1Click(platform);
        // Whatever the outcome: the port closed and its settings put back.
        ClosePort();
        report.outcome = platform.FinalOutcome();
        report.linesSent = platform.Sent();
        report.seconds = platform.Seconds();
        report.unansweredLine = platform.UnansweredLine();
        messages.insert(messages.end(), platform.Messages().begin(), platform.Messages().end());
        // A cancel while searching shows no dialog in the window; here it is
        // said all the same.
        if (report.outcome == Outcome::Cancelled && platform.Messages().empty()) {
            messages.push_back(DisplayText(texts::DownloadCancelled));
        }
    }
    report.exitStatus = ExitStatus(report.outcome);
    report.ended = UtcNowIsoMillis();
    // Copied before AppendRecord so that the record carries the texts; copied again below when the
    // log fails, so that the outcome event also names that failure.
    report.messages = messages;
    // The station's stop rule reads the download's outcome, whatever became
    // of its record.
    if (outcome != nullptr) *outcome = report.outcome;
    if (!AppendRecord(options.log, firmware, report)) {
        messages.push_back(LogCannotBeWrittenText(options.log));
        // Replaces the outcome in the event and the exit status only; the caller's outcome, set
        // above, still tells how the download went.
        report.outcome = Outcome::LogCannotBeWritten;
        report.exitStatus = ExitStatus(report.outcome);
        report.messages = messages;
    }
    sink(OutcomeEvent(report));
    return report.exitStatus;
}
