// The serial link on a Windows COM port: reopening, a port that cannot be
// opened, the 50-byte limit of one poll, the purge, the line settings and the
// wait, against the simulated boards behind COM1 and COM2.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "board_folders_win32.h"
#include "line_settings_win32.h"
#include "port_error_text.h"
#include "port_setting.h"
#include "serial_link.h"
#include "test_platform.h"

namespace {

constexpr auto ByteWait = std::chrono::milliseconds(2000);

HANDLE Port() { return reinterpret_cast<HANDLE>(PortHandle); }

// How many received bytes the driver holds for the open port.
DWORD Queued() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Port(), &errors, &status)) return 0;
    return status.cbInQue;
}

// Waits, through the link's own wait, until the driver holds at least count
// received bytes; false when they do not come.
bool WaitForQueued(DWORD count) {
    const auto deadline = std::chrono::steady_clock::now() + ByteWait;
    while (Queued() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        WaitForPortInput(PortHandle, 5);
    }
    return true;
}

void Send(const char* text) {
    std::strcpy(SendBuffer, text);
    SendText();
}

std::string Received(int count) {
    return std::string(reinterpret_cast<const char*>(ReceiveBuffer),
                       static_cast<std::size_t>(count));
}

class Win32Link : public ::testing::Test {
protected:
    void SetUp() override { ResetEngineForTest(); }
    void TearDown() override { ResetEngineForTest(); }

    // Opens the port and probes the board, which answers with probeReply.
    void OpenAndProbe(const std::string& probeReply) {
        BoardOptions options;
        options.probeReply = probeReply;
        board.StartBoard(PortNumber, options);
        OpenPort(platform);
        ASSERT_EQ(PortIsOpen, 1);
        PurgePort();
        Send("?");
        ASSERT_TRUE(WaitForQueued(static_cast<DWORD>(probeReply.size())));
    }

    BoardFixture board;
    TestPlatform platform;
};

TEST_F(Win32Link, SecondOpenPortReopensTheSamePort) {
    board.StartBoard(1);
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    const HANDLE first = Port();
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    EXPECT_TRUE(platform.Events.empty()) << platform.Events.front();
    DWORD flags = 0;
    // Windows may hand out the closed handle's value again; any other old
    // value must be closed.
    if (Port() != first) {
        EXPECT_FALSE(GetHandleInformation(first, &flags));
    }
    EXPECT_TRUE(GetHandleInformation(Port(), &flags));

    // The reopened port talks to the board.
    PurgePort();
    Send("?");
    ASSERT_TRUE(WaitForQueued(1));
    ASSERT_EQ(PollPort(), 1);
    EXPECT_EQ(ReceiveBuffer[0], 'S');
    EXPECT_EQ(board.ProbesReceived(), 1);
}

class UnopenablePortBox : public Win32Link, public ::testing::WithParamInterface<int> {};

TEST_P(UnopenablePortBox, NamesThePortAndLeavesItClosed) {
    PortNumber = GetParam();
    {
        UnopenablePort unopenable(PortNumber);
        OpenPort(platform);
    }
    EXPECT_EQ(platform.Events, std::vector<std::string>{PortErrorBox(PortNumber)});
    EXPECT_NE(PortOpenFailureReason, PortOpenFailure::None);
    EXPECT_EQ(PortIsOpen, 0);
    EXPECT_EQ(PortHandle, InvalidPortHandle);

    // Everything on the failed port does nothing, even with the device back.
    ReceiveBuffer[0] = 'x';
    Send("?");
    PurgePort();
    EXPECT_EQ(PollPort(), 0);
    EXPECT_EQ(ReceiveBuffer[0], 'x');
}

INSTANTIATE_TEST_SUITE_P(Win32Link, UnopenablePortBox, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& port) {
                             return "COM" + std::to_string(port.param);
                         });

TEST_F(Win32Link, OpenAfterAFailedOneWorksOnceThePortIsBack) {
    {
        UnopenablePort unopenable(1);
        OpenPort(platform);
        ASSERT_EQ(PortIsOpen, 0);
    }
    OpenAndProbe("S");
    ASSERT_EQ(PollPort(), 1);
    EXPECT_EQ(ReceiveBuffer[0], 'S');
}

TEST_F(Win32Link, MoreThanFiftyQueuedBytesComeOverTwoPolls) {
    std::string reply = "S";
    for (int i = 1; i < 60; ++i) reply += static_cast<char>('A' + i % 26);
    OpenAndProbe(reply);
    ClearReceiveBuffer();
    ASSERT_EQ(PollPort(), ReceiveBufferSize);
    EXPECT_EQ(Received(ReceiveBufferSize), reply.substr(0, 50));
    ASSERT_EQ(PollPort(), 10);
    // The second poll fills the buffer from its start and leaves the rest.
    EXPECT_EQ(Received(ReceiveBufferSize), reply.substr(50) + reply.substr(10, 40));
    EXPECT_EQ(PollPort(), 0);
}

TEST_F(Win32Link, PurgeDiscardsWhatWasQueued) {
    OpenAndProbe("S0123456789");
    PurgePort();
    EXPECT_EQ(Queued(), 0u);
    ClearReceiveBuffer();
    EXPECT_EQ(PollPort(), 0);
    EXPECT_EQ(ReceiveBuffer[0], 0);

    // What comes after the purge is received as usual.
    Send("?");
    ASSERT_TRUE(WaitForQueued(11));
    ASSERT_EQ(PollPort(), 11);
    EXPECT_EQ(Received(11), "S0123456789");
}

TEST_F(Win32Link, PortTwoOpensComTwo) {
    PortNumber = 2;
    OpenAndProbe("S");
    ASSERT_EQ(PollPort(), 1);
    EXPECT_EQ(board.ProbesReceived(), 1);
    EXPECT_EQ(PortOpenFailureReason, PortOpenFailure::None);
}

// Windows opens COM10 and above only in the device namespace; Wine opens
// the bare names too, so the name the link builds is what is checked.
TEST(Win32DeviceName, EveryComPortIsOpenedInTheDeviceNamespace) {
    EXPECT_EQ(InterfaceDeviceName(1), "\\\\.\\COM1");
    EXPECT_EQ(InterfaceDeviceName(2), "\\\\.\\COM2");
    EXPECT_EQ(InterfaceDeviceName(12), "\\\\.\\COM12");
}

// Leaves COM1 at settings that differ from the link's in every field the
// link sets, as another program might.
void SpoilLineSettings() {
    const HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    ASSERT_TRUE(GetCommState(port, &settings));
    settings.BaudRate = CBR_19200;
    settings.ByteSize = 7;
    settings.Parity = EVENPARITY;
    settings.StopBits = TWOSTOPBITS;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    EXPECT_TRUE(SetCommState(port, &settings));
    ASSERT_TRUE(GetCommState(port, &settings));
    EXPECT_EQ(settings.BaudRate, static_cast<DWORD>(CBR_19200)) << "the spoiling did not take";
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(Win32Link, OpenSetsTheLineSettings) {
    board.StartBoard(1);
    SpoilLineSettings();
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    ASSERT_TRUE(GetCommState(Port(), &settings));
    EXPECT_EQ(settings.BaudRate, static_cast<DWORD>(CBR_9600));
    EXPECT_EQ(settings.ByteSize, 8);
    EXPECT_EQ(settings.Parity, NOPARITY);
    EXPECT_EQ(settings.StopBits, ONESTOPBIT);
    EXPECT_EQ(settings.fBinary, 1u);
    EXPECT_EQ(settings.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(settings.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
}

TEST_F(Win32Link, OpenBoundsEachWriteAndLeavesTheReadTimeOuts) {
    board.StartBoard(1);
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(Port(), &timeouts));
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, WriteStallMs);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
}

// What the next program that opens COM1 finds.
struct FoundOnCom1 {
    DCB settings{};
    COMMTIMEOUTS timeouts{};
};

FoundOnCom1 WhatCom1Holds() {
    FoundOnCom1 found;
    const HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    if (port == INVALID_HANDLE_VALUE) return found;
    found.settings.DCBlength = sizeof found.settings;
    EXPECT_TRUE(GetCommState(port, &found.settings));
    EXPECT_TRUE(GetCommTimeouts(port, &found.timeouts));
    EXPECT_TRUE(CloseHandle(port));
    return found;
}

TEST_F(Win32Link, CloseRestoresTheEarlierSettings) {
    board.StartBoard(1);
    SpoilLineSettings();
    const FoundOnCom1 before = WhatCom1Holds();
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    ClosePort();
    EXPECT_EQ(PortIsOpen, 0);

    // A pty keeps the speed and the stop bits, not the data bits or parity.
    const FoundOnCom1 after = WhatCom1Holds();
    EXPECT_EQ(after.settings.BaudRate, before.settings.BaudRate);
    EXPECT_EQ(after.settings.StopBits, before.settings.StopBits);
}

TEST_F(Win32Link, WaitReturnsOnceAByteIsQueued) {
    board.StartBoard(1);
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    PurgePort();
    EXPECT_FALSE(WaitForPortInput(PortHandle, 20)) << "nothing was sent, so nothing can come";
    Send("?");
    bool arrived = false;
    for (int i = 0; i < 400 && !arrived; ++i) arrived = WaitForPortInput(PortHandle, 5);
    ASSERT_TRUE(arrived);
    EXPECT_GT(Queued(), 0u);
}

// COM3 (scripts/test-windows.sh) is a line whose other end reads nothing:
// once the driver's queue is full it takes no more bytes.
constexpr int StalledPort = 3;

// Fills the driver's queue of the open port until a write takes nothing.
bool FillUntilStalled() {
    const std::string block(4096, 'x');
    for (int i = 0; i < 256; ++i) {
        DWORD written = 0;
        if (!WriteFile(Port(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr))
            return false;
        if (written == 0) return true;
    }
    return false;
}

TEST_F(Win32Link, WriteThatTheLineTakesNothingOfGivesUpSilently) {
    PortNumber = StalledPort;
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    ASSERT_TRUE(FillUntilStalled());
    const auto start = std::chrono::steady_clock::now();
    Send(":10000000B30557A9FC4E90E32597CA3C6ED1037E8");
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(1900));
    EXPECT_LT(spent, std::chrono::milliseconds(5000));
    // Silent: no box, and the port stays open for the next poll.
    EXPECT_TRUE(platform.Events.empty());
    EXPECT_EQ(PortIsOpen, 1);
}

}  // namespace
