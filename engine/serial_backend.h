// The per-system part of the serial link, one implementation file per system,
// chosen by the build. Only serial_link.cpp calls these. None of them touches
// the link's module state; their own is the settings saved from the device.
#pragma once

#include <cstddef>
#include <string>

#include "serial_link.h"

// What a driver call found out about the device.
enum class PortState { Alive, Vanished };

// The device that interface portNumber (1 or 2) names on this system.
std::string BackendDeviceName(int portNumber);

// Opens the device of that name for this process alone and applies the line
// settings. Returns InvalidPortHandle when the port cannot be opened, and
// failure says why (None when it opened).
PortHandleType BackendOpen(const std::string& deviceName, PortOpenFailure& failure);

// Forgets the line settings saved from a device, so that no later close puts
// them back on another one.
void BackendForgetSavedSettings();

// Closes the port (on POSIX after putting back the settings it had before).
void BackendClose(PortHandleType handle);

// Discards both directions.
void BackendPurge(PortHandleType handle);

// Writes count bytes, with the guarantees SendText states for each system.
PortState BackendWrite(PortHandleType handle, const char* data, std::size_t count);

// Reads at most capacity of the bytes already received, never waiting; stores
// how many it read in count (0 when none are queued).
PortState BackendRead(PortHandleType handle, unsigned char* buffer, int capacity, int& count);

// Waits at most timeoutMs for a received byte; ready is set when one is queued.
PortState BackendWait(PortHandleType handle, int timeoutMs, bool& ready);
