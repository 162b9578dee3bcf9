// velmora8-load: the command-line front end of the download engine.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_run.h"
#include "cancel_signal.h"
#include "child_process.h"
#include "display_text.h"
#include "loader_platform.h"
#include "log_append.h"
#include "log_verify.h"
#include "options.h"
#include "output_queue.h"
#include "port_list.h"
#include "progress.h"
#include "record_fields.h"
#include "report.h"
#include "serial_link.h"
#include "several_boards.h"
#include "sha256.h"
#include "station.h"
#include "system_dlls.h"
#include "terminal.h"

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

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// --check-only: the check and the file's figures; nothing is opened but the file.
int CheckOnly(const LoaderOptions& options) {
    FirmwareAhead firmware = ReadFirmwareAhead(options.file, true);
    ExpectRelease(firmware, options);
    std::vector<std::string> messages;
    Outcome outcome{};
    if (FailsBeforeDownload(firmware, true, outcome, messages)) {
        PrintMessages(messages);
        return ExitStatus(outcome);
    }
    // Addresses as the records place them: extended segment (02) and linear
    // (04) address records move the base of the data records after them.
    int dataRecords = 0;
    std::uint32_t base = 0;
    std::uint32_t lowest = 0xFFFFFFFF;
    std::uint32_t highest = 0;
    for (const IntelHexRecord& record : firmware.check.records) {
        const std::uint32_t value =
            record.data.size() == 2 ? (std::uint32_t{record.data[0]} << 8) | record.data[1] : 0;
        if (record.type == 0x02) base = value << 4;
        if (record.type == 0x04) base = value << 16;
        if (record.type != 0x00) continue;
        ++dataRecords;
        if (record.data.empty()) continue;
        const std::uint32_t first = base + record.address;
        lowest = std::min(lowest, first);
        highest = std::max(highest, first + static_cast<std::uint32_t>(record.data.size()) - 1);
    }
    const int digits = highest > 0xFFFF ? 8 : 4;
    std::string text = "file: " + Escaped(firmware.name) + "\n";
    text += "lines: " + std::to_string(firmware.lines) + "\n";
    text += "data records: " + std::to_string(dataRecords) + "\n";
    text += "lowest address: " + (lowest > highest ? std::string("-") : Hex(lowest, digits)) + "\n";
    text +=
        "highest address: " + (lowest > highest ? std::string("-") : Hex(highest, digits)) + "\n";
    text += "size: " + std::to_string(firmware.size) + "\n";
    text += "sha256: " + firmware.sha256 + "\n";
    text += "fingerprint: " + Fingerprint(firmware.sha256) + "\n";
    WriteText(stdout, text);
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

// The firmware, read once: from the file, or in a child of several boards
// from its parent, which read the file for all of them.
FirmwareAhead ReadFirmware(const LoaderOptions& options, bool& complete) {
    complete = true;
    FirmwareAhead firmware;
    if (!options.fromParent) {
        firmware = ReadFirmwareAhead(options.file, !options.noCheck);
    } else {
        const bool opened = *options.fromParent >= 0;
        std::string bytes;
        if (opened) bytes = ReadFromParent(static_cast<std::size_t>(*options.fromParent), complete);
        WatchParent();
        firmware = FirmwareFromBytes(options.file, std::move(bytes), opened, !options.noCheck);
    }
    ExpectRelease(firmware, options);
    return firmware;
}

int LoadOneBoard(const PortChoice& port, const LoaderOptions& options) {
    bool complete = true;
    const FirmwareAhead firmware = ReadFirmware(options, complete);
    // The parent died before it had sent the whole file: nothing to load.
    if (!complete) return ExitCancelled;
    const bool live = !options.quiet && LiveLines(stdout);
    ProgressView view(options.json ? nullptr : stdout, live, {port.label});
    if (options.quiet) view.OutcomesOnly();
    const EventSink sink = [&](const Event& event) {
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
        return status;
    }
    std::vector<std::string> messages;
    const int status = RunBoard(port, options, firmware, sink, messages);
    view.Finish();
    show(messages);
    return status;
}

int Run(int argc, char** argv) {
    ParsedOptions parsed = ParseOptions(argc, argv);
    if (parsed.exitNow) return *parsed.exitNow;
    if (const auto refused = RefuseChildOptionsByHand(parsed.options)) return *refused;
    LoaderOptions& options = parsed.options;
    if (!options.verifyLog.empty()) return VerifyLogFile(options.verifyLog);
    SetLogFollowLinks(options.logFollowLinks);
    if (options.list) return ListDevices(options.json);
    if (options.checkOnly) return CheckOnly(options);
    if (!options.report.empty()) return RunReport(options);
    for (const std::string& port : options.ports) {
        // A batch's child has its parent's choice.
        if (port != AutoPort || !options.autoDevice.empty()) continue;
        // Chosen by name once, so that every board of the run uses the same.
        const AutoPortChoice choice = ResolveAutoPort();
        if (choice.port.empty()) {
            WriteText(stderr, choice.message + "\n");
            return ExitUsage;
        }
        options.autoDevice = choice.port;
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
