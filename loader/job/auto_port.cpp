/*
 * Reduces the adapters the system reports to one port name, or to an empty port and a message for
 * the operator.
 */
#include "job/auto_port.h"

#include <algorithm>

#include "cp1252.h"
#include "report/display_text.h"
#include "report/station_texts.h"

AutoPortChoice ChooseAutoPort(const UsbAdapters& adapters) {
    std::vector<std::string> found = adapters.names;
    std::sort(found.begin(), found.end());
    // unique only drops equal neighbours, so the sort has to come first; an adapter reported twice
    // under one name then counts once and can still be chosen.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    AutoPortChoice choice;
    choice.found = found;
    if (found.size() == 1) {
        choice.port = found.front();
    } else if (found.empty()) {
        const std::string where = adapters.folder.empty()
                                      ? Cp1252ToUtf8(station_texts::WindowsDeviceList)
                                      : adapters.folder;
        choice.message = Cp1252ToUtf8(station_texts::NoUsbAdapter) + Escaped(where);
    } else {
        choice.message = Cp1252ToUtf8(station_texts::SeveralUsbAdapters);
        for (const std::string& name : found) choice.message.append("\n  ").append(Escaped(name));
    }
    return choice;
}

AutoPortChoice ResolveAutoPort() { return ChooseAutoPort(FindUsbAdapters()); }
