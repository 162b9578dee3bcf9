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
            WriteText(stdout, entry.dump(-1, ' ', false, Event::error_handler_t::replace) + "\n");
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

int LoadOneBoard(const LoaderOptions& options) {
    const std::string port = options.ports.empty() ? std::string() : options.ports.front();
    ProgressView view(options.json ? nullptr : stdout, IsTerminal(stdout),
                      {ChoosePort(port).label});
    std::vector<std::string> messages;
    const int status = RunBoard(
        options, port,
        [&](const Event& event) {
            if (options.json) {
                WriteText(stdout,
                          event.dump(-1, ' ', false, Event::error_handler_t::replace) + "\n");
            } else {
                view.Handle(0, event);
            }
        },
        messages);
    view.Finish();
    if (!options.json) {
        for (const std::string& message : messages) WriteText(stderr, message + "\n");
    }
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
    if (options.ports.size() > 1) return RunSeveralBoards(options, ProgramPath(argv[0]));
    return LoadOneBoard(options);
}
