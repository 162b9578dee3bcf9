// The per-system part of the serial link, one implementation file per system,
// chosen by the build. Only serial_link.cpp calls these. None of them touches
// the link's module state; their own is what they saved from the device to
// put back (and on Linux the low-latency request, serial_latency.h).
#pragma once

#include <cstddef>
#include <string>

#include "serial_link.h"

// What a driver call found out about the device.
enum class PortState { Alive, Vanished };

// The device that interface portNumber (1 or 2) names on this system.
std::string BackendDeviceName(int portNumber);

// Opens the device of that name for this process alone and sets it up as
// OpenPort says. Returns InvalidPortHandle when the port cannot be opened,
// and failure says why (None when it opened).
PortHandleType BackendOpen(const std::string& deviceName, PortOpenFailure& failure);

// Forgets what was saved from a device, so that no later close puts it back
// on another one.
void BackendForgetSavedSettings();

// Closes the port after putting back what BackendOpen changed, as ClosePort
// says.
void BackendClose(PortHandleType handle);

// Discards both directions, as PurgePort says.
void BackendPurge(PortHandleType handle);

// Writes count bytes, with the guarantees SendText states for each system.
PortState BackendWrite(PortHandleType handle, const char* data, std::size_t count);

// Reads at most capacity of the bytes already received, never waiting; stores
// how many it read in count (0 when none are queued).
PortState BackendRead(PortHandleType handle, unsigned char* buffer, int capacity, int& count);

// Waits at most timeoutMs for a received byte; ready is set when one is queued.
PortState BackendWait(PortHandleType handle, int timeoutMs, bool& ready);
