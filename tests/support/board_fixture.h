// A fresh temporary current directory for one test, and a simulated board
// behind COM1 or COM2. Where the board runs, and what more a test can do with
// it there, differs by system: that part is SystemBoard, in the system's own
// system_board.h (posix/ or win32/; the build's include path picks it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board_options.h"
#include "system_board.h"
#include "temp_folder.h"

class BoardFixture : public SystemBoard {
public:
    BoardFixture();   // makes the directory and enters it
    ~BoardFixture();  // lets go of the board, leaves and removes the directory
    BoardFixture(const BoardFixture&) = delete;
    BoardFixture& operator=(const BoardFixture&) = delete;

    // Has a board with these options answer behind COM<portNumber>.
    void StartBoard(int portNumber, const BoardOptions& options = {});

    // Writes a file of the test's own into the directory, byte for byte.
    void WriteFile(const std::string& name, std::string_view bytes) const {
        folder_.WriteFile(name, bytes);
    }
    std::string ReadFile(const std::string& name) const { return folder_.ReadFile(name); }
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
};
