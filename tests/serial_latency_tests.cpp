// The low-latency request the Linux link makes of a USB adapter's driver on
// open, and its undoing at close, seen through what the link recorded. A pty
// knows no TIOCGSERIAL, which is what an on-board port without the flag
// looks like too: the open must go on regardless. With a real adapter named
// in VELMORA8_TEST_ADAPTER (say /dev/ttyUSB0) the request is checked against
// the driver itself.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine_test.h"
#include "port_setting.h"
#include "pseudo_terminal.h"
#include "pty_helpers.h"
#include "serial_latency.h"
#include "serial_link.h"

namespace {

class Latency : public EngineTest {};

TEST_F(Latency, PtyRefusesTheRequestAndTheOpenStillSucceeds) {
    PseudoTerminal pty;
    pty.LinkAs(folder.directory(), "COM1");
    PortNumber = 1;
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    EXPECT_TRUE(platform.Events.empty()) << "a refusal is no error box";
    const LatencyRequest during = LastLatencyRequest();
    EXPECT_FALSE(during.asked);
    EXPECT_EQ(during.refusal, ENOTTY);
    EXPECT_FALSE(during.granted);

    // The port works as it did without the request.
    std::strcpy(SendBuffer, "?");
    SendText();
    char got = 0;
    ASSERT_EQ(read(pty.masterFd(), &got, 1), 1);
    EXPECT_EQ(got, '?');
    WriteToHost(pty.masterFd(), "S");
    ASSERT_TRUE(WaitQueued(1));
    EXPECT_EQ(PollPort(), 1);

    ClosePort();
    EXPECT_FALSE(LastLatencyRequest().undone) << "nothing was changed, so nothing is put back";
    EXPECT_EQ(LastLatencyRequest().undoRefusal, 0) << "and nothing is tried";
}

int DriverFlags(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return -1;
    return serial.flags;
}

TEST_F(Latency, RealAdapterRunsWithLowLatencyWhileOpenAndGetsItsFlagsBack) {
    const char* adapter = std::getenv("VELMORA8_TEST_ADAPTER");
    if (adapter == nullptr || *adapter == '\0') {
        GTEST_SKIP() << "no adapter named in VELMORA8_TEST_ADAPTER";
    }
    const int probe = open(adapter, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0) << adapter << ": " << std::strerror(errno);
    const int before = DriverFlags(probe);
    close(probe);
    ASSERT_GE(before, 0) << "the driver knows no TIOCGSERIAL";

    PortDeviceName = adapter;
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    const LatencyRequest during = LastLatencyRequest();
    EXPECT_TRUE(during.asked);
    if (during.granted) {
        EXPECT_NE(DriverFlags(PortHandle) & ASYNC_LOW_LATENCY, 0);
    } else {
        EXPECT_TRUE(during.refusal != 0 || (before & ASYNC_LOW_LATENCY) != 0);
    }
    ClosePort();
    EXPECT_EQ(LastLatencyRequest().undone, during.granted);

    const int again = open(adapter, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(again, 0);
    EXPECT_EQ(DriverFlags(again), before);
    close(again);
}

}  // namespace
