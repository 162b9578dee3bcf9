// The log's records: each appended whole, with one write on a descriptor
// opened for appending, by several processes at once (a batch's children
// each append their own), chained to the line before it (log_chain.h) and
// on the disk before the call returns. A lock on the whole file keeps the
// chain in order; a record is never given up because another process holds
// that lock: a wait longer than LogLockReportAfter is reported on standard
// error (with the holder's process where the system tells) and goes on.
// The log is never reached through a link unless SetLogFollowLinks allows
// it, and a device, a FIFO or a folder is never opened as one. One file per
// system implements it; the build picks the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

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

// Whether the log can take a record: opened (and made when it is missing,
// 0640 on POSIX systems, the folder's inherited ACL on Windows) as it will
// be for the append, without waiting, and with room on its file system.
LogFault CheckLog(const std::string& path);
inline bool LogIsWritable(const std::string& path) { return CheckLog(path) == LogFault::None; }

// Appends text, one JSON object on a line of its own ("{...}\n"), with its
// link to the log's last line put in as the first member. A last line left
// without its line end by another program gets one first, in the same write.
// Returns once the record is on the disk (fdatasync, FlushFileBuffers);
// false when it could not be written whole or synced (a record cut short is
// cut off again), or when text is no JSON object. appended, when given,
// receives the record as it stands in the log, link and line end included.
bool AppendWhole(const std::string& path, const std::string& text, std::string* appended = nullptr);

// How many records this process has synced to disk: a test's window on
// the sync.
std::uint64_t LogRecordsSynced();
