// velmora8-load: the command-line front end of the download engine.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "job/board_run.h"
#include "job/command_line.h"
#include "job/firmware_image.h"
#include "job/loader_platform.h"
#include "job/port_list.h"
#include "job/refusals.h"
#include "job/several_boards.h"
#include "job/station.h"
#include "job/station_records.h"
#include "job/station_serials.h"
#include "options/options.h"
#include "os/cancel_signal.h"
#include "os/child_process.h"
#include "os/record_fields.h"
#include "os/sha256.h"
#include "os/terminal.h"
#include "report/board_record.h"
#include "report/display_text.h"
#include "report/loader_messages.h"
#include "report/log_append.h"
#include "report/log_verify.h"
#include "report/output_queue.h"
#include "report/progress.h"
#include "report/report.h"
#include "report/usage_texts.h"
#include "serial_link.h"
#include "system_dlls.h"

namespace {

// The trace's times count from here, the program's start.
const auto ProgramStart = std::chrono::steady_clock::now();

int ListDevices(bool json) {
    const std::vector<SerialDevice> devices = ListSerialDevices();
    if (json) {
        WriteText(stdout, EventLine(DeviceListJson(devices)));
        return 0;
    }
    for (const SerialDevice& device : devices) {
        // Names and descriptions come from the devices: shown escaped.
        std::string line = Escaped(device.name);
        if (!device.target.empty()) line.append(" -> ").append(Escaped(device.target));
        if (!device.description.empty())
            line.append("  (").append(Escaped(device.description)).append(")");
        line += '\n';
        std::string details;
        if (!device.stableName.empty())
            details.append("  stable name ").append(Escaped(device.stableName));
        if (!device.vendorId.empty()) {
            details.append("  USB ")
                .append(Escaped(device.vendorId))
                .append(":")
                .append(Escaped(device.productId));
        }
        if (!device.serialNumber.empty())
            details.append("  serial ").append(Escaped(device.serialNumber));
        if (!device.driver.empty()) details.append("  driver ").append(Escaped(device.driver));
        if (device.latencyTimerMs) {
            details.append("  latency timer ")
                .append(std::to_string(*device.latencyTimerMs))
                .append(" ms");
        }
        if (!details.empty()) line.append("  ").append(details.substr(2)).append("\n");
        for (const std::string& alias : device.aliases)
            line.append("    ").append(Escaped(alias)).append("\n");
        WriteText(stdout, line);
    }
    return 0;
}

void PrintMessages(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) WriteText(stderr, message + "\n");
}

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// --check-only: the check and the file's figures, which the check computes;
// nothing is opened but the file. With json one object of them all.
int CheckOnly(const LoaderOptions& options) {
    FirmwareAhead firmware = ReadFirmwareAhead(options.file, true);
    ExpectRelease(firmware, options);
    std::vector<std::string> messages;
    Outcome outcome = Outcome::Success;
    const bool fails = FailsBeforeDownload(firmware, true, outcome, messages);
    const FirmwareCheck& check = firmware.check;
    if (options.json) {
        Event figures = CommonFields(std::nullopt, "", options.tags);
        const bool known = firmware.opened && !firmware.tooLarge;
        figures.update({{"event", "check"},
                        {"file", firmware.name},
                        {"size", known ? Event(firmware.bytes.size()) : Event(nullptr)},
                        {"sha256", known ? Event(Sha256Hex(firmware.bytes)) : Event(nullptr)},
                        {"outcome", OutcomeName(outcome)},
                        {"exit", ExitStatus(outcome)},
                        {"messages", messages}});
        if (!fails) {
            Event ranges = Event::array();
            for (const AddressRange& range : check.ranges) {
                ranges.push_back({{"first", range.first}, {"last", range.last}});
            }
            Event overlaps = Event::array();
            for (const Overlap& overlap : check.overlaps) {
                overlaps.push_back({{"line", overlap.line},
                                    {"earlier_line", overlap.earlierLine},
                                    {"address", overlap.address}});
            }
            figures.update({{"lines", firmware.lines},
                            {"data_records", check.dataRecords},
                            {"data_bytes", check.dataBytes},
                            {"ranges", ranges},
                            {"overlaps", overlaps}});
        }
        WriteText(stdout, EventLine(figures));
        return ExitStatus(outcome);
    }
    if (fails) {
        PrintMessages(messages);
        return ExitStatus(outcome);
    }
    std::uint64_t highest = 0;
    for (const AddressRange& range : check.ranges) highest = std::max(highest, range.last);
    const int digits = highest > 0xFFFF ? 8 : 4;
    std::string text = "file: " + Escaped(firmware.name) + "\n";
    text += "lines: " + std::to_string(firmware.lines) + "\n";
    text += "data records: " + std::to_string(check.dataRecords) + "\n";
    text += "data bytes: " + std::to_string(check.dataBytes) + "\n";
    for (std::size_t i = 0; i < check.ranges.size(); ++i) {
        const AddressRange& range = check.ranges[i];
        if (i > 0) {
            const std::uint64_t from = check.ranges[i - 1].last + 1;
            text += "gap: " + Hex(from, digits) + "-" + Hex(range.first - 1, digits) + " (" +
                    std::to_string(range.first - from) + " bytes)\n";
        }
        text += "address range: " + Hex(range.first, digits) + "-" + Hex(range.last, digits) +
                " (" + std::to_string(range.last - range.first + 1) + " bytes)\n";
    }
    if (check.ranges.empty()) text += "address range: -\n";
    text += "size: " + std::to_string(firmware.size) + "\n";
    text += "sha256: " + firmware.sha256 + "\n";
    text += "fingerprint: " + Fingerprint(firmware.sha256) + "\n";
    WriteText(stdout, text);
    for (const Overlap& overlap : check.overlaps) {
        WriteText(stderr, "warning: line " + std::to_string(overlap.line) + " overlaps line " +
                              std::to_string(overlap.earlierLine) + " at " +
                              Hex(overlap.address, digits) + "\n");
    }
    return ExitSuccess;
}

// "12.345 > ":10000000..."": the bytes as C would write them in a string.
void TraceBytes(char direction, std::string_view bytes) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - ProgramStart).count();
    char head[32];
    std::snprintf(head, sizeof head, "%.3f %c \"", seconds, direction);
    std::string line = head;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            line.append(1, '\\').append(1, c);
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\n') {
            line += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += "\"\n";
    WriteText(stderr, line);
}

int LoadOneBoard(const PortChoice& port, const LoaderOptions& options) {
    bool complete = true;
    const FirmwareAhead firmware = ReadRunFirmware(options, complete);
    // The parent died before it had sent the whole file: nothing to load.
    if (!complete) return ExitCancelled;
    const bool live = !options.quiet && LiveLines(stdout);
    ProgressView view(options.json ? nullptr : stdout, live, {port.label});
    if (options.quiet) view.OutcomesOnly();
    if (options.repeat) view.AtStation(IsTerminal(stdout), ColourLines(stdout), options.bell);
    Event summary;
    const EventSink sink = [&](const Event& event) {
        if (event.value("event", "") == "summary") summary = event;
        if (options.json) {
            WriteText(stdout, EventLine(event));
        } else {
            view.Handle(0, event);
        }
    };
    const auto show = [&](const std::vector<std::string>& messages) {
        if (options.json) return;
        // The live line ends before the texts, and starts anew after them.
        if (live) view.Finish();
        PrintMessages(messages);
    };
    if (options.repeat) {
        const int status = RunStation(port, options, firmware, sink, show);
        view.Finish();
        if (!options.json && summary.contains("failures")) {
            WriteText(stdout, FailureList(summary["failures"]));
        }
        return status;
    }
    std::vector<std::string> messages;
    const int status = RunBoard(port, options, firmware, sink, messages);
    view.Finish();
    show(messages);
    return status;
}

// --help, --version or a usage error, told at once (not through the output
// queue: nothing else is written, and the terminal's encoding is left as
// the parser has always left it).
int Told(const ParsedOptions& parsed) {
    if (parsed.error) {
        const std::string text = UsageErrorText(*parsed.error);
        std::fwrite(text.data(), 1, text.size(), stderr);
    } else {
        std::fwrite(parsed.text.data(), 1, parsed.text.size(), stdout);
    }
    return *parsed.exitNow;
}

int Run(int argc, char** argv) {
    ParsedOptions parsed = TakeCommandLine(argc, argv);
    if (parsed.exitNow) return Told(parsed);
    LoaderOptions& options = parsed.options;
    if (!options.verifyLog.empty()) return VerifyLogFile(options.verifyLog);
    SetLogFollowLinks(options.logFollowLinks);
    if (options.list) return ListDevices(options.json);
    if (options.checkOnly) return CheckOnly(options);
    if (!options.report.empty()) return RunReport(options);
    if (const auto none = ChooseAutoDevice(options)) {
        WriteText(stderr, *none + "\n");
        return ExitUsage;
    }
    if (options.runId.empty()) options.runId = RandomUuid();
    if (options.verbose) LinkTrace = TraceBytes;
    InstallCancelHandlers();
    PrepareTerminal();
    // The setting file, when no port is given, is read here and only here.
    const std::vector<PortChoice> ports = ChoosePorts(options);
    // A child's parent has refused what there was to refuse.
    if (!options.fromParent) {
        std::vector<std::string> messages;
        if (const auto refused = RefuseBeforeStart(ports, options, messages)) {
            PrintMessages(messages);
            return *refused;
        }
    }
    if (ports.size() > 1) return RunSeveralBoards(ports, options, ProgramPath(argv[0]));
    return LoadOneBoard(ports.front(), options);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything loads a DLL: only those of the system folder.
    SystemDllsOnly();
    // Only the character type: the terminal's encoding, nothing else of the locale.
    std::setlocale(LC_CTYPE, "");
    const int status = Run(argc, argv);
    // What is still queued for the terminal or a reader is written before
    // the end; a signal while it waits ends the process without it.
    if (!FlushOutput()) std::_Exit(status);
    return status;
}
