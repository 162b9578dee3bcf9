// A fresh temporary current directory for one test, and a simulated board
// behind the entry COM1 or COM2 in it. The board runs in this process on the
// master side of a real pseudo-terminal whose slave is linked as COMn; the
// engine under test opens that link as it would a real port. (The Windows
// build has a fixture of its own by the same name, with the same calls but
// for the cable and the raw bytes.)
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"
#include "pseudo_terminal.h"
#include "sim_board.h"
#include "temp_folder.h"

class BoardFixture {
public:
    BoardFixture();   // makes the directory and enters it
    ~BoardFixture();  // stops the board, leaves and removes the directory
    BoardFixture(const BoardFixture&) = delete;
    BoardFixture& operator=(const BoardFixture&) = delete;

    // Starts a board with these options behind COM<portNumber>.
    void StartBoard(int portNumber, const BoardOptions& options = {});
    // The cable pulled: the device vanishes under whoever holds the port, and
    // the COMn entry is left dangling, as a /dev/serial/by-id link is. (The
    // pty's own path may soon name another test's new pty.)
    void PullCable();

    // Writes a file of the test's own into the directory, byte for byte.
    void WriteFile(const std::string& name, std::string_view bytes) const;
    std::string ReadFile(const std::string& name) const;
    const std::string& directory() const { return folder_.directory(); }

    // What the board received in its current session, once it has taken at
    // least expectedAcks acknowledgements (or after a short grace period).
    std::vector<std::string> LinesAfter(int expectedAcks);
    std::vector<std::string> Lines() const;
    int Acknowledgements() const;
    int MissingAcknowledgements() const;
    int ProbesReceived() const;  // probes the board has received in this test
    std::string RawReceived() const;
    PseudoTerminal& pty() { return *pty_; }

private:
    TempFolder folder_;
    std::unique_ptr<PseudoTerminal> pty_;
    std::unique_ptr<SimBoard> board_;
    std::string linkName_;
};
