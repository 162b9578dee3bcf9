/*
 * Runs one child process for each port and merges what they report into one view, one exit status
 * and, for stations, one closing summary. The firmware is read and checked first; a fault found
 * then is recorded for each port and no child starts. Otherwise a reader thread for each started
 * child cuts its output into lines and queues them, and the main thread alone takes them out,
 * parses them and updates the view. Once the queue is dry and the readers are joined, the exit
 * statuses fill in boards that sent no outcome. One index means the same port in ports, labels,
 * ended, children and the view's boards.
 */
#include "job/several_boards.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "job/board_run.h"
#include "job/firmware_image.h"
#include "job/refusals.h"
#include "job/station_records.h"
#include "os/cancel_signal.h"
#include "os/child_process.h"
#include "os/record_fields.h"
#include "os/terminal.h"
#include "report/board_record.h"
#include "report/display_text.h"
#include "report/loader_messages.h"
#include "report/outcome.h"
#include "report/output_queue.h"
#include "report/progress.h"
#include "report/station_texts.h"

namespace {

// The longest the main loop sleeps before it looks for a cancel signal again.
constexpr auto CancelCheckInterval = std::chrono::milliseconds(100);

// The lines the children write, as they come, from one reader thread each.
class ChildLines {
public:
    void Push(std::size_t child, std::string line) {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(child, std::move(line));
        changed_.notify_one();
    }
    // Called once by each reader, after its last Push, so that ended_ can reach the number of
    // children that were started.
    void Ended() {
        const std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_one();
    }
    // Waits up to the interval for lines; takes them all.
    std::deque<std::pair<std::size_t, std::string>> Take(std::size_t children, bool& allEnded) {
        std::unique_lock lock(mutex_);
        // The condition is tested under the lock before the first wait, so lines pushed between
        // two calls are not missed. On a timeout the deque returned is empty and allEnded stays
        // false.
        changed_.wait_for(lock, CancelCheckInterval,
                          [&] { return !lines_.empty() || ended_ == children; });
        // Worked out before the lines are moved out. When the last lines and the last end come
        // together, this call still gives false and hands the lines over; the next call finds the
        // queue empty and gives true at once.
        allEnded = lines_.empty() && ended_ == children;
        return std::exchange(lines_, {});
    }

private:
    // Guards lines_ and ended_, which the reader threads write and the main thread reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, std::string>> lines_;
    std::size_t ended_ = 0;
};

void ReadChild(ChildProcess& child, std::size_t index, ChildLines& lines) {
    // Holds the start of a line whose end has not been read yet. If one read gives "ab\ncd" and
    // the next "e\n", the lines pushed are "ab" and "cde". Bytes after the last newline are not
    // handed on.
    std::string pending;
    char buffer[4096];
    for (std::size_t got; (got = child.Read(buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, got);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.Push(index, pending.substr(start, end - start));
        }
        pending.erase(0, start);
    }
    // An empty line: the child's output has ended, it has ended or is ending.
    lines.Push(index, std::string());
    // This has to follow the empty line's Push. The other way round, Take could find the queue
    // empty with every child ended, and the main loop would stop before it handled that line.
    lines.Ended();
}

// A board whose child ended without its outcome: it could not start
// ("failed"), or a signal ended it ("lost"), in which case its record is
// written here.
Event MissingOutcome(const LoaderOptions& options, const FirmwareAhead& firmware,
                     const PortChoice& port, const BoardState& board, int status,
                     const std::string& started) {
    // The report is put together from what the view learnt from the child's events before they
    // stopped. A child that ended before naming a board has no sequence yet and is reported as
    // board 1. The start time is the whole run's, as passed in by the caller.
    BoardReport report;
    // At a station the board under way, as the child's events named it.
    report.context = ContextFor(options, port, std::max(board.sequence, 1), board.serial);
    report.linesSent = board.sent;
    report.linesTotal = board.lines;
    report.seconds = board.seconds;
    report.started = started;
    report.ended = UtcNowIsoMillis();
    // Here the child ended by itself, so the event carries its own exit status and no record is
    // written.
    if (status != ChildKilled) {
        Event event = OutcomeEvent(report);
        event["outcome"] = "failed";
        event["exit"] = status;
        return event;
    }
    // The outcome stays Lost even when the log cannot be written; only the exit status changes,
    // and the reason joins the messages.
    report.outcome = Outcome::Lost;
    report.exitStatus = ExitStatus(Outcome::Lost);
    if (!AppendRecord(options.log, OnRecord(firmware), report)) {
        report.messages.push_back(LogCannotBeWrittenText(options.log));
        report.logged = false;
        report.exitStatus = ExitLogCannotBeWritten;
    }
    return OutcomeEvent(report);
}

// Each line of a message carries its board's port.
void PrintWithPrefix(const std::string& port, const std::string& message) {
    // The text is built whole and written with one call, so that a message's lines stay together.
    // For port COM1 the message "a\nb" becomes "COM1: a" and "COM1: b"; an empty message still
    // gives one line with the prefix.
    std::string text;
    std::size_t start = 0;
    for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1) {
        text += port + ": " + message.substr(start, end - start) + "\n";
    }
    text += port + ": " + message.substr(start) + "\n";
    WriteText(stderr, text);
}

// Every board gets the outcome and a record of the fault found before any
// was started.
int FailEveryBoard(const std::vector<PortChoice>& ports, const LoaderOptions& options,
                   const FirmwareAhead& firmware, Outcome outcome,
                   const std::vector<std::string>& messages) {
    for (const std::string& message : messages) WriteText(stderr, message + "\n");
    int status = ExitStatus(outcome);
    for (const PortChoice& port : ports) {
        BoardReport report;
        report.context = ContextFor(options, port);
        report.outcome = outcome;
        report.linesTotal = firmware.lines;
        report.started = UtcNowIsoMillis();
        report.messages = messages;
        // A record that fails does not stop the loop: the other ports still get theirs, and the
        // text about the log is printed once after it.
        if (!AppendRecord(options.log, OnRecord(firmware), report)) status = ExitLogCannotBeWritten;
    }
    if (status == ExitLogCannotBeWritten) {
        WriteText(stderr, LogCannotBeWrittenText(options.log) + "\n");
    }
    return status;
}

// The fields the parent reads that are whole numbers, and their range.
struct CountField {
    const char* name;
    long long lowest;
    long long highest;
};
// Each upper limit in the table fits an int, the type in which the main loop reads the loaded and
// failed counts.
constexpr long long MostLines = 1LL << 24;
constexpr CountField CountFields[] = {
    {"lines_sent", 0, MostLines},  {"lines_total", 0, MostLines},
    {"line", 0, MostLines},        {"exit", 0, 255},
    {"seconds_left", -1, 1 << 20}, {"sequence", 0, 1 << 30},
    {"loaded", 0, 1 << 30},        {"failed", 0, 1 << 30},
    {"probes", 0, 1 << 30},
};
// A board's seconds: a year is more than any board takes.
constexpr double MostSeconds = 366.0 * 24 * 3600;

// Checks the types and ranges that the later event.value() calls rely on: value() throws when a
// field is there with a type it cannot convert. A field that is absent passes, since those calls
// give a default.
bool FieldsHold(const Event& event) {
    for (const CountField& field : CountFields) {
        const auto found = event.find(field.name);
        if (found == event.end()) continue;
        if (!found->is_number_integer()) return false;
        // An unsigned value above the limit is replaced by highest + 1, which the range test
        // refuses. Converted directly, 18446744073709551615 would turn into -1, and for
        // seconds_left that is within the range.
        const long long value =
            found->is_number_unsigned() &&
                    found->get<std::uint64_t>() > static_cast<std::uint64_t>(field.highest)
                ? field.highest + 1
                : found->get<long long>();
        if (value < field.lowest || value > field.highest) return false;
    }
    for (const char* name : {"event", "outcome"}) {
        const auto found = event.find(name);
        if (found != event.end() && !found->is_string()) return false;
    }
    // Written as !(x >= 0) so that a NaN is refused along with negative numbers.
    const auto seconds = event.find("seconds");
    if (seconds != event.end() && (!seconds->is_number() || !(seconds->get<double>() >= 0) ||
                                   seconds->get<double>() > MostSeconds))
        return false;
    const auto messages = event.find("messages");
    if (messages != event.end()) {
        if (!messages->is_array()) return false;
        for (const Event& message : *messages)
            if (!message.is_string()) return false;
    }
    return true;
}

}  // namespace

std::optional<Event> ChildEvent(std::string_view line) {
    // With exceptions turned off, text that is not JSON comes back as a discarded value, so a
    // stray line from a child is skipped and does not end the run.
    Event event = Event::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object() || !FieldsHold(event)) return std::nullopt;
    return event;
}

int RunSeveralBoards(const std::vector<PortChoice>& ports, const LoaderOptions& options,
                     const std::string& program) {
    // Read and checked once, before any board is started; every child gets
    // these bytes through its input, none opens the file again.
    FirmwareAhead firmware = ReadFirmwareAhead(options.file, !options.noCheck);
    // Must come before FailsBeforeDownload, which reads firmware.release for the expected SHA-256
    // and for a job that was refused.
    ExpectRelease(firmware, options);
    std::vector<std::string> messages;
    Outcome early{};
    if (FailsBeforeDownload(firmware, !options.noCheck, early, messages)) {
        return FailEveryBoard(ports, options, firmware, early, messages);
    }

    std::vector<std::string> labels;
    for (const PortChoice& port : ports) labels.push_back(port.label);
    // --quiet: the table alone (a station: each outcome line).
    ProgressView view(options.json || (options.quiet && !options.repeat) ? nullptr : stdout,
                      !options.quiet && LiveLines(stdout), labels);
    if (options.quiet) view.OutcomesOnly();
    if (options.repeat) view.AtStation(IsTerminal(stdout), ColourLines(stdout), options.bell);
    std::vector<FailedBoard> failures;
    // A child found ended while the others go on: its status, taken once.
    std::vector<std::optional<int>> ended(ports.size());

    const std::string started = UtcNowIsoMillis();
    if (options.repeat) {
        std::vector<std::string> names;
        for (const PortChoice& port : ports) names.push_back(port.label);
        // Written before the first child starts, so that a log that cannot be written ends the run
        // with no board under way.
        if (!AppendStationRecord(options.log, StationStartRecord(options, names, firmware))) {
            WriteText(stderr, LogCannotBeWrittenText(options.log) + "\n");
            return ExitLogCannotBeWritten;
        }
    }
    // -1 tells the children that there was no file to open. That can get this far only with
    // --no-check and no expected SHA-256; nothing is sent to them then.
    const long long size = firmware.opened ? static_cast<long long>(firmware.bytes.size()) : -1;
    std::vector<std::unique_ptr<ChildProcess>> children;
    // Started from options.ports, while reports use ports; the two must have the same length and
    // order for index i to mean one port in both.
    for (const std::string& port : options.ports)
        children.push_back(StartChild(program, ChildArguments(options, port, size)));

    ChildLines lines;
    std::vector<std::thread> readers;
    std::size_t running = 0;
    // The readers start before any firmware is sent. A child that writes while its input is still
    // arriving could otherwise fill its output pipe, and both sides would wait for each other.
    // Children that did not start get no reader and are not counted in running, as no Ended()
    // would ever come for them.
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i]) continue;
        ++running;
        readers.emplace_back(ReadChild, std::ref(*children[i]), i, std::ref(lines));
    }
    // A child that cannot take its firmware has ended; its exit tells.
    for (auto& child : children) {
        if (child && firmware.opened) (void)child->Send(firmware.bytes);
    }

    bool cancelled = false;
    // A station's boards, per port, from each child's summary.
    Event stationPorts = Event::array();
    int loaded = 0;
    int failed = 0;
    // With no child running there is nothing to wait for, and the loop is skipped; each port then
    // gets its outcome from the statuses below.
    for (bool allEnded = running == 0; !allEnded;) {
        for (auto& [index, line] : lines.Take(running, allEnded)) {
            if (line.empty()) {
                // Its output ended: a child a signal ended gets its lost board's
                // record now, not once every other port is done.
                if (!children[index] || !options.repeat) continue;
                // The status is kept for the closing loop, which then does not wait for this child
                // again. A child that ended by itself needs nothing more here, as its own summary
                // brings its counts.
                ended[index] = children[index]->Wait();
                if (*ended[index] != ChildKilled) continue;
                const BoardState& board = view.boards()[index];
                // A child killed between two boards has no board to lose, so no lost outcome is
                // made for it; its counts still go into the totals below.
                const bool underWay = board.phase != BoardPhase::Waiting &&
                                      board.phase != BoardPhase::Summary &&
                                      board.phase != BoardPhase::Done && board.sequence > 0;
                if (underWay) {
                    const Event lost = MissingOutcome(options, firmware, ports[index], board,
                                                      ChildKilled, started);
                    if (options.json) WriteText(stdout, EventLine(lost));
                    view.Handle(index, lost);
                    if (auto failure = FailureOf(lost)) failures.push_back(*failure);
                }
                if (!options.quiet && !options.json) view.Finish();
                WriteText(stderr, DisplayText(station_texts::StationAt) + board.port +
                                      DisplayText(station_texts::StationEndedAfter) + "\n");
                // A killed child sends no summary, so its counts come from the view, read after
                // the lost outcome was handled. max() keeps a negative count out of the totals.
                stationPorts.push_back({{"port", board.port},
                                        {"loaded", std::max(view.boards()[index].loaded, 0)},
                                        {"failed", std::max(view.boards()[index].failed, 0)}});
                loaded += std::max(view.boards()[index].loaded, 0);
                failed += std::max(view.boards()[index].failed, 0);
                continue;
            }
            const std::optional<Event> parsed = ChildEvent(line);
            if (!parsed) continue;
            const Event& event = *parsed;
            if (options.json) {
                // The child's line is passed on as it came, and only after ChildEvent accepted it,
                // so standard output holds one JSON object a line.
                WriteText(stdout, line + "\n");
            }
            // Comes before the printing below, which takes the board's messages from the view and
            // not from the event.
            view.Handle(index, event);
            const std::string kind = event.value("event", "");
            // A station runs all day: each board's texts as it ends.
            if (options.repeat && kind == "outcome" && !options.json) {
                if (!options.quiet) view.Finish();
                for (const std::string& message : view.boards()[index].messages)
                    PrintWithPrefix(view.boards()[index].port, message);
            }
            if (kind == "outcome") {
                if (auto failure = FailureOf(event)) failures.push_back(*failure);
            }
            if (kind == "summary") {
                loaded += event.value("loaded", 0);
                failed += event.value("failed", 0);
                stationPorts.push_back({{"port", labels[index]},
                                        {"loaded", event.value("loaded", 0)},
                                        {"failed", event.value("failed", 0)}});
            }
        }
        // Each child is told once. The loop then goes on until their output has ended, so the
        // outcomes they still send are shown and counted.
        if (CancelSignalled() && !cancelled) {
            cancelled = true;
            for (auto& child : children) {
                if (child) child->Cancel();
            }
        }
    }
    // Joined before the closing loop waits for the children, since the readers use the
    // ChildProcess objects and the queue by reference.
    for (std::thread& reader : readers) reader.join();

    bool allSucceeded = true;
    bool boardCancelled = false;
    // A board whose record could not be written: the run ends with 9, as one
    // board's would.
    bool recordMissing = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const bool seen = ended[i].has_value();
        // A child that could not be started has no status of its own and counts as ExitUsage,
        // which MissingOutcome reports as "failed".
        const int status = seen ? *ended[i] : children[i] ? children[i]->Wait() : ExitUsage;
        boardCancelled = boardCancelled || status == ExitCancelled;
        recordMissing = recordMissing || status == ExitLogCannotBeWritten;
        // A killed child's board under way has its record already.
        if (view.boards()[i].outcome.empty()) {
            const Event event =
                MissingOutcome(options, firmware, ports[i], view.boards()[i], status, started);
            recordMissing = recordMissing || event.contains("logged");
            if (options.json) WriteText(stdout, EventLine(event));
            view.Handle(i, event);
        }
        allSucceeded = allSucceeded && status == ExitSuccess;
    }
    view.Finish();

    if (options.repeat) {
        // The stations' summary over every port: a Ctrl-C between boards
        // ends them with 0 or 8, one during a download with 130.
        const int status = boardCancelled  ? ExitCancelled
                           : recordMissing ? ExitLogCannotBeWritten
                           : allSucceeded  ? ExitSuccess
                                           : ExitSeveralFailed;
        // The summary covers all ports together, so it is made without a port; the counts of each
        // one are in "ports".
        Event summary = CommonFields(std::nullopt, "", options.tags);
        summary.update({{"event", "summary"},
                        {"run_id", options.runId},
                        {"loaded", loaded},
                        {"failed", failed},
                        {"exit", status},
                        {"ports", stationPorts},
                        {"failures", FailuresField(failures)}});
        if (options.json) {
            WriteText(stdout, EventLine(summary));
        } else {
            WriteText(stdout, "stations ended: " + std::to_string(loaded) + " loaded, " +
                                  std::to_string(failed) + " failed\n");
            WriteText(stdout, FailureList(summary["failures"]));
        }
        if (!AppendStationRecord(options.log, StationEndRecord(options, summary))) {
            WriteText(stderr, LogCannotBeWrittenText(options.log) + "\n");
        }
        return status;
    }
    if (!options.json) {
        for (const BoardState& board : view.boards()) {
            for (const std::string& message : board.messages) PrintWithPrefix(board.port, message);
        }
        WriteText(stdout, SummaryTable(view.boards()));
    }
    // Here the signal decides, not the children's statuses as for stations: once the loop has
    // passed a cancel on, the run ends as cancelled even if every board still succeeded.
    if (cancelled) return ExitCancelled;
    if (recordMissing) return ExitLogCannotBeWritten;
    return allSucceeded ? ExitSuccess : ExitSeveralFailed;
}
