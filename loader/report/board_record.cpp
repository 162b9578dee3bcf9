/*
 * Builds the outcome event and the log record of one board from the same report. Both start from
 * CommonFields and take in EvidenceFields, so their evidence agrees; events get their run fields
 * through Stamped, while AppendRecord adds its own and passes the finished line to AppendWhole.
 * Fields are merged with update, where a later value replaces an earlier one under the same key,
 * so the order of the merges matters.
 */
#include "report/board_record.h"

#include "os/record_fields.h"
#include "report/log_append.h"

#ifndef VELMORA8_VERSION
#define VELMORA8_VERSION "unknown"
#endif

namespace {

// The fields of the board's evidence that its outcome event and its record
// both carry: replies, reply_ms, and the warnings and the hook's refusal
// where there are some.
Event EvidenceFields(const BoardReport& report) {
    Event fields = {{"replies", RepliesField(report.evidence)},
                    {"reply_ms", ReplyMsField(report.evidence)}};
    // Both callers merge these fields after setting "line" from unansweredLine, so a refused line
    // wins if both are set.
    if (report.refusedLine > 0) fields["line"] = report.refusedLine;
    if (!report.warnings.empty()) fields["warnings"] = report.warnings;
    if (report.hookOutput) fields["hook_output"] = *report.hookOutput;
    // Present only when the hook refused the board; null then means that no exit status is held.
    if (report.outcome == Outcome::RefusedByHook)
        fields["hook_exit"] = report.hookExit ? Event(*report.hookExit) : Event(nullptr);
    return fields;
}

// What the record says of the release beside the file's own SHA-256.
Event ReleaseFields(const FirmwareOnRecord& firmware) {
    Event fields = Event::object();
    if (!firmware.expectedSha256.empty()) fields["expected_sha256"] = firmware.expectedSha256;
    if (!firmware.jobSha256.empty()) fields["job_sha256"] = firmware.jobSha256;
    if (!firmware.jobKeySha256.empty()) fields["job_key_sha256"] = firmware.jobKeySha256;
    return fields;
}

}  // namespace

// Port and device are always present, null when there is none, so readers find the same keys each
// time. The time is that of the call.
Event CommonFields(const std::optional<std::string>& port, const std::string& device,
                   const std::map<std::string, std::string>& tags) {
    return {{"schema", 1},
            {"time", UtcNowIsoMillis()},
            {"port", port ? Event(*port) : Event(nullptr)},
            {"device", device.empty() ? Event(nullptr) : Event(device)},
            {"tags", tags}};
}

Event RunFields(const BoardContext& context) {
    Event fields = CommonFields(context.port, context.device, context.tags);
    // Left out when empty, whereas AppendRecord writes run_id in any case.
    if (!context.runId.empty()) fields["run_id"] = context.runId;
    return fields;
}

Event Stamped(const Event& event, const BoardContext& context) {
    Event stamped = RunFields(context);
    stamped["sequence"] = context.sequence;
    stamped["serial"] = context.serial ? Event(*context.serial) : Event(nullptr);
    // Merged last, so the event's own fields win over the stamped ones.
    stamped.update(event);
    return stamped;
}

Event OutcomeEvent(const BoardReport& report) {
    Event event = {{"event", "outcome"},
                   {"outcome", OutcomeName(report.outcome)},
                   {"exit", report.exitStatus},
                   {"lines_sent", report.linesSent},
                   {"lines_total", report.linesTotal},
                   {"seconds", report.seconds},
                   {"messages", report.messages}};
    if (report.unansweredLine > 0) event["line"] = report.unansweredLine;
    event.update(EvidenceFields(report));
    // Appears only as false; an event without it belongs to a report marked as logged.
    if (!report.logged) event["logged"] = false;
    return Stamped(event, report.context);
}

// With no log named, nothing is appended and the call succeeds, still handing the line over
// through written, which may be null.
bool AppendRecord(const std::string& log, const FirmwareOnRecord& firmware,
                  const BoardReport& report, std::string* written) {
    const BoardContext& context = report.context;
    Event record = CommonFields(context.port, context.device, context.tags);
    // The size decides for the hash too: without a size both are null, whatever sha256 holds. The
    // exit status is looked up from the outcome, so LineUnanswered gives 4, while the outcome
    // event carries the report's exitStatus. An empty end time falls back to the start.
    record.update({
        {"run_id", context.runId},
        {"sequence", context.sequence},
        {"version", VELMORA8_VERSION},
        {"host", HostName()},
        {"file", firmware.file},
        {"size", firmware.size ? Event(*firmware.size) : Event(nullptr)},
        {"sha256", firmware.size ? Event(firmware.sha256) : Event(nullptr)},
        {"lines_sent", report.linesSent},
        {"lines_total", report.linesTotal},
        {"outcome", OutcomeName(report.outcome)},
        {"exit", ExitStatus(report.outcome)},
        {"started", report.started},
        {"ended", report.ended.empty() ? report.started : report.ended},
        {"seconds", report.seconds},
        {"serial", context.serial ? Event(*context.serial) : Event(nullptr)},
    });
    if (!report.messages.empty()) record["messages"] = report.messages;
    if (report.unansweredLine > 0) record["line"] = report.unansweredLine;
    // The board's answers and the release it was loaded from.
    record.update(EvidenceFields(report));
    record.update(ReleaseFields(firmware));
    if (context.reload) record["reload"] = true;
    const std::string line = EventLine(record);
    if (log.empty()) {
        if (written != nullptr) *written = line;
        return true;
    }
    return AppendWhole(log, line, written);
}
