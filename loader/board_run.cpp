#include "board_run.h"

#include <cstdio>

#include "download.h"
#include "loader_platform.h"
#include "loader_texts.h"
#include "port_setting.h"
#include "serial_link.h"
#include "sha256.h"
#include "system.h"
#include "text_file.h"
#include "texts.h"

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
        case HexFault::NoEndOfFile:
            return loader_texts::NoEndOfFile;
        case HexFault::None:
            break;
    }
    return "";
}

bool IsWindowsInterface(const std::string& port, int& number) {
    if (port.size() != 4) return false;
    const auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (upper(port[0]) != 'C' || upper(port[1]) != 'O' || upper(port[2]) != 'M') return false;
    if (port[3] != '1' && port[3] != '2') return false;
    number = port[3] - '0';
    return true;
}

std::string FileName(const LoaderOptions& options) {
    return options.file.empty() ? FirmwareFileName : options.file;
}

void AppendLogRecord(const LoaderOptions& options, const std::string& port,
                     const FirmwareAhead& firmware, Outcome outcome, int sent, double seconds,
                     const std::string& started, std::vector<std::string>& messages) {
    if (options.log.empty()) return;
    Event record = {
        {"time", started},
        {"port", port},
        {"file", FileName(options)},
        {"size", firmware.opened ? Event(firmware.bytes.size()) : Event(nullptr)},
        {"sha256", firmware.opened ? Event(Sha256Hex(firmware.bytes)) : Event(nullptr)},
        {"lines", sent},
        {"outcome", OutcomeName(outcome)},
        {"exit", ExitStatus(outcome)},
        {"seconds", seconds},
    };
    if (!AppendWhole(options.log,
                     record.dump(-1, ' ', false, Event::error_handler_t::replace) + "\n")) {
        messages.push_back("log " + options.log + ": cannot be written");
    }
}

}  // namespace

PortChoice ChoosePort(const std::string& port) {
    PortChoice choice;
    if (port.empty()) {
        LoadPortSetting();
        choice.portNumber = PortNumber;
    } else if (!IsWindowsInterface(port, choice.portNumber)) {
        choice.deviceName = SerialDeviceName(port);
        choice.label = port;
        return choice;
    }
    choice.label = "COM" + std::to_string(choice.portNumber);
    return choice;
}

FirmwareAhead ReadFirmwareAhead(const std::string& file, bool check) {
    FirmwareAhead firmware;
    TextFile text;
    firmware.opened = OpenTextFile(text, file.empty() ? FirmwareFileName : file.c_str());
    if (!firmware.opened) return firmware;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, text.stream)) > 0;) {
        firmware.bytes.append(chunk, got);
    }
    std::rewind(text.stream);
    if (check) {
        firmware.check = CheckFirmware(text);
        firmware.lines = static_cast<int>(firmware.check.records.size());
    } else {
        firmware.lines = static_cast<int>(ReadFirmwareLines(text).size());
    }
    CloseTextFile(text);
    return firmware;
}

bool FailsBeforeDownload(const FirmwareAhead& firmware, bool check, Outcome& outcome,
                         std::vector<std::string>& messages) {
    if (!check) return false;
    if (!firmware.opened) {
        outcome = Outcome::FileCannotBeOpened;
        messages.push_back(DisplayText(texts::FileCannotBeOpened));
        return true;
    }
    if (firmware.check.ok()) return false;
    outcome = Outcome::InvalidFirmware;
    messages.push_back(DisplayText(texts::InvalidLine));
    messages.push_back(DisplayText(std::string(loader_texts::LineLabel) +
                                   std::to_string(firmware.check.lineNumber) + ": " +
                                   FaultText(firmware.check.fault)));
    return true;
}

int RunBoard(const LoaderOptions& options, const std::string& port, const EventSink& sink,
             std::vector<std::string>& messages) {
    const PortChoice choice = ChoosePort(port);
    const bool check = !options.noCheck;
    const FirmwareAhead firmware = ReadFirmwareAhead(options.file, check);
    sink({{"event", "start"},
          {"port", choice.label},
          {"file", FileName(options)},
          {"lines", firmware.lines}});

    Outcome outcome = Outcome::Success;
    int sent = 0;
    double seconds = 0;
    if (!FailsBeforeDownload(firmware, check, outcome, messages)) {
        PortNumber = choice.portNumber != 0 ? choice.portNumber : PortNumber;
        PortDeviceName = choice.deviceName;
        FirmwareFilePath = options.file;
        const std::string started = UtcTimestamp();
        LoaderPlatform platform(choice.label, firmware.lines, sink);
        Button1Click(platform);
        outcome = platform.FinalOutcome();
        sent = platform.Sent();
        seconds = platform.Seconds();
        messages.insert(messages.end(), platform.Messages().begin(), platform.Messages().end());
        // A cancel while searching shows no dialog in the window; here it is
        // said all the same.
        if (outcome == Outcome::Cancelled && platform.Messages().empty()) {
            messages.push_back(DisplayText(texts::DownloadCancelled));
        }
        AppendLogRecord(options, choice.label, firmware, outcome, sent, seconds, started, messages);
    }
    sink({{"event", "outcome"},
          {"port", choice.label},
          {"outcome", OutcomeName(outcome)},
          {"exit", ExitStatus(outcome)},
          {"sent", sent},
          {"lines", firmware.lines},
          {"seconds", seconds},
          {"messages", messages}});
    return ExitStatus(outcome);
}
