// What the loader's process tests share: firmware files, a board on a pty of
// its own, the texts they look for, and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "firmware.h"
#include "loader_process.h"
#include "pseudo_terminal.h"
#include "sim_board.h"

using Json = nlohmann::json;

inline const std::string EndOfFileRecord = ":00000001FF";
inline const std::string Succeeded =
    "Daten\xC3\xBC"
    "bertragung erfolgreich beendet!";
inline const std::string Cancelled =
    "Daten\xC3\xBC"
    "bertragung abgebrochen!";

// dataRecords records and the end-of-file record.
std::vector<std::string> Firmware(int dataRecords);

// A board on a pseudo-terminal of its own, named by its device path.
struct PtyBoard {
    explicit PtyBoard(const BoardOptions& options = {}) : board(pty.masterFd(), options) {}
    const std::string& path() const { return pty.slavePath(); }
    PseudoTerminal pty;
    SimBoard board;
};

// Each of these also hands every line to the schema test (see CMakeLists).
std::vector<Json> JsonLines(const LoaderResult& result);
// The JSON lines of output on a terminal (CR LF ends, echoed input between).
std::vector<Json> TerminalJsonLines(const std::string& out);
// Every line of a log file, parsed; a line that does not parse fails the test.
std::vector<Json> LogRecords(const std::string& log);

// The run's events of that kind, and its one outcome event (a failure when
// there is none).
std::vector<Json> EventsOf(const LoaderResult& result, const std::string& kind);
Json OutcomeOf(const LoaderResult& result);

// count data records of one byte each (13 characters: 13.5 ms at 9600 baud)
// and the end-of-file record: short lines, for boards at the pace of a line.
std::vector<std::string> ShortFirmware(int count);

bool Contains(const std::string& text, const std::string& part);

// The loader's child for that port (the port among its arguments), or -1.
pid_t ChildFor(pid_t parent, const std::string& port);

std::string Sha256Of(const std::string& bytes);

class Loader : public ::testing::Test {
protected:
    void WriteFirmware(const std::vector<std::string>& lines,
                       const std::string& name = "Velmora8.hex") {
        folder.WriteFile(name, JoinLines(lines));
    }
    BoardFixture folder;
};
