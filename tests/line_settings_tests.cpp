// The terminal settings the Linux link asks a driver for, worked out from
// settings a driver might report: each case starts from a port left in some
// other state by another program, and whatever it was, the link must ask for
// 9600 baud, 8N1, no flow control and raw bytes. A pseudo-terminal forces 8
// data bits and no parity whatever it is asked, so only here does asking for
// 7 bits or parity show.
#include <termios.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "line_settings_linux.h"

namespace {

// A port at the link's own settings, written out flag by flag.
termios RawAt9600() {
    termios settings{};
    settings.c_cflag = CS8 | CREAD | CLOCAL;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    return settings;
}

// What the kernel gives a terminal no program has set up: cooked, echoing,
// 38400 baud.
termios KernelDefaults() {
    termios settings{};
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS8 | CREAD | HUPCL;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    settings.c_cc[VMIN] = 1;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    return settings;
}

struct ReportedCase : NamedCase {
    termios (*reported)();
};

template <tcflag_t termios::*Field, tcflag_t Set, tcflag_t Clear = 0>
termios RawWith() {
    termios settings = RawAt9600();
    settings.*Field &= ~Clear;
    settings.*Field |= Set;
    return settings;
}

template <speed_t In, speed_t Out>
termios RawAtSpeeds() {
    termios settings = RawAt9600();
    cfsetispeed(&settings, In);
    cfsetospeed(&settings, Out);
    return settings;
}

termios RawWaitingForBytes() {
    termios settings = RawAt9600();
    settings.c_cc[VMIN] = 5;
    settings.c_cc[VTIME] = 10;
    return settings;
}

termios EverythingWrong() {
    termios settings = KernelDefaults();
    settings.c_cflag &= ~(CSIZE | CLOCAL | CREAD);
    settings.c_cflag |= CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    settings.c_iflag |= IXOFF | IXANY | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | BRKINT;
    settings.c_lflag |= ECHONL;
    settings.c_cc[VTIME] = 3;
    cfsetispeed(&settings, B1200);
    cfsetospeed(&settings, B115200);
    return settings;
}

class LinkLineSettingsFrom : public ::testing::TestWithParam<ReportedCase> {};

TEST_P(LinkLineSettingsFrom, AsksFor9600Baud8N1NoFlowControlAndRawBytes) {
    const termios asked = LinkLineSettings(GetParam().reported());

    EXPECT_EQ(cfgetispeed(&asked), static_cast<speed_t>(B9600)) << "input speed";
    EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B9600)) << "output speed";
    EXPECT_EQ(asked.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << "8 data bits";
    EXPECT_EQ(asked.c_cflag & PARENB, 0u) << "no parity";
    EXPECT_EQ(asked.c_cflag & CSTOPB, 0u) << "one stop bit";
    EXPECT_EQ(asked.c_cflag & CREAD, static_cast<tcflag_t>(CREAD)) << "the receiver on";
    EXPECT_EQ(asked.c_cflag & CLOCAL, static_cast<tcflag_t>(CLOCAL))
        << "modem status lines ignored";

    EXPECT_EQ(asked.c_cflag & CRTSCTS, 0u) << "no RTS/CTS flow control";
    EXPECT_EQ(asked.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no XON/XOFF flow control";

    EXPECT_EQ(asked.c_lflag & ICANON, 0u) << "no line editing: bytes come as they arrive";
    EXPECT_EQ(asked.c_lflag & (ECHO | ECHONL), 0u) << "no echo back to the board";
    EXPECT_EQ(asked.c_lflag & (ISIG | IEXTEN), 0u) << "no byte taken as a signal or a control";
    EXPECT_EQ(asked.c_iflag & (ICRNL | INLCR | IGNCR), 0u) << "CR and NL come in unchanged";
    EXPECT_EQ(asked.c_iflag & ISTRIP, 0u) << "bit 7 kept";
    EXPECT_EQ(asked.c_iflag & (INPCK | PARMRK), 0u) << "no parity checking or marking";
    EXPECT_EQ(asked.c_iflag & (IGNBRK | BRKINT), 0u) << "a break reads as a zero byte";
    EXPECT_EQ(asked.c_oflag & OPOST, 0u) << "bytes go out unchanged";

    EXPECT_EQ(asked.c_cc[VMIN], 0) << "a read never waits for bytes";
    EXPECT_EQ(asked.c_cc[VTIME], 0) << "a read never waits for time";
}

INSTANTIATE_TEST_SUITE_P(
    Reported, LinkLineSettingsFrom,
    ::testing::Values(ReportedCase{"AlreadyRawAt9600", RawAt9600},
                      ReportedCase{"KernelDefaults", KernelDefaults},
                      ReportedCase{"SevenDataBits", RawWith<&termios::c_cflag, CS7, CSIZE>},
                      ReportedCase{"FiveDataBits", RawWith<&termios::c_cflag, CS5, CSIZE>},
                      ReportedCase{"EvenParity", RawWith<&termios::c_cflag, PARENB>},
                      ReportedCase{"OddParity", RawWith<&termios::c_cflag, PARENB | PARODD>},
                      ReportedCase{"TwoStopBits", RawWith<&termios::c_cflag, CSTOPB>},
                      ReportedCase{"ReceiverOff", RawWith<&termios::c_cflag, 0, CREAD>},
                      ReportedCase{"WaitsForCarrier", RawWith<&termios::c_cflag, 0, CLOCAL>},
                      ReportedCase{"RtsCtsFlowControl", RawWith<&termios::c_cflag, CRTSCTS>},
                      ReportedCase{"XonXoffFlowControl",
                                   RawWith<&termios::c_iflag, IXON | IXOFF | IXANY>},
                      ReportedCase{"Canonical", RawWith<&termios::c_lflag, ICANON>},
                      ReportedCase{"Echo", RawWith<&termios::c_lflag, ECHO | ECHONL>},
                      ReportedCase{"Signals", RawWith<&termios::c_lflag, ISIG | IEXTEN>},
                      ReportedCase{"CrToNl", RawWith<&termios::c_iflag, ICRNL>},
                      ReportedCase{"NlToCr", RawWith<&termios::c_iflag, INLCR>},
                      ReportedCase{"CrDropped", RawWith<&termios::c_iflag, IGNCR>},
                      ReportedCase{"Bit7Stripped", RawWith<&termios::c_iflag, ISTRIP>},
                      ReportedCase{"ParityChecked", RawWith<&termios::c_iflag, INPCK | PARMRK>},
                      ReportedCase{"BreakIgnored", RawWith<&termios::c_iflag, IGNBRK>},
                      ReportedCase{"BreakSignals", RawWith<&termios::c_iflag, BRKINT>},
                      ReportedCase{"OutputProcessed", RawWith<&termios::c_oflag, OPOST | ONLCR>},
                      ReportedCase{"At115200", RawAtSpeeds<B115200, B115200>},
                      ReportedCase{"SplitSpeeds", RawAtSpeeds<B2400, B19200>},
                      ReportedCase{"ReadsWaitForBytes", RawWaitingForBytes},
                      ReportedCase{"EverythingWrong", EverythingWrong}),
    CaseName{});

// Whether the line drops DTR when the last program closes it (HUPCL) is the
// port's own setting, as are the control characters, which a raw line never
// acts on: the link leaves them as it found them.
TEST(LinkLineSettings, LeavesWhatItDoesNotNeedAsReported) {
    for (const tcflag_t hangUp : {tcflag_t{0}, tcflag_t{HUPCL}}) {
        termios reported = KernelDefaults();
        reported.c_cflag = (reported.c_cflag & ~HUPCL) | hangUp;
        reported.c_cc[VINTR] = 0x05;
        const termios asked = LinkLineSettings(reported);
        EXPECT_EQ(asked.c_cflag & HUPCL, hangUp);
        EXPECT_EQ(asked.c_cc[VINTR], 0x05);
    }
}

}  // namespace
