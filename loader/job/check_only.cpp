/*
 * Checks one firmware file and builds the output without printing it or touching a port. CheckOnly
 * reads the file, applies the release named in the options and lets FailsBeforeDownload judge the
 * result, the same call a real board goes through. With JSON asked for, pass and fail alike become
 * one event. Otherwise a pass gives the figures in out and overlap warnings in err, and a failure
 * gives its messages in err alone.
 */
#include "job/check_only.h"

#include <cstdint>
#include <cstdio>

#include "job/firmware_image.h"
#include "job/refusals.h"
#include "os/sha256.h"
#include "report/board_record.h"
#include "report/display_text.h"
#include "report/loader_messages.h"

namespace {

// "0x" and the value in digits upper-case hex digits.
std::string Hex(std::uint64_t value, int digits) {
    // Room for "0x", the 16 hex digits of the largest 64-bit value and the closing zero, 19 in
    // all. digits is a minimum width: 0x1F with 4 gives 0x001F, and a longer value is not cut.
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

Event CheckEvent(const FirmwareAhead& firmware, const LoaderOptions& options, Outcome outcome,
                 bool fails, const std::vector<std::string>& messages) {
    const FirmwareCheck& check = firmware.check;
    Event figures = CommonFields(std::nullopt, "", options.tags);
    // A file that was not opened or is too large gets null for size and hash, so a reader of the
    // event cannot take them for real figures.
    const bool known = firmware.opened && !firmware.tooLarge;
    figures.update({{"event", "check"},
                    {"file", firmware.name},
                    {"size", known ? Event(firmware.bytes.size()) : Event(nullptr)},
                    {"sha256", known ? Event(Sha256Hex(firmware.bytes)) : Event(nullptr)},
                    {"outcome", OutcomeName(outcome)},
                    {"exit", ExitStatus(outcome)},
                    {"messages", messages}});
    // After a failure the event ends here, without the keys for lines, ranges and overlaps.
    if (fails) return figures;
    Event ranges = Event::array();
    for (const AddressRange& range : check.ranges) {
        ranges.push_back({{"first", range.first}, {"last", range.last}});
    }
    Event overlaps = Event::array();
    for (const Overlap& overlap : check.overlaps) {
        overlaps.push_back({{"line", overlap.line},
                            {"earlier_line", overlap.earlierLine},
                            {"address", overlap.address}});
    }
    figures.update({{"lines", firmware.lines},
                    {"data_records", check.dataRecords},
                    {"data_bytes", check.dataBytes},
                    {"ranges", ranges},
                    {"overlaps", overlaps}});
    return figures;
}

std::string FiguresText(const FirmwareAhead& firmware, int digits) {
    const FirmwareCheck& check = firmware.check;
    std::string text = "file: " + Escaped(firmware.name) + "\n";
    text += "lines: " + std::to_string(firmware.lines) + "\n";
    text += "data records: " + std::to_string(check.dataRecords) + "\n";
    text += "data bytes: " + std::to_string(check.dataBytes) + "\n";
    for (std::size_t i = 0; i < check.ranges.size(); ++i) {
        const AddressRange& range = check.ranges[i];
        if (i > 0) {
            // gaps[i - 1] lies between ranges i - 1 and i, so there must be one gap fewer than
            // ranges; the first range has none before it.
            const AddressRange& gap = check.gaps[i - 1];
            text += "gap: " + Hex(gap.first, digits) + "-" + Hex(gap.last, digits) + " (" +
                    std::to_string(gap.Bytes()) + " bytes)\n";
        }
        text += "address range: " + Hex(range.first, digits) + "-" + Hex(range.last, digits) +
                " (" + std::to_string(range.Bytes()) + " bytes)\n";
    }
    if (check.ranges.empty()) text += "address range: -\n";
    text += "size: " + std::to_string(firmware.size) + "\n";
    text += "sha256: " + firmware.sha256 + "\n";
    text += "fingerprint: " + Fingerprint(firmware.sha256) + "\n";
    return text;
}

}  // namespace

CheckOnlyResult CheckOnly(const LoaderOptions& options) {
    FirmwareAhead firmware = ReadFirmwareAhead(options.file, true);
    ExpectRelease(firmware, options);
    CheckOnlyResult result;
    Outcome outcome = Outcome::Success;
    std::vector<std::string> messages;
    const bool fails = FailsBeforeDownload(firmware, true, outcome, messages);
    result.exitStatus = ExitStatus(outcome);
    if (options.json) {
        result.out = EventLine(CheckEvent(firmware, options, outcome, fails, messages));
        return result;
    }
    if (fails) {
        result.err = messages;
        return result;
    }
    const FirmwareCheck& check = firmware.check;
    // One width serves every address shown, warnings included: a highest address of 0xFFFF keeps 4
    // digits, 0x10000 makes them all 8.
    const int digits = check.highestAddress > 0xFFFF ? 8 : 4;
    result.out = FiguresText(firmware, digits);
    for (const Overlap& overlap : check.overlaps) {
        result.err.push_back("warning: line " + std::to_string(overlap.line) + " overlaps line " +
                             std::to_string(overlap.earlierLine) + " at " +
                             Hex(overlap.address, digits));
    }
    return result;
}
