// Inside the log's append: what log_append.cpp gives the per-system files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "log_chain.h"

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
