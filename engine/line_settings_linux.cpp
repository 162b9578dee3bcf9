#include "line_settings_linux.h"

termios LinkLineSettings(const termios& reported) {
    termios settings = reported;
    cfmakeraw(&settings);  // no echo, no line editing, no translation of any byte
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;  // 8N1, receiver on, modem status ignored
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // A poll reads only what is queued, and must never wait for more.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    return settings;
}
