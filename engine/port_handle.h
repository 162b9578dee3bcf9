// What names an open serial port: a Win32 HANDLE's value on Windows, a file
// descriptor elsewhere. Shared by the serial link and by the front ends'
// waits, which watch the port the download hands them.
#pragma once

#include <cstdint>

#ifdef _WIN32
using PortHandleType = std::intptr_t;  // a Win32 HANDLE's value
#else
using PortHandleType = int;  // a file descriptor
#endif
// No port (INVALID_HANDLE_VALUE on Win32, no descriptor elsewhere).
inline constexpr PortHandleType InvalidPortHandle = -1;
