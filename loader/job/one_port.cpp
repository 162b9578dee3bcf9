/*
 * Reads the firmware once, then sets up one ProgressView and two callbacks: sink takes each event
 * as it happens, show takes the texts for the operator. A station run is handed both; a single
 * board's run gets the sink and collects its texts in a vector, which is shown once the view has
 * finished. The status of whichever run was made is returned unchanged.
 */
#include "job/one_port.h"

#include <cstdio>
#include <string>
#include <vector>

#include "job/board_run.h"
#include "job/firmware_image.h"
#include "job/station.h"
#include "job/station_records.h"
#include "os/terminal.h"
#include "report/events.h"
#include "report/outcome.h"
#include "report/output_queue.h"
#include "report/progress.h"

namespace {

void PrintMessages(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) WriteText(stderr, message + "\n");
}

}  // namespace

int RunOnePort(const PortChoice& port, const LoaderOptions& options) {
    bool complete = true;
    const FirmwareAhead firmware = ReadRunFirmware(options, complete);
    // The parent died before it had sent the whole file: nothing to load.
    if (!complete) return ExitCancelled;
    const bool live = !options.quiet && LiveLines(stdout);
    // With --json the view gets no stream, since standard output then carries the events
    // themselves.
    ProgressView view(options.json ? nullptr : stdout, live, {port.label});
    if (options.quiet) view.OutcomesOnly();
    if (options.repeat) view.AtStation(IsTerminal(stdout), ColourLines(stdout), options.bell);
    Event summary;
    const EventSink sink = [&](const Event& event) {
        // The summary is kept as it passes, because the failure list is printed from it after the
        // station has ended. Without one it stays null, and contains() is then false.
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
