// The board fixture's POSIX part: the board runs in this process on the
// master side of a real pseudo-terminal whose slave is linked as COMn in the
// test's directory; the engine under test opens that link as it would a real
// port. Here a test may also pull the cable and read the raw bytes.
#pragma once

#include <memory>
#include <string>

#include "pseudo_terminal.h"
#include "sim_board.h"

class SystemBoard {
public:
    // The cable pulled: the device vanishes under whoever holds the port, and
    // the COMn entry is left dangling, as a /dev/serial/by-id link is. (The
    // pty's own path may soon name another test's new pty.)
    void PullCable();
    // Every byte the board received in its current session.
    std::string RawReceived() const { return board_->RawReceived(); }
    PseudoTerminal& pty() { return *pty_; }

protected:
    std::unique_ptr<PseudoTerminal> pty_;
    std::unique_ptr<SimBoard> board_;
    std::string link_;  // the COMn entry's path
};
