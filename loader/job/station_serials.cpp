/*
 * Decides whether a typed serial may load the next board. ReadLog fills the map of serials that
 * have loaded one from the log's success records, and JudgeSerial checks length, characters,
 * pattern and that map in turn, ending at the first refusal. The log has to be read before the
 * first verdict, or loads of earlier runs go unnoticed.
 */
#include "job/station_serials.h"

#include <fstream>

#include "report/display_text.h"
#include "report/events.h"
#include "report/station_texts.h"

void LoadedSerials::ReadLog(const std::string& log) {
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // With exceptions off, a line that is no JSON gives a discarded value, which is no object
        // and is skipped. Records with a kind, such as "station-start", tell of no single board.
        const Event record = Event::parse(line, nullptr, false);
        if (!record.is_object() || record.contains("event") || record.contains("kind")) continue;
        const auto serial = record.find("serial");
        if (serial == record.end() || !serial->is_string()) continue;
        if (record.value("outcome", "") != "success") continue;
        const auto text = [&](const char* field) {
            const auto value = record.find(field);
            return value != record.end() && value->is_string() ? value->get<std::string>()
                                                               : std::string();
        };
        // A serial logged twice keeps the later line's time and port; if either is missing it is
        // left empty and the serial still counts.
        Loaded(serial->get<std::string>(), {text("ended"), text("port")});
    }
}

const LoadedAt* LoadedSerials::Find(const std::string& serial) const {
    const auto found = loaded_.find(serial);
    return found == loaded_.end() ? nullptr : &found->second;
}

namespace {

bool Printable(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters of ASCII and DEL; bytes from 0x80 on may be
        // letters of the terminal's encoding.
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

SerialVerdict Refused(const std::string& why) {
    return {Outcome::SerialRefused, std::nullopt,
            DisplayText(station_texts::SerialRefusedBefore) + DisplayText(why)};
}

}  // namespace

SerialVerdict JudgeSerial(const InputLine& line, const std::optional<std::regex>& pattern,
                          const std::string& patternText, const LoadedSerials& loaded,
                          bool allowReload) {
    // size() counts bytes, so a letter that takes two in UTF-8 counts twice.
    if (line.tooLong || line.text.size() > MaxSerialLength) {
        return Refused(station_texts::SerialTooLong);
    }
    if (!Printable(line.text)) return Refused(station_texts::SerialNotPrintable);
    // The whole text must match: 'SN-[0-9]{6}' takes SN-123456 but not SN-1234567. This verdict
    // keeps the serial, unlike the two refusals above.
    if (pattern && !std::regex_match(line.text, *pattern)) {
        SerialVerdict verdict = Refused(station_texts::SerialNotMatching);
        verdict.message += patternText;
        verdict.serial = line.text;
        return verdict;
    }
    if (const LoadedAt* at = loaded.Find(line.text); at != nullptr && !allowReload) {
        return {Outcome::SerialAlreadyLoaded, line.text,
                DisplayText(station_texts::SerialBefore) + line.text +
                    DisplayText(station_texts::AlreadyLoadedAfter) + at->time + ", " + at->port +
                    DisplayText(station_texts::AlreadyLoadedEnd)};
    }
    return {Outcome::Success, line.text, {}};
}
