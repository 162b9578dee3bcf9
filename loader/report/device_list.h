// --list: the serial devices (os/port_list.h) as the operator reads them,
// one line each with what the system tells of it on a line below and its
// stable names indented under it, or with --json as one array of objects.
// Names and descriptions come from the devices: they are shown escaped.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "os/port_list.h"

// "/dev/ttyUSB0  (FT232R USB UART)\n  stable name ...  USB 0403:6001  serial
// A1B2C3  driver ftdi_sio  latency timer 16 ms\n    /dev/serial/by-id/...\n"
// for each device; empty for none.
std::string DeviceListText(const std::vector<SerialDevice>& devices);

// The list as a JSON array: each device an object with every field,
// unknown strings empty, an unknown latency timer null.
nlohmann::json DeviceListJson(const std::vector<SerialDevice>& devices);
