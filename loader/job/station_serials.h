// The serials a station takes: what a barcode reader typed, checked before
// anything is sent to the board. A serial is at most 64 printable characters,
// matches the whole of --serial-pattern when one is given, and has not
// loaded a board yet, in this run or in any run the log holds (read once at
// the start, then told of each board loaded), unless --allow-reload.
#pragma once

#include <map>
#include <optional>
#include <regex>
#include <string>

#include "job/arming_lines.h"
#include "report/outcome.h"

// Where and when a serial loaded its board.
struct LoadedAt {
    std::string time;  // UTC, as the record's "ended"
    std::string port;
};

class LoadedSerials {
public:
    // The successes the log holds; a log that is not there or holds lines
    // that are no records adds nothing.
    void ReadLog(const std::string& log);
    void Loaded(const std::string& serial, LoadedAt at) { loaded_[serial] = std::move(at); }
    const LoadedAt* Find(const std::string& serial) const;

private:
    std::map<std::string, LoadedAt> loaded_;
};

struct SerialVerdict {
    // Outcome::Success: the board may be loaded.
    Outcome outcome = Outcome::Success;
    // The serial as it is to be stored: none when refused for its form.
    std::optional<std::string> serial;
    std::string message;  // the refusal for the operator, as shown
};

// The verdict on a line typed for the next board (not empty).
SerialVerdict JudgeSerial(const InputLine& line, const std::optional<std::regex>& pattern,
                          const std::string& patternText, const LoadedSerials& loaded,
                          bool allowReload);
