// The per-system part of the station's wait for the next board, one file per
// system chosen by the build. Only arming_watch.cpp calls these.
#pragma once

#include <optional>
#include <string>

// What names the device now behind port (so that a new device at the same
// name differs), or nothing when there is none.
std::optional<std::string> PresentDeviceIdentity(const std::string& port);

enum class InputState { Open, Ended };

// True when standard input is a terminal (a console on Windows), where an
// operator or a barcode reader types, rather than a file or pipe.
bool InputIsInteractive();

// Waits at most timeoutMs for input on standard input and appends what came
// (or, when watchInput is false, just waits). Ended once the input has
// reached its end or can no longer be read.
InputState WaitForInput(bool watchInput, int timeoutMs, std::string& into);
