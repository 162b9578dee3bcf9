// Inside the log's append: what log_append.cpp gives the per-system files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "report/log_chain.h"

bool LogFollowsLinks();
void CountSyncedRecord();
// Tells the operator that the lock is held; holder 0 when the system does
// not say by whom.
void ReportLockWait(const std::string& path, long holder);
// The bytes to write for the record text ("{...}\n") after the log's last
// line (nullopt: the log is empty); unfinished when that line has no line
// end yet. Empty when text is no JSON object line.
std::string LinkedRecord(const std::string& text, std::optional<std::string_view> lastLine,
                         bool unfinished);

// Reads count bytes at offset of the log, all of them or false.
using ReadAt = std::function<bool(std::uint64_t offset, char* bytes, std::size_t count)>;
// The last line of a log of size bytes, without its line end (nullopt for
// an empty log), read back from the end in pieces; unfinished when the log
// does not end with a line end. False when a read failed.
bool LastLine(std::uint64_t size, const ReadAt& read, std::optional<std::string>& line,
              bool& unfinished);
