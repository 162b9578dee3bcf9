// What the user is shown for a port that cannot be opened, in the forms the
// tests meet it: the box's text in code page 1252 as the windows show it, the
// box as the recording platform logs it, and the line velmora8-load writes to
// its error output in UTF-8. Written out here rather than put together from
// the engine's own constants, so that a changed constant fails the tests.
// Plain standard C++, so that both the native and the Windows test programs
// use it.
#pragma once

#include <string>
#include <string_view>

// The box's caption.
inline constexpr char PortErrorCaptionText[] = "F E H L E R";

// The box's text for this port (COM1, COM2 or a device's name), code page 1252.
inline std::string PortErrorText(std::string_view port) {
    return "\nSerielle Schnittstelle " + std::string(port) +
           " kann nicht ge\xF6"
           "ffnet werden !\n";
}

// The box as the recording platform logs it.
inline std::string PortErrorBox(std::string_view port) {
    return "box " + std::string(PortErrorCaptionText) + ": " + PortErrorText(port);
}

// The same for COM<portNumber>.
inline std::string PortErrorBox(int portNumber) {
    return PortErrorBox("COM" + std::to_string(portNumber));
}

// velmora8-load's line for this port: UTF-8, without the box's line feeds
// around it.
inline std::string PortErrorLine(std::string_view port) {
    return "Serielle Schnittstelle " + std::string(port) +
           " kann nicht ge\xC3\xB6"
           "ffnet werden !";
}
