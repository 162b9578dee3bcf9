// The floor the benchmarks measure the tool against: what the line itself
// demands of each line and nothing more (write it, wait for the reply, write
// the acknowledgement, pause 5 ms), on a port the engine's OpenPort opened,
// so that the line settings are the tool's own.
#pragma once

#include <string>
#include <vector>

// Sends every line on the open port fd that way. Throws std::runtime_error
// when a write fails or no reply comes within five seconds.
void SendLinesBare(int fd, const std::vector<std::string>& lines);
