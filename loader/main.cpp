// velmora8-load: the command-line front end of the download engine.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "board_run.h"
#include "options.h"
#include "port_list.h"
#include "progress.h"
#include "several_boards.h"
#include "system.h"

namespace {

int ListDevices(bool json) {
    for (const SerialDevice& device : ListSerialDevices()) {
        if (json) {
            const Event entry = {{"name", device.name},
                                 {"target", device.target},
                                 {"aliases", device.aliases},
                                 {"description", device.description}};
            WriteText(stdout, EventLine(entry));
            continue;
        }
        std::string line = device.name;
        if (!device.target.empty()) line.append(" -> ").append(device.target);
        if (!device.description.empty()) line.append("  (").append(device.description).append(")");
        line += '\n';
        for (const std::string& alias : device.aliases)
            line.append("    ").append(alias).append("\n");
        WriteText(stdout, line);
    }
    return 0;
}

void PrintMessages(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) WriteText(stderr, message + "\n");
}

// The firmware, read once: from the file, or in a child of several boards
// from its parent, which read the file for all of them.
FirmwareAhead ReadFirmware(const LoaderOptions& options, bool& complete) {
    complete = true;
    if (!options.fromParent) return ReadFirmwareAhead(options.file, !options.noCheck);
    const bool opened = *options.fromParent >= 0;
    std::string bytes;
    if (opened) bytes = ReadFromParent(static_cast<std::size_t>(*options.fromParent), complete);
    WatchParent();
    return FirmwareFromBytes(options.file, std::move(bytes), opened, !options.noCheck);
}

int LoadOneBoard(const LoaderOptions& options) {
    bool complete = true;
    const FirmwareAhead firmware = ReadFirmware(options, complete);
    // The parent died before it had sent the whole file: nothing to load.
    if (!complete) return ExitCancelled;
    const std::string label = ChoosePorts(options).front().label;
    ProgressView view(options.json ? nullptr : stdout, LiveLines(stdout), {label});
    std::vector<std::string> messages;
    const int status = RunBoard(
        options, firmware,
        [&](const Event& event) {
            if (options.json) {
                WriteText(stdout, EventLine(event));
            } else {
                view.Handle(0, event);
            }
        },
        messages);
    view.Finish();
    if (!options.json) PrintMessages(messages);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the character type: the terminal's encoding, nothing else of the locale.
    std::setlocale(LC_CTYPE, "");
    const ParsedOptions parsed = ParseOptions(argc, argv);
    if (parsed.exitNow) return *parsed.exitNow;
    const LoaderOptions& options = parsed.options;
    if (options.list) return ListDevices(options.json);
    InstallCancelHandlers();
    PrepareTerminal();
    // A child's parent has refused what there was to refuse.
    if (!options.fromParent) {
        std::vector<std::string> messages;
        if (const auto refused = RefuseBeforeStart(options, messages)) {
            PrintMessages(messages);
            return *refused;
        }
    }
    if (options.ports.size() > 1) return RunSeveralBoards(options, ProgramPath(argv[0]));
    return LoadOneBoard(options);
}
