/*
 * Both functions copy the driver's report and overwrite only chosen fields, so the rest returns
 * unchanged.
 */
#include "line_settings_win32.h"

DCB LinkLineSettings(const DCB& reported) {
    DCB settings = reported;
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = 1;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    return settings;
}

COMMTIMEOUTS LinkTimeouts(const COMMTIMEOUTS& reported) {
    COMMTIMEOUTS timeouts = reported;
    // With no part per byte, writes of 1 and 49 bytes both get 2000 ms.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WriteStallMs;
    return timeouts;
}
