#include "job/board_run.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>

#include "download.h"
#include "job/loader_platform.h"
#include "job/port_list.h"
#include "os/device_names.h"
#include "os/hooks.h"
#include "os/record_fields.h"
#include "os/sha256.h"
#include "port_setting.h"
#include "report/display_text.h"
#include "report/loader_texts.h"
#include "report/log_append.h"
#include "report/log_texts.h"
#include "serial_link.h"
#include "text_file.h"
#include "texts.h"

namespace {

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

// What a hook is told of the board, in variables only: "VELMORA8_TAG_" and
// the tag's key in capitals, any character but a letter or a digit as '_'.
std::map<std::string, std::string> HookEnvironment(const BoardContext& context,
                                                   const FirmwareAhead& firmware) {
    std::map<std::string, std::string> variables{
        {"VELMORA8_SERIAL", context.serial.value_or("")},
        {"VELMORA8_PORT", context.port},
        {"VELMORA8_DEVICE", context.device},
        {"VELMORA8_SHA256", firmware.sha256},
        {"VELMORA8_RUN_ID", context.runId},
        {"VELMORA8_SEQUENCE", std::to_string(context.sequence)},
    };
    for (const auto& [key, value] : context.tags) {
        std::string name = "VELMORA8_TAG_";
        for (const char c : key) {
            const auto byte = static_cast<unsigned char>(c);
            name += std::isalnum(byte) && byte < 0x80 ? static_cast<char>(std::toupper(byte)) : '_';
        }
        variables[name] = value;
    }
    return variables;
}

std::chrono::milliseconds HookLimit(const LoaderOptions& options) {
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(options.hookSeconds),
                                               HookTimeLimit);
}

// How a hook ended, as its refusal or failure says it: "(Status 3)".
std::string HookEndText(const char* what, const HookResult& hook, const LoaderOptions& options) {
    switch (hook.end) {
        case HookResult::End::TimedOut:
            return DisplayText(what) + " (" + DisplayText(loader_texts::HookTimedOut) +
                   std::to_string(options.hookSeconds) + " s).";
        case HookResult::End::NotStarted:
            return DisplayText(loader_texts::HookNotStarted) + ": " + DisplayText(what);
        case HookResult::End::Killed:
            return DisplayText(what) + " (Signal " + std::to_string(hook.status) + ").";
        case HookResult::End::Exited:
        case HookResult::End::Cancelled:
            break;
    }
    return DisplayText(what) + " (" + DisplayText(loader_texts::HookStatus) +
           std::to_string(hook.status) + ").";
}

// --before-board: true when it refused the board (report and messages say
// how), false when the board may be loaded.
bool RefusedBeforeBoard(const LoaderOptions& options, const FirmwareAhead& firmware,
                        BoardReport& report, std::vector<std::string>& messages) {
    if (options.beforeBoard.empty()) return false;
    const HookResult hook = RunHook(options.beforeBoard, HookEnvironment(report.context, firmware),
                                    "", HookLimit(options));
    if (hook.Succeeded()) return false;
    if (hook.end == HookResult::End::Cancelled) {
        report.outcome = Outcome::Cancelled;
        messages.push_back(DisplayText(texts::DownloadCancelled));
        return true;
    }
    report.outcome = Outcome::RefusedByHook;
    report.hookOutput = hook.firstLine;
    if (hook.end == HookResult::End::Exited) report.hookExit = hook.status;
    messages.push_back(HookEndText(loader_texts::HookRefused, hook, options));
    if (!hook.firstLine.empty()) messages.push_back(hook.firstLine);
    return true;
}

// --after-board, with the record on its input: a failure is told, and
// changes nothing of the board's outcome or record.
void RunAfterBoard(const LoaderOptions& options, const FirmwareAhead& firmware,
                   const BoardReport& report, const std::string& record, const EventSink& sink,
                   std::vector<std::string>& messages) {
    if (options.afterBoard.empty()) return;
    const HookResult hook = RunHook(options.afterBoard, HookEnvironment(report.context, firmware),
                                    record, HookLimit(options));
    if (hook.Succeeded()) return;
    const std::string text = HookEndText(loader_texts::AfterHookFailed, hook, options);
    messages.push_back(text);
    sink(Stamped(
        {{"event", "hook"},
         {"hook", "after-board"},
         {"exit", hook.end == HookResult::End::Exited ? Event(hook.status) : Event(nullptr)},
         {"output", hook.firstLine},
         {"text", text}},
        report.context));
}

}  // namespace

#ifndef VELMORA8_VERSION
#define VELMORA8_VERSION "unknown"
#endif

std::string PortChoice::Described() const {
    return device == label ? label : label + " (" + device + ")";
}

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
        LoadPortSetting();
        choices.push_back(InterfaceChoice(PortNumber));
    }
    for (const std::string& port : options.ports) {
        // --port auto: the adapter chosen once at the start, named "auto".
        if (port == AutoPort && !options.autoDevice.empty()) {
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
    if (serial && !serial->empty()) context.serial = std::move(serial);
    return context;
}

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

Event Stamped(const Event& event, const BoardContext& context) {
    Event stamped = RunFields(context);
    stamped["sequence"] = context.sequence;
    stamped["serial"] = context.serial ? Event(*context.serial) : Event(nullptr);
    stamped.update(event);
    return stamped;
}

FirmwareAhead FirmwareFromBytes(const std::string& file, std::string bytes, bool opened,
                                bool check) {
    FirmwareAhead firmware;
    firmware.name = file.empty() ? FirmwareFileName : file;
    firmware.opened = opened;
    if (!opened) return firmware;
    firmware.bytes = std::move(bytes);
    firmware.size = firmware.bytes.size();
    firmware.sha256 = Sha256Hex(firmware.bytes);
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
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, text.stream);
            if (got == 0) break;
            bytes.append(chunk, got);
            // It may have grown since its size was taken.
            tooLarge = bytes.size() > LargestFirmwareBytes;
        }
        CloseTextFile(text);
    }
    FirmwareAhead firmware =
        FirmwareFromBytes(file, tooLarge ? std::string() : std::move(bytes), opened, check);
    if (tooLarge) {
        firmware.tooLarge = true;
        firmware.size = static_cast<std::uint64_t>(size);
        firmware.bytes.clear();
        firmware.sha256.clear();
        firmware.lines = 0;
    }
    return firmware;
}

void ExpectRelease(FirmwareAhead& firmware, const LoaderOptions& options) {
    firmware.release.expectedSha256 = options.expectSha256;
    firmware.release.jobSha256 = options.jobSha256;
    firmware.release.jobKeySha256 = options.jobKeySha256;
    firmware.release.refusal = options.jobRefusal;
}

std::string Fingerprint(const std::string& sha256) { return sha256.substr(0, 12); }

std::string NotReleasedText(const FirmwareAhead& firmware) {
    return DisplayText(loader_texts::FileBefore) + firmware.name +
           DisplayText(loader_texts::NotReleasedAfter) + Fingerprint(firmware.sha256) +
           DisplayText(loader_texts::NotReleasedExpected) +
           Fingerprint(firmware.release.expectedSha256) + DisplayText(loader_texts::NotReleasedEnd);
}

bool FailsBeforeDownload(const FirmwareAhead& firmware, bool check, Outcome& outcome,
                         std::vector<std::string>& messages) {
    if (firmware.tooLarge) {
        // Even unchecked: the file is held in memory to be sent as read.
        outcome = Outcome::InvalidFirmware;
        messages.push_back(DisplayText(loader_texts::FileBefore) + Escaped(firmware.name) +
                           DisplayText(loader_texts::FileTooLarge) + std::to_string(firmware.size) +
                           " / " + std::to_string(LargestFirmwareBytes) + " Bytes");
        return true;
    }
    if (!firmware.release.refusal.empty()) {
        outcome = Outcome::InvalidFirmware;
        messages.push_back(firmware.release.refusal);
        return true;
    }
    if (!firmware.release.expectedSha256.empty()) {
        // Only the released image, whether or not the file is checked.
        if (!firmware.opened) {
            outcome = Outcome::FileCannotBeOpened;
            messages.push_back(FileCannotBeOpenedText(firmware.name));
            return true;
        }
        if (firmware.sha256 != firmware.release.expectedSha256) {
            outcome = Outcome::InvalidFirmware;
            messages.push_back(NotReleasedText(firmware));
            return true;
        }
    }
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
    if (report.unansweredLine > 0) event["line"] = report.unansweredLine;
    event.update(EvidenceFields(report));
    if (!report.logged) event["logged"] = false;
    return Stamped(event, report.context);
}

Event EvidenceFields(const BoardReport& report) {
    Event fields = {{"replies", RepliesField(report.evidence)},
                    {"reply_ms", ReplyMsField(report.evidence)}};
    if (report.refusedLine > 0) fields["line"] = report.refusedLine;
    if (!report.warnings.empty()) fields["warnings"] = report.warnings;
    if (report.hookOutput) fields["hook_output"] = *report.hookOutput;
    if (report.outcome == Outcome::RefusedByHook)
        fields["hook_exit"] = report.hookExit ? Event(*report.hookExit) : Event(nullptr);
    return fields;
}

Event ReleaseFields(const FirmwareAhead& firmware) {
    Event fields = Event::object();
    const FirmwareAhead::Release& release = firmware.release;
    if (!release.expectedSha256.empty()) fields["expected_sha256"] = release.expectedSha256;
    if (!release.jobSha256.empty()) fields["job_sha256"] = release.jobSha256;
    if (!release.jobKeySha256.empty()) fields["job_key_sha256"] = release.jobKeySha256;
    return fields;
}

bool AppendRecord(const std::string& log, const FirmwareAhead& firmware, const BoardReport& report,
                  std::string* written) {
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
    // The board's answers and the release it was loaded from.
    record.update(EvidenceFields(report));
    record.update(ReleaseFields(firmware));
    if (context.reload) record["reload"] = true;
    const std::string line = EventLine(record);
    if (log.empty()) {
        if (written != nullptr) *written = line;
        return true;
    }
    return AppendWhole(log, line, written);
}

std::vector<std::string> LogRefusedTexts(const std::string& log, LogFault fault) {
    std::vector<std::string> texts{LogCannotBeWrittenText(log)};
    if (fault == LogFault::Link) texts.push_back(DisplayText(log_texts::IsALink));
    if (fault == LogFault::TooLittleSpace) texts.push_back(DisplayText(log_texts::TooLittleSpace));
    return texts;
}

std::optional<int> RefuseBeforeStart(const std::vector<PortChoice>& ports,
                                     const LoaderOptions& options,
                                     std::vector<std::string>& messages) {
    std::set<std::string> seen;
    for (const PortChoice& port : ports) {
        if (!seen.insert(DeviceIdentity(port.device)).second) {
            messages.push_back(
                UsageError("--port " + Escaped(port.label), loader_texts::SamePortTwice));
            return ExitUsage;
        }
    }
    if (!options.log.empty()) {
        if (const LogFault fault = CheckLog(options.log); fault != LogFault::None) {
            const auto texts = LogRefusedTexts(options.log, fault);
            messages.insert(messages.end(), texts.begin(), texts.end());
            return ExitLogCannotBeWritten;
        }
    }
    for (const PortChoice& port : ports) {
        if (!IsOwnTerminal(port.device)) continue;
        messages.push_back(PortCannotBeOpenedText(port.Described()));
        messages.push_back(DisplayText(loader_texts::OwnTerminal));
        return ExitPortCannotBeOpened;
    }
    return std::nullopt;
}

int RunBoard(const PortChoice& choice, const LoaderOptions& options, const FirmwareAhead& firmware,
             const EventSink& sink, std::vector<std::string>& messages, int sequence,
             const std::optional<std::string>& serial, Outcome* outcome, bool reload) {
    const bool check = !options.noCheck;
    BoardReport report;
    report.context = ContextFor(options, choice, sequence, serial);
    report.context.reload = reload;
    const EventSink stamped = [&](const Event& event) { sink(Stamped(event, report.context)); };
    stamped({{"event", "start"},
             {"file", firmware.name},
             {"lines_total", firmware.lines},
             {"sha256", firmware.sha256.empty() ? Event(nullptr) : Event(firmware.sha256)}});

    report.linesTotal = firmware.lines;
    report.started = UtcNowIsoMillis();
    // No board is loaded that its record could not be written for: the log
    // is looked at again (it may have filled up, or been swapped for a link)
    // before the port is touched.
    const LogFault logFault = options.log.empty() ? LogFault::None : CheckLog(options.log);
    if (logFault != LogFault::None) {
        report.outcome = Outcome::LogCannotBeWritten;
        const auto texts = LogRefusedTexts(options.log, logFault);
        messages.insert(messages.end(), texts.begin(), texts.end());
    } else if (!FailsBeforeDownload(firmware, check, report.outcome, messages) &&
               !RefusedBeforeBoard(options, firmware, report, messages)) {
        // The board before may have had its download ended by the loader (a
        // port gone, a cancel past its grace); this one starts afresh.
        ResetDownload();
        PortNumber = choice.portNumber != 0 ? choice.portNumber : PortNumber;
        // An interface is opened by its number, anything else by its device.
        PortDeviceName = choice.portNumber != 0 ? std::string() : choice.device;
        OpenFirmware = [&firmware](TextFile& file) {
            if (!firmware.opened) return false;
            OpenTextBytes(file, firmware.bytes);
            return true;
        };
        LoaderPlatform platform(choice, firmware.name, firmware.lines, stamped);
        platform.SetSearch(options.waitSeconds, options.repeat);
        platform.ExpectReply(options.expectReply);
        Button1Click(platform);
        platform.CheckRepliesAtTheEnd();
        // Whatever the outcome: the port closed and its settings put back.
        ClosePort();
        report.outcome = platform.FinalOutcome();
        report.linesSent = platform.Sent();
        report.seconds = platform.Seconds();
        report.unansweredLine = platform.UnansweredLine();
        report.evidence = platform.Evidence();
        report.refusedLine = platform.RefusedLine();
        report.warnings = platform.Warnings();
        messages.insert(messages.end(), platform.Messages().begin(), platform.Messages().end());
        // A cancel while searching shows no dialog in the window; here it is
        // said all the same.
        if (report.outcome == Outcome::Cancelled && platform.Messages().empty()) {
            messages.push_back(DisplayText(texts::DownloadCancelled));
        }
    }
    report.exitStatus = ExitStatus(report.outcome);
    report.ended = UtcNowIsoMillis();
    report.messages = messages;
    // The station's stop rule reads the download's outcome, whatever became
    // of its record.
    if (outcome != nullptr) *outcome = report.outcome;
    std::string record;
    // The record is on the disk before the outcome is shown; one that
    // cannot be written leaves the outcome as it was and says so.
    if (logFault == LogFault::None && !AppendRecord(options.log, firmware, report, &record)) {
        messages.push_back(LogCannotBeWrittenText(options.log));
        report.logged = false;
        report.exitStatus = ExitLogCannotBeWritten;
        report.messages = messages;
    }
    sink(OutcomeEvent(report));
    RunAfterBoard(options, firmware, report, record, sink, messages);
    return report.exitStatus;
}
