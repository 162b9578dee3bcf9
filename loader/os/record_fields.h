// The fields of the loader's events and records that come from the system:
// a run id, the time with milliseconds, the host's name. See docs/events.md
// for what each field means.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// A random (version 4) UUID from the system's random source, in its usual
// lower-case form "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx". Empty in the one
// case the system gives no random bytes at all.
std::string RandomUuid();

// The moment as UTC in ISO 8601 with milliseconds, "2026-01-31T12:34:56.789Z".
std::string UtcIsoMillis(std::chrono::system_clock::time_point moment);
inline std::string UtcNowIsoMillis() { return UtcIsoMillis(std::chrono::system_clock::now()); }

// This computer's name as the network knows it (gethostname; on Windows the
// DNS host name); empty when the system does not say.
std::string HostName();

// The per-system part, one file per system: fills count bytes from the
// system's random source; false when it cannot.
bool SystemRandomBytes(unsigned char* bytes, std::size_t count);
