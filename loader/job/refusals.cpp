/*
 * Decides what is refused before anything is sent, and adds the reasons to the caller's messages.
 * In both functions the first fault found ends the search, so the order of the tests decides which
 * outcome or exit status is reported. Neither prints anything: the caller shows the messages and
 * acts on the result.
 */
#include "job/refusals.h"

#include <set>

#include "os/device_names.h"
#include "os/log_file.h"
#include "report/display_text.h"
#include "report/loader_messages.h"
#include "report/loader_texts.h"

namespace {

const char* FaultText(HexFault fault) {
    switch (fault) {
        case HexFault::TooLong:
            return loader_texts::TooLong;
        case HexFault::NoColon:
            return loader_texts::NoColon;
        case HexFault::NotHexDigits:
            return loader_texts::NotHexDigits;
        case HexFault::TooShort:
            return loader_texts::TooShort;
        case HexFault::LengthMismatch:
            return loader_texts::LengthMismatch;
        case HexFault::BadChecksum:
            return loader_texts::BadChecksum;
        case HexFault::UnknownType:
            return loader_texts::UnknownType;
        case HexFault::AfterEndOfFile:
            return loader_texts::AfterEndOfFile;
        case HexFault::WrongLengthForType:
            return loader_texts::WrongLengthForType;
        case HexFault::CarriageReturnInside:
            return loader_texts::CarriageReturnInside;
        case HexFault::NoEndOfFile:
            return loader_texts::NoEndOfFile;
        case HexFault::None:
            break;
    }
    // Reached for None alone. With no default label, a compiler can warn when a new HexFault has
    // no text here.
    return "";
}

}  // namespace

bool FailsBeforeDownload(const FirmwareAhead& firmware, bool check, Outcome& outcome,
                         std::vector<std::string>& messages) {
    // Tested ahead of the rest, so a file over the limit is reported as too large whatever its job
    // or its content says.
    if (firmware.tooLarge) {
        // Even unchecked: the file is held in memory to be sent as read.
        outcome = Outcome::InvalidFirmware;
        messages.push_back(FileTooLargeText(firmware.name, firmware.size, LargestFirmwareBytes));
        return true;
    }
    if (!firmware.release.refusal.empty()) {
        outcome = Outcome::InvalidFirmware;
        messages.push_back(firmware.release.refusal);
        return true;
    }
    // An expected SHA-256 makes the file compulsory: one that cannot be opened is refused here
    // even when check is false, while without an expected hash the unchecked run below lets it
    // pass.
    if (!firmware.release.expectedSha256.empty()) {
        // Only the released image, whether or not the file is checked.
        if (!firmware.opened) {
            outcome = Outcome::FileCannotBeOpened;
            messages.push_back(FileCannotBeOpenedText(firmware.name));
            return true;
        }
        if (firmware.sha256 != firmware.release.expectedSha256) {
            outcome = Outcome::InvalidFirmware;
            messages.push_back(
                NotReleasedText(firmware.name, firmware.sha256, firmware.release.expectedSha256));
            return true;
        }
    }
    if (!check) return false;
    if (!firmware.opened) {
        outcome = Outcome::FileCannotBeOpened;
        messages.push_back(FileCannotBeOpenedText(firmware.name));
        return true;
    }
    if (firmware.check.ok()) return false;
    outcome = Outcome::InvalidFirmware;
    messages.push_back(InvalidLineText(firmware.name));
    messages.push_back(DisplayText(std::string(loader_texts::LineLabel) +
                                   std::to_string(firmware.check.lineNumber) + ": " +
                                   FaultText(firmware.check.fault)));
    return true;
}

std::optional<int> RefuseBeforeStart(const std::vector<PortChoice>& ports,
                                     const LoaderOptions& options,
                                     std::vector<std::string>& messages) {
    std::set<std::string> seen;
    for (const PortChoice& port : ports) {
        // The comparison is by DeviceIdentity, not by label, so two different names with one
        // identity count as the same port. insert() gives false for the second of them, and the
        // message names that one.
        if (!seen.insert(DeviceIdentity(port.device)).second) {
            messages.push_back(SamePortTwiceText(port.label));
            return ExitUsage;
        }
    }
    if (!options.log.empty()) {
        if (const LogFault fault = CheckLog(options.log); fault != LogFault::None) {
            // One log fault can take several texts, so they are appended after whatever messages
            // already holds.
            const auto texts = LogRefusedTexts(options.log, fault);
            messages.insert(messages.end(), texts.begin(), texts.end());
            return ExitLogCannotBeWritten;
        }
    }
    for (const PortChoice& port : ports) {
        if (!IsOwnTerminal(port.device)) continue;
        messages.push_back(PortCannotBeOpenedText(port.Described()));
        messages.push_back(DisplayText(loader_texts::OwnTerminal));
        return ExitPortCannotBeOpened;
    }
    return std::nullopt;
}
