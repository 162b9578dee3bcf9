// A fresh temporary current directory for one test, and a simulated board
// behind COM1 or COM2. Under Wine the board cannot run in this process: it is
// a program of its own behind the COM port, steered through files (see
// board_folders_win32.h). The calls are those of the POSIX build's fixture
// but for what a board in another process cannot give: the cable cannot be
// pulled and the raw bytes are not kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"
#include "temp_folder.h"

class BoardFixture {
public:
    BoardFixture();   // makes the directory and enters it
    ~BoardFixture();  // leaves and removes the directory; the board keeps running
    BoardFixture(const BoardFixture&) = delete;
    BoardFixture& operator=(const BoardFixture&) = delete;

    // Has the board behind COM<portNumber> play these options from its next
    // probe on.
    void StartBoard(int portNumber, const BoardOptions& options = {});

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

private:
    TempFolder folder_;
    // The board runs in a program of its own; this is its control folder.
    std::string controlDirectory_;
    int probesBefore_ = 0;
};
