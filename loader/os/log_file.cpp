/*
 * Holds the process-wide link setting and sync count, and the two parts of an append that need no
 * system calls of their own: waiting for the lock and finding the last line. Both work through
 * callbacks, so the caller supplies the actual lock and reads.
 */
#include "os/log_file.h"

#include "os/cancel_signal.h"
#include "pause.h"

namespace {

constexpr int LockRetryMs = 5;
// The last line is read back in pieces of this size.
constexpr std::uint64_t TailPiece = 4096;

bool followLinks = false;
std::uint64_t synced = 0;

}  // namespace

void SetLogFollowLinks(bool follow) { followLinks = follow; }

bool LogFollowsLinks() { return followLinks; }

std::uint64_t LogRecordsSynced() { return synced; }

void CountSyncedRecord() { ++synced; }

bool WaitForLogLock(const std::function<LockTry()>& tryLock, const std::function<long()>& holder,
                    const LockWait& waiting) {
    const auto start = std::chrono::steady_clock::now();
    bool reported = false;
    for (;;) {
        const LockTry tried = tryLock();
        if (tried != LockTry::Held) return tried == LockTry::Taken;
        // Before this time has passed a cancel signal is not looked at; afterwards each failed try
        // checks it, following the report.
        if (std::chrono::steady_clock::now() - start >= LogLockReportAfter) {
            if (!reported) waiting(holder());
            reported = true;
            if (CancelSignalled()) return false;
        }
        PauseMilliseconds(LockRetryMs);
    }
}

bool LastLine(std::uint64_t size, const ReadAt& read, std::optional<std::string>& line,
              bool& unfinished) {
    line.reset();
    unfinished = false;
    if (size == 0) return true;
    char last = 0;
    if (!read(size - 1, &last, 1)) return false;
    unfinished = last != '\n';
    // A log holding just a line end gives end 0: the loop is skipped and the line is empty, not
    // nullopt.
    const std::uint64_t end = unfinished ? size : size - 1;
    std::string tail;
    // Back from the end, piece by piece, to the line end before the last line.
    for (std::uint64_t start = end; start > 0;) {
        // With 5000 bytes ending in a line end, end is 4999: the first piece starts at 903, the
        // second covers the remaining 903 bytes from 0.
        const std::uint64_t piece = start < TailPiece ? start : TailPiece;
        start -= piece;
        std::string bytes(static_cast<std::size_t>(piece), '\0');
        if (!read(start, bytes.data(), bytes.size())) return false;
        tail.insert(0, bytes);
        const std::size_t found = tail.rfind('\n');
        if (found != std::string::npos) {
            tail.erase(0, found + 1);
            break;
        }
    }
    line = std::move(tail);
    return true;
}
