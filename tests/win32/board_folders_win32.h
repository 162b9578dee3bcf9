// Where the Windows tests find their boards. The test script runs one
// simulated board per port and names, in the environment variable below, the
// folder that holds one folder per port, port1 and port2 (a folder named COM1 would be the device to Windows); each is the board's
// control folder and holds the link "tty" to its pseudo-terminal, which Wine
// maps to that COM port.
#pragma once

#include <filesystem>

inline constexpr char BoardsVariable[] = "VELMORA8_BOARDS";

// The folder of the board behind COM<portNumber>; throws when there is none.
std::filesystem::path BoardFolder(int portNumber);
