/*
 * Rebuilds a JSON value with its strings and keys escaped, going down through arrays and objects,
 * and writes the result as one line.
 */
#include "report/events.h"

#include "report/display_text.h"

Event JsonSafeEvent(const Event& event) {
    if (event.is_string()) return JsonSafe(event.get_ref<const std::string&>());
    if (event.is_array()) {
        Event safe = Event::array();
        for (const Event& item : event) safe.push_back(JsonSafeEvent(item));
        return safe;
    }
    if (event.is_object()) {
        Event safe = Event::object();
        for (const auto& [key, value] : event.items()) safe[JsonSafe(key)] = JsonSafeEvent(value);
        return safe;
    }
    // Numbers, booleans and null hold no text and pass unchanged.
    return event;
}

// The strict handler throws on invalid UTF-8, so the escaping has to come first.
std::string EventLine(const Event& event) {
    // Nothing is left to replace: JsonSafe leaves only valid UTF-8.
    return JsonSafeEvent(event).dump(-1, ' ', false, Event::error_handler_t::strict) + "\n";
}
