// What the loader reports as it goes: one JSON object per event, the same
// whether it is printed for --json, drawn as progress, or read by the parent
// of several boards from a child's output. Every event and every log record
// carries schema, time (UTC with milliseconds), port, device and tags; a
// board's events also run_id, sequence and serial. docs/events.md lists
// each event's fields (start, searching, line, overdue, warning,
// outcome, hook; a station's waiting, armed, summary) and docs/velmora8-load.schema.json
// holds them exactly. The log's records use the same field names. Texts are
// UTF-8.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

using Event = nlohmann::json;
using EventSink = std::function<void(const Event&)>;

// The event as one line of JSON with its line end. Every string and key
// goes through JsonSafe (display_text.h): a byte that is no UTF-8 (a file
// name from an odd file system, a tag typed in another encoding) becomes
// the text \xFF, so two different names stay two.
std::string EventLine(const Event& event);

// The event with every string and key made JsonSafe.
Event JsonSafeEvent(const Event& event);
