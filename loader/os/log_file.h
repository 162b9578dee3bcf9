// The log file as each system opens, locks, appends to and syncs it. The
// name is looked at before anything is opened: a link is refused unless
// SetLogFollowLinks allows it, and a device, a FIFO or a folder is never
// opened as a log. Every append is one write on a descriptor opened for
// appending, under a lock on the whole file that is waited for as long as
// it takes (a wait longer than LogLockReportAfter is told once, through the
// caller), and on the disk before AppendToLog returns; several processes may
// append at once. What is appended, given the log's last line, is the
// caller's (report/log_append.h chains each record to that line). One file
// per system implements the open, the lock and the write; the build picks
// the file. The setting, the count of records synced, the wait for the
// lock and the reading of the last line are the same on every system
// (log_file.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Why a log cannot take records.
enum class LogFault {
    None,
    Unusable,       // not a regular file that may be written, or its folder is not there
    Link,           // a symbolic link (or, on Windows, another reparse point)
    TooLittleSpace  // less than LogSpaceNeeded free on its file system
};

// Free space a log must have before a board is loaded: far more than any
// record takes, so that the board's record cannot fail for want of room.
inline constexpr std::uint64_t LogSpaceNeeded = std::uint64_t{1} << 20;
inline constexpr auto LogLockReportAfter = std::chrono::seconds(2);

// Off by default: a log that is a link is refused. Set once, at the start.
void SetLogFollowLinks(bool follow);
bool LogFollowsLinks();

// Whether the log can take a record: opened (and made when it is missing,
// 0640 on POSIX systems, the folder's inherited ACL on Windows) as it will
// be for the append, without waiting, and with room on its file system.
LogFault CheckLog(const std::string& path);

// The bytes to append after the log's last line (nullopt: the log is
// empty), unfinished when that line has no line end yet; empty to append
// nothing, which fails the append.
using LogBytes =
    std::function<std::string(std::optional<std::string_view> lastLine, bool unfinished)>;
// Told once when the lock has been waited for LogLockReportAfter: the
// process that holds it, 0 when the system does not say.
using LockWait = std::function<void(long holder)>;

// Appends what toAppend gives, under the lock; true once they are on the disk
// (fdatasync, FlushFileBuffers). False when the log cannot be opened, or
// the bytes could not be written whole or synced (bytes cut short are cut
// off again). A cancel signal during a long wait for the lock ends the
// wait: the bytes are appended all the same, in one write. written, when
// given, receives the bytes appended.
bool AppendToLog(const std::string& path, const LogBytes& toAppend, const LockWait& waiting,
                 std::string* written);

// How many appends this process has synced to disk: a test's window on the
// sync.
std::uint64_t LogRecordsSynced();
void CountSyncedRecord();

// One try at the lock on the whole log, as a system's file makes it.
enum class LockTry { Taken, Held, Failed };
// Waits for the lock as long as it takes, trying again every few
// milliseconds and telling waiting once, with holder(), after
// LogLockReportAfter. A cancel signal that comes during a long wait ends
// it without the lock (the caller appends all the same, in one write), as
// does a try that failed; true when the lock was taken.
bool WaitForLogLock(const std::function<LockTry()>& tryLock, const std::function<long()>& holder,
                    const LockWait& waiting);

// Reads count bytes at offset of the log, all of them or false.
using ReadAt = std::function<bool(std::uint64_t offset, char* bytes, std::size_t count)>;
// The last line of a log of size bytes, without its line end (nullopt for
// an empty log), read back from the end in pieces; unfinished when the log
// does not end with a line end. False when a read failed.
bool LastLine(std::uint64_t size, const ReadAt& read, std::optional<std::string>& line,
              bool& unfinished);
