// The low-latency request the Linux link makes of a USB adapter's driver on
// open, and its undoing at close, seen through what the link recorded. A pty
// knows no TIOCGSERIAL, which is what an on-board port without the flag
// looks like too: the open must go on regardless. A stand-in driver answers
// the calls as an adapter's would, refusals included, and records what it
// was asked, so that the undoing is checked with no adapter plugged in. With
// a real adapter named in VELMORA8_TEST_ADAPTER (say /dev/ttyUSB0) the
// request is checked against the driver itself.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "engine_test.h"
#include "port_setting.h"
#include "pseudo_terminal.h"
#include "pty_helpers.h"
#include "serial_latency.h"
#include "serial_latency_calls_linux.h"
#include "serial_link.h"

namespace {

class Latency : public EngineTest {
protected:
    // COM1 of the test's folder is a pty of the test's own.
    void LinkCom1() {
        pty.LinkAs(folder.directory(), "COM1");
        PortNumber = 1;
    }
    PseudoTerminal pty;
};

TEST_F(Latency, PtyRefusesTheRequestAndTheOpenStillSucceeds) {
    LinkCom1();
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

// What a 16550A behind an adapter's driver reports: every field the link
// must hand back untouched, and flags without low latency.
serial_struct AdapterReport(int flags) {
    serial_struct serial{};
    serial.type = PORT_16550A;
    serial.port = 0x3F8;
    serial.irq = 4;
    serial.flags = flags;
    serial.xmit_fifo_size = 16;
    serial.baud_base = 115200;
    serial.close_delay = 50;
    serial.closing_wait = 3000;
    serial.custom_divisor = 7;
    return serial;
}

constexpr int OldFlags = ASYNC_SKIP_TEST | ASYNC_SPD_HI;

// One call the link made of the stand-in driver.
struct DriverCall {
    int fd;
    unsigned long request;
    serial_struct serial;
};

// Answers TIOCGSERIAL with report (or refuses it with readRefusal), and the
// n-th TIOCSSERIAL with setRefusals[n] (0: takes it; none listed: takes it).
class StandInDriver {
public:
    StandInDriver(serial_struct report, int readRefusal, std::vector<int> setRefusals)
        : report_(report), readRefusal_(readRefusal), setRefusals_(std::move(setRefusals)) {
        previous_ =
            ReplaceSerialStructCall([this](int fd, unsigned long request, serial_struct& serial) {
                return Answer(fd, request, serial);
            });
    }
    ~StandInDriver() { ReplaceSerialStructCall(previous_); }
    StandInDriver(const StandInDriver&) = delete;
    StandInDriver& operator=(const StandInDriver&) = delete;

    std::vector<DriverCall> calls;

private:
    int Answer(int fd, unsigned long request, serial_struct& serial) {
        calls.push_back({fd, request, serial});
        int refusal = 0;
        if (request == TIOCGSERIAL) {
            refusal = readRefusal_;
            if (refusal == 0) serial = report_;
        } else if (sets_ < setRefusals_.size()) {
            refusal = setRefusals_[sets_++];
        }
        if (refusal == 0) return 0;
        errno = refusal;
        return -1;
    }

    serial_struct report_;
    int readRefusal_;
    std::vector<int> setRefusals_;
    std::size_t sets_ = 0;
    SerialStructCall previous_;
};

bool SameSerial(const serial_struct& a, const serial_struct& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string RequestName(unsigned long request) {
    return request == TIOCGSERIAL ? "TIOCGSERIAL" : request == TIOCSSERIAL ? "TIOCSSERIAL" : "?";
}

// A call the case expects: the request, and for TIOCSSERIAL the flags, with
// every other field as the driver reported it.
struct Expected {
    unsigned long request;
    int flags = 0;
};

struct LatencyCase : NamedCase {
    int reportedFlags;
    int readRefusal;
    std::vector<int> setRefusals;
    std::vector<Expected> atOpen;
    std::vector<Expected> atClose;
    LatencyRequest afterOpen;
    LatencyRequest afterClose;
};

void ExpectCalls(const std::vector<DriverCall>& calls, const std::vector<Expected>& expected,
                 const serial_struct& report, int fd, const char* when) {
    ASSERT_EQ(calls.size(), expected.size()) << "calls " << when;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(std::string(when) + ", call " + std::to_string(i + 1));
        EXPECT_EQ(calls[i].fd, fd) << "the open port's";
        EXPECT_EQ(RequestName(calls[i].request), RequestName(expected[i].request));
        if (expected[i].request != TIOCSSERIAL) continue;
        serial_struct wanted = report;
        wanted.flags = expected[i].flags;
        EXPECT_EQ(calls[i].serial.flags, expected[i].flags);
        EXPECT_TRUE(SameSerial(calls[i].serial, wanted)) << "the rest as the driver reported it";
    }
}

void ExpectRequest(const LatencyRequest& got, const LatencyRequest& wanted, const char* when) {
    EXPECT_EQ(got.asked, wanted.asked) << "asked, " << when;
    EXPECT_EQ(got.refusal, wanted.refusal) << "refusal, " << when;
    EXPECT_EQ(got.granted, wanted.granted) << "granted, " << when;
    EXPECT_EQ(got.undone, wanted.undone) << "undone, " << when;
    EXPECT_EQ(got.undoRefusal, wanted.undoRefusal) << "undoRefusal, " << when;
}

class LatencyThroughTheLink : public Latency, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(LatencyThroughTheLink, AsksTheDriverAndPutsBackExactlyWhatItHad) {
    const LatencyCase& c = GetParam();
    const serial_struct report = AdapterReport(c.reportedFlags);
    LinkCom1();
    StandInDriver driver(report, c.readRefusal, c.setRefusals);

    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1) << "no answer of the driver fails the open";
    EXPECT_TRUE(platform.Events.empty());
    const int fd = PortHandle;
    ExpectCalls(driver.calls, c.atOpen, report, fd, "at open");
    ExpectRequest(LastLatencyRequest(), c.afterOpen, "after open");

    driver.calls.clear();
    ClosePort();
    ExpectCalls(driver.calls, c.atClose, report, fd, "at close");
    ExpectRequest(LastLatencyRequest(), c.afterClose, "after close");
}

LatencyRequest Left(bool asked, int refusal, bool granted, bool undone = false,
                    int undoRefusal = 0) {
    LatencyRequest request;
    request.asked = asked;
    request.refusal = refusal;
    request.granted = granted;
    request.undone = undone;
    request.undoRefusal = undoRefusal;
    return request;
}

const Expected Read{TIOCGSERIAL};
const Expected SetLow{TIOCSSERIAL, OldFlags | ASYNC_LOW_LATENCY};
const Expected SetOld{TIOCSSERIAL, OldFlags};

// Each row: the flags the driver reports, its errno for the read (0: it
// answers) and for each write in turn, the calls expected at open and at
// close, and what LastLatencyRequest says after each.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Latency, LatencyThroughTheLink,
    ::testing::Values(
        LatencyCase{"DriverTakesLowLatencyAndTheOldFlagsBack", OldFlags, 0, {},
                    {Read, SetLow}, {SetOld}, Left(true, 0, true), Left(true, 0, true, true)},
        LatencyCase{"LowLatencyOnAlready", OldFlags | ASYNC_LOW_LATENCY, 0, {},
                    {Read}, {}, Left(true, 0, false), Left(true, 0, false)},
        LatencyCase{"FlagsCannotBeRead", OldFlags, EINVAL, {},
                    {Read}, {}, Left(false, EINVAL, false), Left(false, EINVAL, false)},
        LatencyCase{"NewFlagsRefused", OldFlags, 0, {EPERM},
                    {Read, SetLow}, {}, Left(true, EPERM, false), Left(true, EPERM, false)},
        LatencyCase{"OldFlagsRefusedAtClose", OldFlags, 0, {0, ENODEV},
                    {Read, SetLow}, {SetOld}, Left(true, 0, true),
                    Left(true, 0, true, false, ENODEV)}),
    CaseName{});
// clang-format on

// A reset (the tests make one between cases) closes the port, which puts
// the flags back, and forgets the request, so that no later close puts them
// on another device.
TEST_F(Latency, ResetPutsTheFlagsBackAndForgetsTheRequest) {
    LinkCom1();
    const serial_struct report = AdapterReport(OldFlags);
    StandInDriver driver(report, 0, {});
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    ASSERT_TRUE(LastLatencyRequest().granted);
    const int fd = PortHandle;
    driver.calls.clear();

    ResetSerialLink();
    ExpectCalls(driver.calls, {SetOld}, report, fd, "at reset");
    ExpectRequest(LastLatencyRequest(), LatencyRequest{}, "after reset");
}

// The old flags go back once: a second undo (the module called again for a
// port already closed) asks nothing more of the driver.
TEST_F(Latency, OldFlagsArePutBackOnce) {
    LinkCom1();
    const serial_struct report = AdapterReport(OldFlags);
    StandInDriver driver(report, 0, {});
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    const int fd = PortHandle;
    ClosePort();
    driver.calls.clear();

    UndoLowLatency(fd);
    EXPECT_TRUE(driver.calls.empty());
    ExpectRequest(LastLatencyRequest(), Left(true, 0, true, true), "after a second undo");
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
