/*
 * Builds the JSON records that open and close a station run, and handles the list of boards that
 * failed in it. FailureOf reduces one outcome event to a FailedBoard, FailuresField turns the
 * collected boards into a JSON array, and FailureList makes the operator's text from an array of
 * that shape. Both run records start from RecordFields, and AppendStationRecord can write either.
 */
#include "job/station_records.h"

#include "os/record_fields.h"
#include "os/sha256.h"
#include "report/display_text.h"
#include "report/log_append.h"
#include "report/outcome.h"
#include "report/station_texts.h"

#ifndef VELMORA8_VERSION
#define VELMORA8_VERSION "unknown"
#endif

namespace {

Event RecordFields(const LoaderOptions& options, const char* kind) {
    Event record = CommonFields(std::nullopt, "", options.tags);
    // update() runs after CommonFields, so these keys win over any of the same name.
    record.update({{"kind", kind},
                   {"run_id", options.runId},
                   {"version", VELMORA8_VERSION},
                   {"host", HostName()}});
    return record;
}

}  // namespace

Event FailuresField(const std::vector<FailedBoard>& failures) {
    // An explicit array, so that no failures gives [] and not null.
    Event list = Event::array();
    for (const FailedBoard& board : failures) {
        list.push_back({{"sequence", board.sequence},
                        {"serial", board.serial ? Event(*board.serial) : Event(nullptr)},
                        {"port", board.port},
                        {"outcome", board.outcome}});
    }
    return list;
}

std::optional<FailedBoard> FailureOf(const Event& outcome) {
    // An event without an outcome name is passed over like a success; any other name counts as a
    // failure. Without a sequence the board is taken as number 1.
    const std::string name = outcome.value("outcome", "");
    if (name.empty() || name == "success") return std::nullopt;
    FailedBoard board;
    board.sequence = outcome.value("sequence", 1);
    const auto serial = outcome.find("serial");
    if (serial != outcome.end() && serial->is_string()) board.serial = serial->get<std::string>();
    const auto port = outcome.find("port");
    if (port != outcome.end() && port->is_string()) board.port = port->get<std::string>();
    board.outcome = name;
    return board;
}

Event StationStartRecord(const LoaderOptions& options, const std::vector<std::string>& ports,
                         const FirmwareAhead& firmware) {
    Event record = RecordFields(options, "station-start");
    // Only a file that opened and was not too large gets a hash; otherwise sha256 is null.
    const bool known = firmware.opened && !firmware.tooLarge;
    Event behaviour = {
        {"wait", options.waitSeconds},
        {"count", options.count},
        {"no_check", options.noCheck},
        {"ask_serial", options.askSerial},
        {"allow_reload", options.allowReload},
        {"serial_pattern",
         options.serialPattern.empty() ? Event(nullptr) : Event(options.serialPattern)}};
    record.update({{"ports", ports},
                   {"file", firmware.name},
                   {"sha256", known ? Event(Sha256Hex(firmware.bytes)) : Event(nullptr)},
                   {"options", behaviour}});
    return record;
}

Event StationEndRecord(const LoaderOptions& options, const Event& summary) {
    Event record = RecordFields(options, "station-end");
    // Other fields of the summary are dropped. The contains() test is needed because summary is
    // const, where operator[] must not be given a missing key.
    for (const char* field : {"loaded", "failed", "exit", "ports", "failures"}) {
        if (summary.contains(field)) record[field] = summary[field];
    }
    return record;
}

bool AppendStationRecord(const std::string& log, const Event& record) {
    // No log counts as success, so false means a failed append.
    return log.empty() || AppendWhole(log, EventLine(record));
}

std::string FailureList(const Event& failures) {
    if (!failures.is_array() || failures.empty()) return {};
    std::string text = DisplayText(station_texts::FailedBoards) + "\n";
    for (const Event& board : failures) {
        // A board with a null serial and sequence 3 is shown as the BoardNumber text followed by
        // 3.
        const auto serial = board.find("serial");
        const std::string who = serial != board.end() && serial->is_string()
                                    ? serial->get<std::string>()
                                    : DisplayText(station_texts::BoardNumber) +
                                          std::to_string(board.value("sequence", 0));
        const std::string name = board.value("outcome", "");
        const char* german = OutcomeText(name);
        text += "  " + who + "  " + board.value("port", "") + "  " +
                (german != nullptr ? DisplayText(german) : name) + "\n";
    }
    return text;
}
