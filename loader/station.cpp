#include "station.h"

#include <optional>

#include "arming_watch.h"
#include "cancel_signal.h"
#include "outcome.h"

namespace {

// The station's own events, with the fields every event carries.
Event StationEvent(const BoardContext& context, Event fields) {
    Event event = RunFields(context);
    event.update(fields);
    return event;
}

// Outcomes that end the station: every further board would get the file's
// fault as well, or the operator cancelled during a download, or the log
// can take no record (no board is loaded that would go unrecorded).
bool EndsTheStation(Outcome outcome) {
    return outcome == Outcome::FileCannotBeOpened || outcome == Outcome::InvalidFirmware ||
           outcome == Outcome::Cancelled || outcome == Outcome::LogCannotBeWritten;
}

}  // namespace

int RunStation(const PortChoice& port, const LoaderOptions& options, const FirmwareAhead& firmware,
               const EventSink& sink,
               const std::function<void(const std::vector<std::string>&)>& show) {
    const BoardContext context = ContextFor(options, port);
    int loaded = 0;
    int failed = 0;
    std::optional<int> endStatus;
    for (int sequence = 1; options.count == 0 || sequence <= options.count; ++sequence) {
        std::optional<std::string> serial;
        // The first board is there already, unless its serial comes first.
        if (sequence > 1 || options.askSerial) {
            sink(StationEvent(context, {{"event", "waiting"},
                                        {"sequence", sequence},
                                        {"loaded", loaded},
                                        {"failed", failed}}));
            // With --ask-serial only the line arms: a board armed by its
            // adapter would go without the serial scanned for it.
            const Arming arming = WaitForArming(options.askSerial ? std::string() : port.device,
                                                true, [] { return CancelSignalled(); });
            if (arming.by == ArmedBy::Cancelled || arming.by == ArmedBy::InputEnded) break;
            if (options.askSerial && arming.by == ArmedBy::Line && !arming.line.empty()) {
                serial = arming.line;
            }
            sink(StationEvent(context, {{"event", "armed"},
                                        {"sequence", sequence},
                                        {"by", arming.by == ArmedBy::Line ? "line" : "device"},
                                        {"serial", serial ? Event(*serial) : Event(nullptr)}}));
        }
        std::vector<std::string> messages;
        Outcome outcome = Outcome::Success;
        const int status =
            RunBoard(port, options, firmware, sink, messages, sequence, serial, &outcome);
        show(messages);
        // Counted by what became of the board, whatever became of its record;
        // a board whose record could not be written is the station's last.
        (outcome == Outcome::Success ? loaded : failed) += 1;
        if (EndsTheStation(outcome) || status == ExitLogCannotBeWritten) {
            endStatus = status;
            break;
        }
    }
    const int status = endStatus.value_or(failed == 0 ? ExitSuccess : ExitSeveralFailed);
    const Event ports =
        Event::array({{{"port", port.label}, {"loaded", loaded}, {"failed", failed}}});
    sink(StationEvent(context, {{"event", "summary"},
                                {"loaded", loaded},
                                {"failed", failed},
                                {"exit", status},
                                {"ports", ports}}));
    return status;
}
