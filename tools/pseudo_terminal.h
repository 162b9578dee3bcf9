// One pseudo-terminal pair for the simulated board: this object holds the
// master, which the board reads and writes, and keeps a descriptor of the
// slave open so that the pair survives while the program under test has the
// port closed. The program under test opens the slave by its path, or by a
// link such as COM1 made to it. Both ends are raw, 9600 baud, 8 bits.
#pragma once

#include <string>

class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::runtime_error when no pty can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Makes directory/linkName (say "COM1") a symbolic link to the slave,
    // replacing an entry of that name.
    void LinkAs(const std::string& directory, const std::string& linkName) const;
    // Closes the board's side, the master and the slave descriptor kept open
    // with it: the device vanishes for whoever holds the slave, as when the
    // cable is pulled.
    void CloseBoardSide();

private:
    int master_ = -1;
    int keepSlave_ = -1;  // keeps the slave from hanging up between opens
    std::string slavePath_;
};
