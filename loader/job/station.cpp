#include "job/station.h"

#include <algorithm>
#include <optional>
#include <regex>

#include "download.h"
#include "job/arming_watch.h"
#include "job/auto_port.h"
#include "job/board_run.h"
#include "job/refusals.h"
#include "job/station_records.h"
#include "job/station_serials.h"
#include "options/option_values.h"
#include "os/cancel_signal.h"
#include "os/record_fields.h"
#include "report/board_record.h"
#include "report/display_text.h"
#include "report/loader_messages.h"
#include "report/outcome.h"
#include "report/output_queue.h"
#include "report/station_texts.h"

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

// How the next board is armed, as the waiting event names it: by its serial,
// by its adapter (a station of several ports, whose children read no
// terminal), or by its adapter or Enter.
const char* ArmingMode(const LoaderOptions& options) {
    if (options.askSerial) return "serial";
    return options.fromParent ? "adapter" : "adapter-or-enter";
}

class StationRun {
public:
    StationRun(const PortChoice& port, const LoaderOptions& options, const FirmwareAhead& firmware,
               const EventSink& sink,
               const std::function<void(const std::vector<std::string>&)>& show)
        : port_(port),
          options_(options),
          firmware_(firmware),
          sink_(sink),
          show_(show),
          current_(port),
          context_(ContextFor(options, port)),
          // A station of several ports leaves the terminal to its parent.
          readLines_(!options.fromParent),
          // Only what is typed as boards load is discarded; a list of serials
          // piped in is taken line by line.
          discardBusyInput_(readLines_ && InputFromTerminal()),
          // --port auto at a station of one port: each board's adapter is
          // looked for anew.
          autoAdapter_(port.label == AutoPort && !options.fromParent) {}

    int Run();

private:
    void Discard(int sequence, const std::vector<InputLine>& lines) {
        for (const InputLine& line : lines) {
            sink_(StationEvent(context_, {{"event", "discarded"},
                                          {"sequence", sequence},
                                          {"text", line.text},
                                          {"too_long", line.tooLong}}));
        }
    }
    // Counted by what became of the board, whatever became of its record.
    void Count(const Event& outcome) {
        (outcome.value("outcome", "") == OutcomeName(Outcome::Success) ? loaded_ : failed_) += 1;
        if (std::optional<FailedBoard> failure = FailureOf(outcome)) failures_.push_back(*failure);
    }
    // A board refused for its serial: its outcome and record, nothing sent.
    void Refuse(int sequence, const SerialVerdict& verdict);
    // Waits for the next board; false when the station is to end. serial
    // and reload get the board's.
    bool WaitForBoard(int sequence, std::optional<std::string>& serial, bool& reload,
                      bool& refused);
    int End(int status);

    // Watches the adapters for --port auto: true once the last board's
    // adapter is gone and exactly one is there; several are refused, their
    // list shown once.
    bool AdapterArrived();
    // --ask-serial or Enter with --port auto: the one adapter there now, or
    // false (and why shown).
    bool TakeTheOneAdapter();

    const PortChoice& port_;
    const LoaderOptions& options_;
    const FirmwareAhead& firmware_;
    const EventSink& sink_;
    const std::function<void(const std::vector<std::string>&)>& show_;
    PortChoice current_;  // the port with the device of the board under way
    const BoardContext context_;
    const bool readLines_;
    const bool discardBusyInput_;
    const bool autoAdapter_;
    bool lastAdapterGone_ = false;
    std::vector<std::string> refusedList_;
    LoadedSerials serials_;
    std::optional<std::regex> pattern_;
    // A refused board's record could not be written: the station ends.
    bool recordFailed_ = false;
    int loaded_ = 0;
    int failed_ = 0;
    std::vector<FailedBoard> failures_;
};

bool StationRun::AdapterArrived() {
    const AutoPortChoice choice = ResolveAutoPort();
    const auto& found = choice.found;
    if (std::find(found.begin(), found.end(), current_.device) == found.end()) {
        lastAdapterGone_ = true;
    }
    if (!lastAdapterGone_) return false;
    if (found.size() > 1) {
        if (found != refusedList_) {
            refusedList_ = found;
            // On standard error even with --json: the operator has to act.
            std::string message = DisplayText(station_texts::UnplugAllButOne) + "\n";
            for (const std::string& name : found) message += "  " + name + "\n";
            WriteText(stderr, message);
        }
        return false;
    }
    refusedList_.clear();
    if (choice.port.empty()) return false;
    current_.device = choice.port;
    lastAdapterGone_ = false;
    return true;
}

bool StationRun::TakeTheOneAdapter() {
    const AutoPortChoice choice = ResolveAutoPort();
    if (choice.port.empty()) {
        WriteText(stderr, choice.message + "\n");
        return false;
    }
    current_.device = choice.port;
    return true;
}

void StationRun::Refuse(int sequence, const SerialVerdict& verdict) {
    BoardReport report;
    report.context = ContextFor(options_, current_, sequence, verdict.serial);
    report.outcome = verdict.outcome;
    report.exitStatus = ExitStatus(verdict.outcome);
    report.linesTotal = firmware_.lines;
    report.started = UtcNowIsoMillis();
    report.ended = report.started;
    report.messages = {verdict.message};
    if (!AppendRecord(options_.log, OnRecord(firmware_), report)) {
        report.messages.push_back(LogCannotBeWrittenText(options_.log));
        report.logged = false;
        report.exitStatus = ExitLogCannotBeWritten;
        recordFailed_ = true;
    }
    const Event outcome = OutcomeEvent(report);
    sink_(outcome);
    show_(report.messages);
    Count(outcome);
}

bool StationRun::WaitForBoard(int sequence, std::optional<std::string>& serial, bool& reload,
                              bool& refused) {
    sink_(StationEvent(context_, {{"event", "waiting"},
                                  {"sequence", sequence},
                                  {"loaded", loaded_},
                                  {"failed", failed_},
                                  {"arm", ArmingMode(options_)}}));
    for (;;) {
        // With --ask-serial only the line arms: a board armed by its adapter
        // would go without the serial scanned for it.
        const bool byAdapter = autoAdapter_ && !options_.askSerial;
        const Arming arming = WaitForArming(
            options_.askSerial || autoAdapter_ ? std::string() : current_.device, readLines_,
            [] { return CancelSignalled(); }, {},
            byAdapter ? std::function<bool()>([this] { return AdapterArrived(); })
                      : std::function<bool()>());
        if (arming.by == ArmedBy::Cancelled || arming.by == ArmedBy::InputEnded) return false;
        if (options_.askSerial) {
            // An empty line is no serial: the station asks again.
            if (arming.line.empty() && !arming.tooLong) continue;
            if (autoAdapter_ && !TakeTheOneAdapter()) continue;
            const SerialVerdict verdict =
                JudgeSerial({arming.line, arming.tooLong}, pattern_, options_.serialPattern,
                            serials_, options_.allowReload);
            serial = verdict.serial;
            reload = verdict.outcome == Outcome::Success && serials_.Find(arming.line) != nullptr;
            sink_(StationEvent(context_, {{"event", "armed"},
                                          {"sequence", sequence},
                                          {"by", "line"},
                                          {"serial", serial ? Event(*serial) : Event(nullptr)}}));
            if (verdict.outcome != Outcome::Success) {
                Refuse(sequence, verdict);
                refused = true;
            }
            return true;
        }
        // Enter at --port auto: the one adapter there now.
        if (autoAdapter_ && arming.by == ArmedBy::Line && !TakeTheOneAdapter()) continue;
        sink_(StationEvent(context_, {{"event", "armed"},
                                      {"sequence", sequence},
                                      {"by", arming.by == ArmedBy::Line ? "line" : "device"},
                                      {"serial", nullptr}}));
        return true;
    }
}

int StationRun::End(int status) {
    const Event ports =
        Event::array({{{"port", port_.label}, {"loaded", loaded_}, {"failed", failed_}}});
    const Event summary = StationEvent(context_, {{"event", "summary"},
                                                  {"loaded", loaded_},
                                                  {"failed", failed_},
                                                  {"exit", status},
                                                  {"ports", ports},
                                                  {"failures", FailuresField(failures_)}});
    sink_(summary);
    // A station of several ports is on record by its parent.
    if (!options_.fromParent &&
        !AppendStationRecord(options_.log, StationEndRecord(options_, summary))) {
        show_({LogCannotBeWrittenText(options_.log)});
    }
    return status;
}

int StationRun::Run() {
    if (!options_.fromParent &&
        !AppendStationRecord(options_.log,
                             StationStartRecord(options_, {port_.label}, firmware_))) {
        show_({LogCannotBeWrittenText(options_.log)});
        return ExitLogCannotBeWritten;
    }
    // A file that no board can get ends the station before the operator is
    // asked for anything.
    std::vector<std::string> early;
    Outcome fault{};
    if (FailsBeforeDownload(firmware_, !options_.noCheck, fault, early)) {
        show_(early);
        return End(ExitStatus(fault));
    }
    if (options_.askSerial) {
        if (!options_.log.empty()) serials_.ReadLog(options_.log);
        // Checked when the options were read.
        std::string error;
        if (!options_.serialPattern.empty())
            pattern_ = SerialPattern(options_.serialPattern, error);
    }
    std::optional<int> endStatus;
    for (int sequence = 1; options_.count == 0 || sequence <= options_.count; ++sequence) {
        std::optional<std::string> serial;
        bool reload = false;
        // The first board is there already, unless its serial comes first.
        if (sequence > 1 || options_.askSerial) {
            bool refused = false;
            if (!WaitForBoard(sequence, serial, reload, refused)) break;
            if (refused && recordFailed_) {
                endStatus = ExitLogCannotBeWritten;
                break;
            }
            if (refused) continue;
        }
        // Every board starts as the first of a run does: the engine's flags,
        // countdown and outcome, and the input kept from before, cleared.
        if (discardBusyInput_) Discard(sequence, ResetArming());
        ResetDownload();
        Event outcome;
        // What is typed while the board loads, up to its outcome, is
        // discarded; after the outcome it arms the next board.
        const EventSink busy = [&](const Event& event) {
            if (discardBusyInput_) Discard(sequence, InputWhileBusy(true));
            if (event.value("event", "") == "outcome") outcome = event;
            sink_(event);
        };
        std::vector<std::string> messages;
        Outcome ended = Outcome::Success;
        const int status = RunBoard(current_, options_, firmware_, busy, messages, sequence, serial,
                                    &ended, reload);
        show_(messages);
        Count(outcome);
        if (ended == Outcome::Success && serial) {
            serials_.Loaded(*serial, {outcome.value("time", ""), current_.label});
        }
        // A board whose record could not be written is the station's last.
        if (EndsTheStation(ended) || status == ExitLogCannotBeWritten) {
            endStatus = status;
            break;
        }
    }
    return End(endStatus.value_or(failed_ == 0 ? ExitSuccess : ExitSeveralFailed));
}

}  // namespace

int RunStation(const PortChoice& port, const LoaderOptions& options, const FirmwareAhead& firmware,
               const EventSink& sink,
               const std::function<void(const std::vector<std::string>&)>& show) {
    return StationRun(port, options, firmware, sink, show).Run();
}
