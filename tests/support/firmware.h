// Firmware files for the tests: Intel hex records like the ones the board
// expects, so that the simulated board finds each line's end from its length
// field.
#pragma once

#include <string>
#include <vector>

// A data record of dataBytes bytes at address: 11 + 2 * dataBytes characters.
std::string HexRecord(unsigned address, int dataBytes);

// count records of 16 data bytes (43 characters each).
std::vector<std::string> HexLines(int count);

// The lines joined, each followed by lineEnd.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n");
