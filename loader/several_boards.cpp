/*
 * Loads several boards by running one child process per port and merging what they write. The
 * firmware file is checked first, then a reader thread per started child cuts its output into
 * lines and queues them in the shared ChildLines. The calling thread alone takes them out, feeds
 * the events to the progress view and passes a cancel on. Once all output has ended, the exit
 * statuses fill the gaps and decide the result.
 */
#include "several_boards.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "board_run.h"
#include "outcome.h"
#include "progress.h"
#include "system.h"

namespace {

constexpr auto CancelCheckInterval = std::chrono::milliseconds(100);

// The lines the children write, as they come, from one reader thread each.
class ChildLines {
public:
    void Push(std::size_t child, std::string line) {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(child, std::move(line));
        changed_.notify_one();
    }
    void Ended() {
        const std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_one();
    }
    // Waits up to the interval for lines; takes them all.
    std::deque<std::pair<std::size_t, std::string>> Take(std::size_t children, bool& allEnded) {
        std::unique_lock lock(mutex_);
        // The condition is tested under the lock, so a notification sent before the wait is not
        // lost; the timeout lets the caller look for a cancel.
        changed_.wait_for(lock, CancelCheckInterval,
                          [&] { return !lines_.empty() || ended_ == children; });
        // Stays false while lines are handed out: with both of 2 children ended and 3 lines
        // queued, this call returns the 3 and the next one reports the end.
        allEnded = lines_.empty() && ended_ == children;
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, std::string>> lines_;
    std::size_t ended_ = 0;
};

void ReadChild(ChildProcess& child, std::size_t index, ChildLines& lines) {
    std::string pending;
    char buffer[4096];
    for (std::size_t got; (got = child.Read(buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, got);
        // A read may stop anywhere: "ab\ncd" followed by "e\n" gives the lines "ab" and "cde".
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            lines.Push(index, pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    // Must follow the last Push, or Take could report the end with lines still to come.
    lines.Ended();
}

// A board whose child ended without its outcome (it could not start, or
// died): the outcome from its exit status.
void FillMissingOutcome(BoardState& board, int exitStatus) {
    if (!board.outcome.empty()) return;
    board.exitStatus = exitStatus;
    board.outcome = exitStatus == ExitCancelled ? OutcomeName(Outcome::Cancelled) : "failed";
}

}  // namespace

int RunSeveralBoards(const LoaderOptions& options, const std::string& program) {
    // Checked once, before any board is started.
    std::vector<std::string> messages;
    Outcome early{};
    if (FailsBeforeDownload(ReadFirmwareAhead(options.file, !options.noCheck), !options.noCheck,
                            early, messages)) {
        for (const std::string& message : messages) WriteText(stderr, message + "\n");
        return ExitStatus(early);
    }

    std::vector<std::string> labels;
    for (const std::string& port : options.ports) labels.push_back(ChoosePort(port).label);
    ProgressView view(options.json ? nullptr : stdout, IsTerminal(stdout), labels);

    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const std::string& port : options.ports)
        children.push_back(StartChild(program, ChildArguments(options, port)));

    ChildLines lines;
    std::vector<std::thread> readers;
    std::size_t running = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (!children[i]) continue;
        // Counts only children with a reader, as only readers call Ended; counting a null entry
        // would keep the loop below from ending.
        ++running;
        readers.emplace_back(ReadChild, std::ref(*children[i]), i, std::ref(lines));
    }

    bool cancelled = false;
    for (bool allEnded = running == 0; !allEnded;) {
        for (auto& [index, line] : lines.Take(running, allEnded)) {
            // Parsing without exceptions: a line that is not JSON comes back discarded and is
            // skipped.
            const Event event = Event::parse(line, nullptr, false);
            if (event.is_discarded()) continue;
            if (options.json) {
                WriteText(stdout, line + "\n");
            }
            view.Handle(index, event);
        }
        // Cancel is sent once, and the loop goes on so that the children's last events are still
        // taken.
        if (CancelSignalled() && !cancelled) {
            cancelled = true;
            for (auto& child : children) {
                if (child) child->Cancel();
            }
        }
    }
    for (std::thread& reader : readers) reader.join();
    view.Finish();

    std::vector<BoardState> boards = view.boards();
    bool allSucceeded = true;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // A child that never started counts as ExitUsage, which gives its board an outcome too.
        const int status = children[i] ? children[i]->Wait() : ExitUsage;
        FillMissingOutcome(boards[i], status);
        allSucceeded = allSucceeded && status == ExitSuccess;
        if (options.json) continue;
        for (const std::string& message : boards[i].messages) {
            WriteText(stderr, boards[i].port + ": " + message + "\n");
        }
    }
    if (!options.json) WriteText(stdout, SummaryTable(boards));
    // A cancel decides the exit status even when every child succeeded.
    if (cancelled) return ExitCancelled;
    return allSucceeded ? ExitSuccess : ExitSeveralFailed;
}
