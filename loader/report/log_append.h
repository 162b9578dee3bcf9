// The log's records: each appended whole (os/log_file.h: one write under a
// lock on the whole file, on the disk before the call returns), by several
// processes at once (a batch's children each append their own), and
// chained to the line before it (log_chain.h), which the lock keeps in
// order. A record is never given up because another process holds that
// lock: a wait longer than LogLockReportAfter is told on standard error
// (with the holder's process where the system tells) and goes on.
#pragma once

#include <string>

#include "os/log_file.h"

// Appends text, one JSON object on a line of its own ("{...}\n"), with its
// link to the log's last line put in as the first member. A last line left
// without its line end by another program gets one first, in the same write.
// Returns once the record is on the disk; false when it could not be
// written whole or synced (a record cut short is cut off again), or when
// text is no JSON object. appended, when given, receives the record as it
// stands in the log, link and line end included.
bool AppendWhole(const std::string& path, const std::string& text, std::string* appended = nullptr);
