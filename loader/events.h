// What one board's download reports as it goes: one JSON object per event,
// the same whether it is printed for --json, drawn as progress, or read by
// the parent of several boards from a child's output.
//   {"event":"start","port":P,"file":F,"lines":N}
//   {"event":"searching","port":P}
//   {"event":"line","port":P,"sent":k,"lines":N,"seconds":t}
//   {"event":"outcome","port":P,"outcome":name,"exit":s,"sent":k,"lines":N,
//    "seconds":t,"messages":[...]}
// "lines" is 0 when the file could not be read ahead (--no-check on a file
// that cannot be opened). Texts are UTF-8.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

using Event = nlohmann::json;
using EventSink = std::function<void(const Event&)>;
