// velmora8-load, the command-line front end of the download engine: parses
// the command line, chooses the mode it asks for and runs it, and ends with
// the mode's exit status once its output is written.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "job/check_only.h"
#include "job/command_line.h"
#include "job/one_port.h"
#include "job/port_choice.h"
#include "job/refusals.h"
#include "job/several_boards.h"
#include "options/options.h"
#include "os/cancel_signal.h"
#include "os/child_process.h"
#include "os/port_list.h"
#include "os/record_fields.h"
#include "os/terminal.h"
#include "report/byte_trace.h"
#include "report/device_list.h"
#include "report/events.h"
#include "report/log_append.h"
#include "report/log_verify.h"
#include "report/outcome.h"
#include "report/output_queue.h"
#include "report/report.h"
#include "report/usage_texts.h"
#include "serial_link.h"
#include "system_dlls.h"

namespace {

// The trace's times count from here, the program's start.
const auto ProgramStart = std::chrono::steady_clock::now();

void TraceBytes(char direction, std::string_view bytes) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - ProgramStart).count();
    WriteText(stderr, TraceLine(seconds, direction, bytes));
}

void PrintMessages(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) WriteText(stderr, message + "\n");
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

int ListDevices(bool json) {
    const std::vector<SerialDevice> devices = ListSerialDevices();
    const std::string text = json ? EventLine(DeviceListJson(devices)) : DeviceListText(devices);
    if (!text.empty()) WriteText(stdout, text);
    return ExitSuccess;
}

int ShowCheck(const LoaderOptions& options) {
    const CheckOnlyResult result = CheckOnly(options);
    if (!result.out.empty()) WriteText(stdout, result.out);
    PrintMessages(result.err);
    return result.exitStatus;
}

int Run(int argc, char** argv) {
    ParsedOptions parsed = TakeCommandLine(argc, argv);
    if (parsed.exitNow) return Told(parsed);
    LoaderOptions& options = parsed.options;
    if (!options.verifyLog.empty()) return VerifyLogFile(options.verifyLog);
    SetLogFollowLinks(options.logFollowLinks);
    if (options.list) return ListDevices(options.json);
    if (options.checkOnly) return ShowCheck(options);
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
    return RunOnePort(ports.front(), options);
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
