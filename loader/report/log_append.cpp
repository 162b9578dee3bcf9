#include "report/log_append.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "report/display_text.h"
#include "report/loader_texts.h"
#include "report/log_chain.h"
#include "report/log_texts.h"
#include "report/output_queue.h"

namespace {

// "Protokolldatei <log> ist gesperrt von Prozess <n>; es wird gewartet."
void ReportLockWait(const std::string& path, long holder) {
    std::string text = DisplayText(loader_texts::LogBefore) + path;
    text += holder > 0 ? DisplayText(log_texts::LockedBy) + std::to_string(holder)
                       : DisplayText(log_texts::LockedByUnknown);
    WriteText(stderr, text + DisplayText(log_texts::Waiting) + "\n");
}

// The bytes to write for the record text ("{...}\n") after the log's last
// line; empty when text is no JSON object line.
std::string LinkedRecord(const std::string& text, std::optional<std::string_view> lastLine,
                         bool unfinished) {
    if (text.size() < 2 || text.back() != '\n') return {};
    std::string record =
        WithLink(std::string_view(text).substr(0, text.size() - 1), LinkAfter(lastLine));
    if (record.empty()) return {};
    record += '\n';
    if (unfinished) record.insert(record.begin(), '\n');
    return record;
}

}  // namespace

bool AppendWhole(const std::string& path, const std::string& text, std::string* appended) {
    bool lineEndFirst = false;
    std::string written;
    const bool ok = AppendToLog(
        path,
        [&](std::optional<std::string_view> lastLine, bool unfinished) {
            lineEndFirst = unfinished;
            return LinkedRecord(text, lastLine, unfinished);
        },
        [&](long holder) { ReportLockWait(path, holder); }, &written);
    if (ok && appended != nullptr) *appended = written.substr(lineEndFirst ? 1 : 0);
    return ok;
}
