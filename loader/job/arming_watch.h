// The station's wait for the next board. After a board's outcome the
// operator arms the next one by unplugging the port's USB adapter and
// plugging it in again (its device path goes away and comes back; on
// Windows its COM port leaves the system's serial device map and returns),
// or by a line on the terminal: Enter, or what a barcode reader types,
// which is also the board's serial number. Nothing is sent to the port and
// the port is not opened: watching its name is enough.
//
// The wait looks at the device ten times a second and at the terminal as
// input comes, and asks the caller's cancel check as often, so a cancel ends
// it within a tenth of a second. Lines typed beyond the one that armed are
// kept, in order, until the next board starts: ResetArming, called at each
// board's start, forgets them and hands them out, so that nothing typed
// before or during one board arms the next. While a board loads,
// InputWhileBusy takes what has come so far, to be discarded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "job/arming_lines.h"

enum class ArmedBy {
    DeviceReturned,  // the port's device went away and came back
    Line,            // a line on the terminal; empty for a bare Enter
    InputEnded,      // the terminal's input ended (a pipe or file read to its end) and nothing
                     // else is watched
    Cancelled,       // the cancel check said so
};

struct Arming {
    ArmedBy by = ArmedBy::Cancelled;
    std::string line;      // for ArmedBy::Line: the line without its end (CR, LF or CR LF)
    bool tooLong = false;  // for ArmedBy::Line: longer than MaxSerialLength, line empty
};

// Waits until the device that port names goes away and comes back (not when
// port is empty), or, when readLines is set, a line comes on standard input,
// or cancelled() returns true. A device missing at the start counts as gone.
// A device that is replaced between two looks (another device node at the
// same name) counts as gone and back. A line ended by the input's end
// without a line end still counts as a line. deviceGone, when given, is
// called once, as soon as the wait sees the device gone (the live line can
// then ask for it to be plugged in again).
// arrived, when given, is asked at each look as well: true arms the board as
// if its device had come back (the caller watches something else, such as
// which adapters are plugged in).
Arming WaitForArming(const std::string& port, bool readLines,
                     const std::function<bool()>& cancelled,
                     const std::function<void()>& deviceGone = {},
                     const std::function<bool()>& arrived = {});

// Reads, without waiting, what has come on standard input (when readLines is
// set) and returns the whole lines among it, and with them every line kept
// from before.
std::vector<InputLine> InputWhileBusy(bool readLines);

// True when standard input is a terminal, where lines come as they are
// typed or scanned; a file or pipe holds a list of serials made beforehand,
// one for each board in turn, and nothing of it is discarded.
bool InputFromTerminal();

// Forgets all input kept between waits, half lines too, and that the input
// ended, as a fresh process has it; returns the whole lines it forgot.
std::vector<InputLine> ResetArming();
