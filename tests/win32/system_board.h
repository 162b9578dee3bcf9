// The board fixture's Windows part. Under Wine the board cannot run in this
// process: it is a velmora8-board program of its own behind the COM port,
// steered through its control folder (see board_folders_win32.h). So the
// cable cannot be pulled here, and the raw bytes are not kept.
#pragma once

#include <string>

class SystemBoard {
protected:
    std::string controlDirectory_;  // empty until a board is started
    // The board counts probes over its whole life; this test's start here.
    int probesBefore_ = 0;
};
