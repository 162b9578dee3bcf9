// A fresh temporary current directory for one test, and a simulated board
// behind the entry COM1 or COM2 in it. On POSIX the board runs in this
// process on the master side of a real pseudo-terminal whose slave is linked
// as COMn; the engine under test opens that link as it would a real port.
// On Windows the board is a program of its own behind the COM port, steered
// through files; there the cable cannot be pulled and the raw bytes are not
// kept.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"
#ifndef _WIN32
#include "pseudo_terminal.h"
#include "sim_board.h"
#include "temp_folder.h"
#endif

class BoardFixture {
public:
    BoardFixture();   // makes the directory and enters it
    ~BoardFixture();  // stops the board, leaves and removes the directory
    BoardFixture(const BoardFixture&) = delete;
    BoardFixture& operator=(const BoardFixture&) = delete;

    // Starts a board with these options behind COM<portNumber>.
    void StartBoard(int portNumber, const BoardOptions& options = {});
#ifndef _WIN32
    // The cable pulled: the device vanishes under whoever holds the port, and
    // the COMn entry is left dangling, as a /dev/serial/by-id link is. (The
    // pty's own path may soon name another test's new pty.)
    void PullCable();
#endif

    // Writes a file of the test's own into the directory, byte for byte.
    void WriteFile(const std::string& name, std::string_view bytes) const;
    std::string ReadFile(const std::string& name) const;
    const std::string& directory() const { return directory_; }

    // What the board received in its current session, once it has taken at
    // least expectedAcks acknowledgements (or after a short grace period).
    std::vector<std::string> LinesAfter(int expectedAcks);
    std::vector<std::string> Lines() const;
    int Acknowledgements() const;
    int MissingAcknowledgements() const;
    int ProbesReceived() const;  // probes the board has received in this test
#ifndef _WIN32
    std::string RawReceived() const;
    PseudoTerminal& pty() { return *pty_; }
#endif

private:
#ifdef _WIN32
    std::string previousDirectory_;
    std::string directory_;
    // The board runs in a program of its own; this is its control folder.
    std::string controlDirectory_;
    int probesBefore_ = 0;
#else
    TempFolder folder_;
    std::string directory_;  // folder_'s, under the name both systems use
    std::unique_ptr<PseudoTerminal> pty_;
    std::unique_ptr<SimBoard> board_;
    std::string linkName_;
#endif
};
