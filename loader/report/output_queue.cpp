/*
 * Hands text from its callers to one detached thread that does the slow writes. WriteText and
 * WriteLiveText go through QueueOutput, which starts WriteEntries with the first text; FlushOutput
 * waits for that thread to catch up. They share one Queue, whose fields are read and changed only
 * under its mutex.
 */
#include "report/output_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "os/cancel_signal.h"
#include "os/terminal.h"

namespace {

enum class OutputKind { Kept, Live };

struct Entry {
    std::FILE* stream;
    std::string bytes;
    OutputKind kind;
};

// Lives as long as the process: the writing thread may still be in a write
// that a stopped terminal holds when main returns.
struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> entries;
    // Counts a kept entry that is being written too, until its write is over.
    std::size_t keptBytes = 0;
    bool writing = false;  // the thread holds an entry it is writing
    bool started = false;
    bool stalled = false;
    bool outGone = false;
    bool errGone = false;
};

Queue& TheQueue() {
    static Queue* const queue = new Queue;
    return *queue;
}

// The caller holds the mutex; a stream other than stderr counts as stdout.
bool& GoneFlag(Queue& queue, std::FILE* stream) {
    return stream == stderr ? queue.errGone : queue.outGone;
}

void WriteEntries() {
    Queue& queue = TheQueue();
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.changed.wait(lock, [&] { return !queue.entries.empty(); });
        Entry entry = std::move(queue.entries.front());
        queue.entries.pop_front();
        // Set before the lock is released, or FlushOutput would find the queue empty and return
        // while the last entry is still being written.
        queue.writing = true;
        lock.unlock();
        const bool written = WriteTextNow(entry.stream, entry.bytes);
        lock.lock();
        queue.writing = false;
        if (entry.kind == OutputKind::Kept) queue.keptBytes -= entry.bytes.size();
        if (!written) GoneFlag(queue, entry.stream) = true;
        queue.changed.notify_all();
    }
}

void QueueOutput(std::FILE* stream, std::string bytes, OutputKind kind) {
    if (bytes.empty()) return;
    Queue& queue = TheQueue();
    bool cancel = false;
    {
        const std::lock_guard lock(queue.mutex);
        if (GoneFlag(queue, stream)) return;
        if (!queue.started) {
            queue.started = true;
            std::thread(WriteEntries).detach();
        }
        if (kind == OutputKind::Live) {
            // Only the newest state of the live lines is worth drawing.
            while (!queue.entries.empty() && queue.entries.back().kind == OutputKind::Live &&
                   queue.entries.back().stream == stream)
                queue.entries.pop_back();
        } else {
            // Must come before the move below, which takes the bytes away. The entry that passes
            // the bound is still queued, and stalled lets the cancel come just once.
            queue.keptBytes += bytes.size();
            if (queue.keptBytes > OutputBound && !queue.stalled) {
                queue.stalled = true;
                cancel = true;
            }
        }
        queue.entries.push_back({stream, std::move(bytes), kind});
    }
    // The writer and FlushOutput wait on the same condition, so waking a single thread could miss
    // the writer.
    queue.changed.notify_all();
    // Called after the lock is released, so whatever SignalCancel sets off finds the queue free.
    if (cancel) SignalCancel();
}

}  // namespace

bool OutputStalled() {
    Queue& queue = TheQueue();
    const std::lock_guard lock(queue.mutex);
    return queue.stalled;
}

bool FlushOutput() {
    Queue& queue = TheQueue();
    const unsigned signals = CancelSignalCount();
    std::unique_lock lock(queue.mutex);
    for (;;) {
        // Entries for a stream whose reader has gone are never written.
        while (!queue.entries.empty() && GoneFlag(queue, queue.entries.front().stream)) {
            if (queue.entries.front().kind == OutputKind::Kept)
                queue.keptBytes -= queue.entries.front().bytes.size();
            queue.entries.pop_front();
        }
        if (queue.entries.empty() && !queue.writing) return true;
        if (CancelSignalCount() != signals) return false;
        // The wait ends at least every 100 ms, so a cancel signal is seen even while no write
        // finishes.
        queue.changed.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    QueueOutput(stream, std::string(utf8), OutputKind::Kept);
}

void WriteLiveText(std::FILE* stream, std::string_view utf8) {
    QueueOutput(stream, std::string(utf8), OutputKind::Live);
}
