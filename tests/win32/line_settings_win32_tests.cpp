// What the Windows link asks a driver for, worked out from what a driver
// might report: each case starts from a port left in some other state by
// another program. The line must come out at 9600 baud, 8N1, with DTR and
// RTS raised, and everything else the driver reported (its flow control,
// parity checking and special characters) left as it was; the writes bounded,
// the reads as they were. Under Wine a COM port is a pty, which forces 8 data
// bits and no parity, so only here does asking for 7 bits or parity show.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "line_settings_win32.h"

namespace {

// A driver's block at the link's own settings, flow control off, with the
// usual special characters.
DCB At9600() {
    // Value-initialised, so what is not set below reads 0: parity checking, the CTS, DSR and
    // XON/XOFF flow control bits, null discarding, abort on error, and the error, EOF and event
    // characters. The cases that turn these on therefore differ from this starting block.
    DCB settings{};
    settings.DCBlength = sizeof settings;
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = 1;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    // Starts at 1, unlike the other flow control bits, so that XonXoffFlowControl can test this
    // one in the other direction, from 1 to 0.
    settings.fTXContinueOnXoff = 1;
    settings.XonLim = 2048;
    settings.XoffLim = 512;
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
    return settings;
}

struct ReportedCase : NamedCase {
    // Changes the block in place before LinkLineSettings gets it. It is a plain function pointer,
    // so a case's lambda must not capture anything.
    void (*spoil)(DCB&);
};

class LinkLineSettingsFrom : public ::testing::TestWithParam<ReportedCase> {};

// The fields the link leaves as the driver reported them, by name.
struct Field {
    const char* name;
    // Reads one field, widened to DWORD. An accessor is needed because C++ has no pointer to a
    // bit-field member; the common return type lets single bits, words and characters share one
    // table.
    DWORD (*of)(const DCB&);
};
// A field belongs here only if LinkLineSettings must pass it through; the seven that the test
// checks against constants must stay out. The character fields go through BYTE first: where char
// is signed, 0xFF would otherwise widen to 4294967295 instead of 255 in a failure message.
const Field LeftAlone[] = {
    {"DCBlength", [](const DCB& d) -> DWORD { return d.DCBlength; }},
    {"fParity", [](const DCB& d) -> DWORD { return d.fParity; }},
    {"fOutxCtsFlow", [](const DCB& d) -> DWORD { return d.fOutxCtsFlow; }},
    {"fOutxDsrFlow", [](const DCB& d) -> DWORD { return d.fOutxDsrFlow; }},
    {"fDsrSensitivity", [](const DCB& d) -> DWORD { return d.fDsrSensitivity; }},
    {"fTXContinueOnXoff", [](const DCB& d) -> DWORD { return d.fTXContinueOnXoff; }},
    {"fOutX", [](const DCB& d) -> DWORD { return d.fOutX; }},
    {"fInX", [](const DCB& d) -> DWORD { return d.fInX; }},
    {"fErrorChar", [](const DCB& d) -> DWORD { return d.fErrorChar; }},
    {"fNull", [](const DCB& d) -> DWORD { return d.fNull; }},
    {"fAbortOnError", [](const DCB& d) -> DWORD { return d.fAbortOnError; }},
    {"XonLim", [](const DCB& d) -> DWORD { return d.XonLim; }},
    {"XoffLim", [](const DCB& d) -> DWORD { return d.XoffLim; }},
    {"XonChar", [](const DCB& d) -> DWORD { return static_cast<BYTE>(d.XonChar); }},
    {"XoffChar", [](const DCB& d) -> DWORD { return static_cast<BYTE>(d.XoffChar); }},
    {"ErrorChar", [](const DCB& d) -> DWORD { return static_cast<BYTE>(d.ErrorChar); }},
    {"EofChar", [](const DCB& d) -> DWORD { return static_cast<BYTE>(d.EofChar); }},
    {"EvtChar", [](const DCB& d) -> DWORD { return static_cast<BYTE>(d.EvtChar); }},
};

// No port is opened: the test spoils a good block, passes it on and looks at the result. For
// At19200 the reported rate is 19200, the asked one must be 9600, and the fields in LeftAlone must
// equal those of the spoiled block.
TEST_P(LinkLineSettingsFrom, Asks9600Baud8N1WithDtrAndRtsAndLeavesTheRest) {
    DCB reported = At9600();
    GetParam().spoil(reported);
    const DCB asked = LinkLineSettings(reported);

    EXPECT_EQ(asked.BaudRate, static_cast<DWORD>(CBR_9600));
    EXPECT_EQ(asked.ByteSize, 8) << "8 data bits";
    EXPECT_EQ(asked.Parity, NOPARITY);
    EXPECT_EQ(asked.StopBits, ONESTOPBIT);
    EXPECT_EQ(asked.fBinary, 1u) << "binary, the one mode Windows has";
    EXPECT_EQ(asked.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE)) << "DTR raised";
    EXPECT_EQ(asked.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE)) << "RTS raised";
    // The comparison is with the spoiled block, not with At9600, so a field reset to its usual
    // value fails too. EXPECT_EQ goes on after a failure, and the name tells which field changed.
    for (const Field& field : LeftAlone) {
        EXPECT_EQ(field.of(asked), field.of(reported)) << field.name << " as the driver had it";
    }
}

// AlreadyAt9600 spoils nothing and shows that settings already right stay so. A new case should
// move a field away from its value in At9600, or it tests nothing more than that one.
INSTANTIATE_TEST_SUITE_P(
    Reported, LinkLineSettingsFrom,
    ::testing::Values(
        ReportedCase{"AlreadyAt9600", [](DCB&) {}},
        ReportedCase{"At19200", [](DCB& d) { d.BaudRate = CBR_19200; }},
        ReportedCase{"At115200", [](DCB& d) { d.BaudRate = CBR_115200; }},
        ReportedCase{"SevenDataBits", [](DCB& d) { d.ByteSize = 7; }},
        ReportedCase{"FiveDataBits", [](DCB& d) { d.ByteSize = 5; }},
        ReportedCase{"EvenParity", [](DCB& d) { d.Parity = EVENPARITY; }},
        ReportedCase{"OddParity", [](DCB& d) { d.Parity = ODDPARITY; }},
        ReportedCase{"MarkParity", [](DCB& d) { d.Parity = MARKPARITY; }},
        ReportedCase{"TwoStopBits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }},
        ReportedCase{"OneAndAHalfStopBits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        ReportedCase{"NotBinary", [](DCB& d) { d.fBinary = 0; }},
        ReportedCase{"DtrLow", [](DCB& d) { d.fDtrControl = DTR_CONTROL_DISABLE; }},
        ReportedCase{"DtrHandshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }},
        ReportedCase{"RtsLow", [](DCB& d) { d.fRtsControl = RTS_CONTROL_DISABLE; }},
        ReportedCase{"RtsHandshake", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }},
        ReportedCase{"RtsToggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }},
        ReportedCase{"CtsAndDsrFlowControl",
                     [](DCB& d) {
                         // All three are 0 in At9600, so a link that switched flow control off
                         // would show 0 against the reported 1.
                         d.fOutxCtsFlow = 1;
                         d.fOutxDsrFlow = 1;
                         d.fDsrSensitivity = 1;
                     }},
        ReportedCase{"XonXoffFlowControl",
                     [](DCB& d) {
                         d.fOutX = 1;
                         d.fInX = 1;
                         d.fTXContinueOnXoff = 0;
                     }},
        ReportedCase{"ParityCheckedAndReplaced",
                     [](DCB& d) {
                         // fParity, the checking, is kept, while Parity, the scheme, is forced to
                         // NOPARITY; here only the former is changed.
                         d.fParity = 1;
                         d.fErrorChar = 1;
                         d.ErrorChar = '?';
                     }},
        ReportedCase{"NullsDiscardedAndAbortOnError",
                     [](DCB& d) {
                         d.fNull = 1;
                         d.fAbortOnError = 1;
                     }},
        ReportedCase{"OtherSpecialCharacters",
                     [](DCB& d) {
                         // Each value differs from the one in At9600, for instance XonLim 10
                         // against 2048, so writing the usual characters and limits over the
                         // driver's would fail here.
                         d.XonChar = 0x01;
                         d.XoffChar = 0x02;
                         d.EofChar = 0x1A;
                         d.EvtChar = '\n';
                         d.XonLim = 10;
                         d.XoffLim = 20;
                     }},
        ReportedCase{"EverythingElse",
                     [](DCB& d) {
                         // The first seven assignments put every field the link sets in a wrong
                         // state at once; the last three must still come through as 1.
                         d.BaudRate = CBR_1200;
                         d.ByteSize = 6;
                         d.Parity = SPACEPARITY;
                         d.StopBits = TWOSTOPBITS;
                         d.fBinary = 0;
                         d.fDtrControl = DTR_CONTROL_HANDSHAKE;
                         d.fRtsControl = RTS_CONTROL_TOGGLE;
                         d.fOutxCtsFlow = 1;
                         d.fOutX = 1;
                         d.fParity = 1;
                     }}),
    CaseName{});

struct TimeoutsCase : NamedCase {
    // Initialised by position in the cases below, so the order of the five numbers matters.
    COMMTIMEOUTS reported;
};

class LinkTimeoutsFrom : public ::testing::TestWithParam<TimeoutsCase> {};

// Win32 allows a write the multiplier times its bytes plus the constant. With the multiplier at 0
// the limit is WriteStallMs whatever the length; the 10 ms per byte that ReadsWaitAndWritesPerByte
// reports would add 1000 ms to a write of 100 bytes.
TEST_P(LinkTimeoutsFrom, BoundEachWriteAndLeaveTheReads) {
    const COMMTIMEOUTS& reported = GetParam().reported;
    const COMMTIMEOUTS asked = LinkTimeouts(reported);
    EXPECT_EQ(asked.WriteTotalTimeoutConstant, WriteStallMs);
    EXPECT_EQ(asked.WriteTotalTimeoutMultiplier, 0u) << "no part per byte";
    // The three read values work together: MAXDWORD, 0, 0 makes a read return at once with what
    // has arrived, and a change to one of them would alter how reads wait.
    EXPECT_EQ(asked.ReadIntervalTimeout, reported.ReadIntervalTimeout);
    EXPECT_EQ(asked.ReadTotalTimeoutMultiplier, reported.ReadTotalTimeoutMultiplier);
    EXPECT_EQ(asked.ReadTotalTimeoutConstant, reported.ReadTotalTimeoutConstant);
}

// In the order of the fields: read interval, read per byte, read in all,
// write per byte, write in all.
INSTANTIATE_TEST_SUITE_P(
    Reported, LinkTimeoutsFrom,
    ::testing::Values(TimeoutsCase{"NoneAtAll", {0, 0, 0, 0, 0}},
                      TimeoutsCase{"ReadsReturnAtOnce", {MAXDWORD, 0, 0, 0, 0}},
                      TimeoutsCase{"ReadsWaitAndWritesPerByte", {50, 10, 100, 10, 0}},
                      TimeoutsCase{"WritesWaitAMinute", {0, 0, 0, 0, 60000}},
                      TimeoutsCase{"WritesWaitForEver",
                                   {MAXDWORD, MAXDWORD, 5000, MAXDWORD, MAXDWORD}}),
    CaseName{});

}  // namespace
