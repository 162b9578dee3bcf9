// Where the Windows tests find their boards. The test script runs one
// simulated board per port and names, in the environment variable below, the
// folder that holds one folder per port, port1 and port2 (a folder named COM1 would be the device
// to Windows); each is the board's control folder and holds the link "tty" to its pseudo-terminal,
// which Wine maps to that COM port.
#pragma once

#include <filesystem>
#include <system_error>

inline constexpr char BoardsVariable[] = "VELMORA8_BOARDS";

// The folder of the board behind COM<portNumber>; throws when there is none.
std::filesystem::path BoardFolder(int portNumber);

// For as long as it lives, COM<portNumber> leads to a folder instead of the
// board's pseudo-terminal: the interface exists but cannot be opened. (A
// link that leads nowhere would not do: Wine then falls back to the
// system's own /dev/ttyS device for the port.)
class UnopenablePort {
public:
    explicit UnopenablePort(int portNumber)
        : folder_(BoardFolder(portNumber)), away_(folder_.string() + ".away") {
        std::filesystem::rename(folder_, away_);
        std::filesystem::create_directories(folder_ / "tty");
    }
    ~UnopenablePort() {
        std::error_code error;
        std::filesystem::remove(folder_ / "tty", error);
        std::filesystem::remove(folder_, error);
        std::filesystem::rename(away_, folder_, error);
    }
    UnopenablePort(const UnopenablePort&) = delete;
    UnopenablePort& operator=(const UnopenablePort&) = delete;

private:
    std::filesystem::path folder_;
    std::filesystem::path away_;
};
