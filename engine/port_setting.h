// The one setting the tool keeps between runs: which serial interface, COM1
// or COM2, the board is on. In memory it is PortNumber, on disk the one-line
// file "Velmora8.cfg" in the current directory, holding the digit and CR LF.
#pragma once

#include <cstdint>

inline constexpr char PortSettingFileName[] = "Velmora8.cfg";

// 1 selects COM1, 2 selects COM2; always one of the two after LoadPortSetting.
extern std::int32_t PortNumber;

// Puts PortNumber back to how a fresh process has it (2).
void ResetPortSetting();

// Reads the setting file: its first line, converted as a decimal number, is
// used when it is 1 or 2. A missing, unreadable or odd file gives 2, silently.
void LoadPortSetting();

// Writes "1" when choice is 1, otherwise "2", followed by CR LF. The file is
// replaced whole or not at all: a save that fails leaves the old file as it
// was and reports nothing. PortNumber is not touched.
void SavePortSetting(int choice);
