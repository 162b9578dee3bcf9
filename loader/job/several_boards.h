// Several boards at once: one child process per board (the engine's state
// belongs to its process), each started as this program with --json for one
// port, its firmware written to its input by the parent, which read the file
// once for all, its events read from its output. The parent draws them,
// cancels all children on a signal (and dies into their input's end of file
// when it cannot), reports a child a signal ended as lost, and ends with a
// table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/port_choice.h"
#include "options/options.h"
#include "report/events.h"

// One line a child wrote, as the parent takes it: a JSON object whose
// fields the parent reads (event, outcome, messages, the counts, lines
// and seconds) have the types and ranges a child writes; nullopt for
// anything else (a line cut short, a stray write), which is passed over.
std::optional<Event> ChildEvent(std::string_view line);

// Exit status: 0 when every board succeeded, 130 when cancelled, 8 otherwise
// (and 5 or 6 when the file fails before any board is started, 9 when then
// the records cannot be written).
// ports are the options' ports as chosen, in their order.
int RunSeveralBoards(const std::vector<PortChoice>& ports, const LoaderOptions& options,
                     const std::string& program);
