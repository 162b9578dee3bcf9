// What one board's download reports as it goes: one JSON object per event,
// the same whether it is printed for --json, drawn as progress, or read by
// the parent of several boards from a child's output.
//   {"event":"start","port":P,"file":F,"lines_total":N}
//   {"event":"searching","port":P}, then once a second
//   {"event":"searching","port":P,"seconds":t,"seconds_left":s}
//   {"event":"line","port":P,"lines_sent":k,"lines_total":N,"seconds":t}
//   {"event":"overdue","port":P,"line":n,"seconds_left":s}   once a second
//   {"event":"outcome","port":P,"outcome":name,"exit":s,"lines_sent":k,
//    "lines_total":N,"seconds":t,"messages":[...]}   and "line":n after no-reply
// The log's records use the same field names. "lines_total" is 0 when the
// file could not be read (--no-check on a file that cannot be opened). Texts
// are UTF-8.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

using Event = nlohmann::json;
using EventSink = std::function<void(const Event&)>;

// The event as one line of JSON with its line end; a byte that is no UTF-8
// (a file name from an odd file system) becomes U+FFFD.
inline std::string EventLine(const Event& event) {
    return event.dump(-1, ' ', false, Event::error_handler_t::replace) + "\n";
}
