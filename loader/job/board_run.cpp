#include "job/board_run.h"

#include <utility>

#include "download.h"
#include "job/board_hooks.h"
#include "job/loader_platform.h"
#include "job/refusals.h"
#include "os/record_fields.h"
#include "port_setting.h"
#include "report/display_text.h"
#include "report/loader_messages.h"
#include "report/log_append.h"
#include "serial_link.h"
#include "text_file.h"
#include "texts.h"

BoardContext ContextFor(const LoaderOptions& options, const PortChoice& port, int sequence,
                        std::optional<std::string> serial) {
    BoardContext context;
    context.port = port.label;
    context.device = port.device;
    context.tags = options.tags;
    context.runId = options.runId;
    context.sequence = sequence;
    if (serial && !serial->empty()) context.serial = std::move(serial);
    return context;
}

int RunBoard(const PortChoice& choice, const LoaderOptions& options, const FirmwareAhead& firmware,
             const EventSink& sink, std::vector<std::string>& messages, int sequence,
             const std::optional<std::string>& serial, Outcome* outcome, bool reload) {
    const bool check = !options.noCheck;
    BoardReport report;
    report.context = ContextFor(options, choice, sequence, serial);
    report.context.reload = reload;
    const EventSink stamped = [&](const Event& event) { sink(Stamped(event, report.context)); };
    stamped({{"event", "start"},
             {"file", firmware.name},
             {"lines_total", firmware.lines},
             {"sha256", firmware.sha256.empty() ? Event(nullptr) : Event(firmware.sha256)}});

    report.linesTotal = firmware.lines;
    report.started = UtcNowIsoMillis();
    // No board is loaded that its record could not be written for: the log
    // is looked at again (it may have filled up, or been swapped for a link)
    // before the port is touched.
    const LogFault logFault = options.log.empty() ? LogFault::None : CheckLog(options.log);
    if (logFault != LogFault::None) {
        report.outcome = Outcome::LogCannotBeWritten;
        const auto texts = LogRefusedTexts(options.log, logFault);
        messages.insert(messages.end(), texts.begin(), texts.end());
    } else if (!FailsBeforeDownload(firmware, check, report.outcome, messages) &&
               !RefusedBeforeBoard(options, firmware, report, messages)) {
        // The board before may have had its download ended by the loader (a
        // port gone, a cancel past its grace); this one starts afresh.
        ResetDownload();
        PortNumber = choice.portNumber != 0 ? choice.portNumber : PortNumber;
        // An interface is opened by its number, anything else by its device.
        PortDeviceName = choice.portNumber != 0 ? std::string() : choice.device;
        OpenFirmware = [&firmware](TextFile& file) {
            if (!firmware.opened) return false;
            OpenTextBytes(file, firmware.bytes);
            return true;
        };
        LoaderPlatform platform(choice, firmware.name, firmware.lines, stamped);
        platform.SetSearch(options.waitSeconds, options.repeat);
        platform.ExpectReply(options.expectReply);
        Button1Click(platform);
        platform.CheckRepliesAtTheEnd();
        // Whatever the outcome: the port closed and its settings put back.
        ClosePort();
        report.outcome = platform.FinalOutcome();
        report.linesSent = platform.Sent();
        report.seconds = platform.Seconds();
        report.unansweredLine = platform.UnansweredLine();
        report.evidence = platform.Evidence();
        report.refusedLine = platform.RefusedLine();
        report.warnings = platform.Warnings();
        messages.insert(messages.end(), platform.Messages().begin(), platform.Messages().end());
        // A cancel while searching shows no dialog in the window; here it is
        // said all the same.
        if (report.outcome == Outcome::Cancelled && platform.Messages().empty()) {
            messages.push_back(DisplayText(texts::DownloadCancelled));
        }
    }
    report.exitStatus = ExitStatus(report.outcome);
    report.ended = UtcNowIsoMillis();
    report.messages = messages;
    // The station's stop rule reads the download's outcome, whatever became
    // of its record.
    if (outcome != nullptr) *outcome = report.outcome;
    std::string record;
    // The record is on the disk before the outcome is shown; one that
    // cannot be written leaves the outcome as it was and says so.
    if (logFault == LogFault::None &&
        !AppendRecord(options.log, OnRecord(firmware), report, &record)) {
        messages.push_back(LogCannotBeWrittenText(options.log));
        report.logged = false;
        report.exitStatus = ExitLogCannotBeWritten;
        report.messages = messages;
    }
    sink(OutcomeEvent(report));
    RunAfterBoard(options, firmware, report, record, sink, messages);
    return report.exitStatus;
}
