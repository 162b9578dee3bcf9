// The Linux serial link over a real pseudo-terminal, and the download where
// it depends on what only a pty can show: bytes written from the board's side
// by the test itself, a port that cannot be opened, a device that vanishes.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "case_name.h"
#include "download.h"
#include "engine_test.h"
#include "firmware.h"
#include "port_error_text.h"
#include "port_setting.h"
#include "pty_helpers.h"
#include "serial_link.h"
#include "test_platform.h"
#include "texts.h"

namespace {

// Reads from fd until count bytes came, or a second without any.
std::string ReadBytes(int fd, std::size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 1000) <= 0) break;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

class Link : public EngineTest {
protected:
    // A pty linked as COM<port> with nobody on the master side but the test.
    int OpenBare(int port = 1) {
        pty = std::make_unique<PseudoTerminal>();
        pty->LinkAs(folder.directory(), "COM" + std::to_string(port));
        PortNumber = port;
        OpenPort(platform);
        return pty->masterFd();
    }

    std::unique_ptr<PseudoTerminal> pty;
};

TEST_F(Link, TracesWhatItSendsAndWhatAPollMovesAndNothingWhenTheLinkIsClosed) {
    const int master = OpenBare();
    ASSERT_EQ(PortIsOpen, 1);
    std::string sent;
    std::string received;
    LinkTrace = [&](char direction, std::string_view bytes) {
        (direction == '>' ? sent : received).append(bytes);
    };
    std::strcpy(SendBuffer, ":00000001FF");
    SendText();
    EXPECT_EQ(ReadBytes(master, 11), ":00000001FF");
    ASSERT_EQ(write(master, "K\0S", 3), 3);
    for (int got = 0; got < 3 && WaitForPortInput(PortHandle, 1000);) got += PollPort();
    ClosePort();
    SendText();
    LinkTrace = nullptr;
    EXPECT_EQ(sent, ":00000001FF");
    // With its zero byte: the trace shows the bytes as they came.
    EXPECT_EQ(received, std::string("K\0S", 3));
}

TEST_F(Link, OpensRawAt9600With8N1AndNoTranslation) {
    const int master = OpenBare();
    ASSERT_EQ(PortIsOpen, 1);
    EXPECT_TRUE(platform.Events.empty());
    termios settings{};
    ASSERT_EQ(tcgetattr(PortHandle, &settings), 0);
    EXPECT_EQ(cfgetispeed(&settings), B9600);
    EXPECT_EQ(cfgetospeed(&settings), B9600);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);

    // Every byte but zero goes out unchanged (SendText stops at a zero).
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    for (std::size_t at = 0; at < all.size(); at += SendBufferSize - 1) {
        const std::string piece = all.substr(at, SendBufferSize - 1);
        std::memcpy(SendBuffer, piece.c_str(), piece.size() + 1);
        SendText();
    }
    EXPECT_EQ(ReadBytes(master, all.size()), all);

    // And every byte, zero included, comes in unchanged.
    all = std::string(1, '\0') + all;
    WriteToHost(master, all);
    ASSERT_TRUE(WaitQueued(static_cast<int>(all.size())));
    std::string received;
    while (received.size() < all.size()) {
        const int n = PollPort();
        ASSERT_GT(n, 0);
        received.append(reinterpret_cast<const char*>(ReceiveBuffer), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received, all);
}

TEST_F(Link, MoreThanFiftyQueuedBytesComeOverTwoPolls) {
    const int master = OpenBare();
    std::string bytes;
    for (int i = 0; i < 70; ++i) bytes += static_cast<char>('A' + i % 26);
    WriteToHost(master, bytes);
    ASSERT_TRUE(WaitQueued(70));
    EXPECT_EQ(PollPort(), 50);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReceiveBuffer), 50), bytes.substr(0, 50));
    EXPECT_EQ(PollPort(), 20);
    // The rest of the buffer keeps what the first poll left there.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReceiveBuffer), 50),
              bytes.substr(50, 20) + bytes.substr(20, 30));
    EXPECT_EQ(PollPort(), 0);
}

TEST_F(Link, PurgeDiscardsWhatIsQueued) {
    const int master = OpenBare();
    WriteToHost(master, "stale");
    ASSERT_TRUE(WaitQueued(5));
    PurgePort();
    EXPECT_EQ(PollPort(), 0);
    WriteToHost(master, "new");
    ASSERT_TRUE(WaitQueued(3));
    EXPECT_EQ(PollPort(), 3);
    EXPECT_EQ(ReceiveBuffer[0], 'n');
}

TEST_F(Link, SecondOpenReopensTheSamePort) {
    const int master = OpenBare();
    OpenPort(platform);  // closes the first descriptor, or its lock would refuse this
    ASSERT_EQ(PortIsOpen, 1);
    EXPECT_TRUE(platform.Events.empty());
    std::strcpy(SendBuffer, "again");
    SendText();
    EXPECT_EQ(ReadBytes(master, 5), "again");
}

TEST_F(Link, CloseRestoresTheEarlierSettings) {
    pty = std::make_unique<PseudoTerminal>();
    pty->LinkAs(folder.directory(), "COM1");
    const int fd = open(pty->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &before), 0);

    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 1);
    termios during{};
    ASSERT_EQ(tcgetattr(fd, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    ClosePort();
    EXPECT_EQ(PortIsOpen, 0);
    EXPECT_EQ(PortHandle, InvalidPortHandle);

    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    EXPECT_EQ(cfgetospeed(&after), B2400);
    close(fd);
}

struct UnopenableCase : NamedCase {
    int port;
    void (*make)(const std::string& entry);
};

class UnopenablePort : public Link, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenablePort, ShowsTheBoxNamingThePortAndTouchesNothing) {
    const UnopenableCase& c = GetParam();
    const std::string entry = "COM" + std::to_string(c.port);
    folder.WriteFile("target", "keep");
    c.make(entry);
    PortNumber = c.port;
    OpenPort(platform);
    EXPECT_EQ(PortIsOpen, 0);
    EXPECT_EQ(PortHandle, InvalidPortHandle);
    EXPECT_EQ(platform.Events, (Events{PortErrorBox(c.port)}));

    // On the failed port everything is a silent no-op.
    std::strcpy(SendBuffer, "?");
    SendText();
    PurgePort();
    ReceiveBuffer[0] = 'q';
    EXPECT_EQ(PollPort(), 0);
    EXPECT_EQ(ReceiveBuffer[0], 'q');
    EXPECT_FALSE(WaitForPortInput(PortHandle, 5));
    EXPECT_EQ(folder.ReadFile("target"), "keep") << "nothing was written through the entry";
}

INSTANTIATE_TEST_SUITE_P(
    Link, UnopenablePort,
    ::testing::Values(
        UnopenableCase{"DanglingLink", 1,
                       [](const std::string& e) { std::filesystem::create_symlink("gone", e); }},
        UnopenableCase{"RegularFile", 2,
                       [](const std::string& e) { std::filesystem::create_symlink("target", e); }},
        UnopenableCase{"Fifo", 2,
                       [](const std::string& e) { ASSERT_EQ(mkfifo(e.c_str(), 0644), 0); }},
        UnopenableCase{"Directory", 1,
                       [](const std::string& e) { std::filesystem::create_directory(e); }}),
    CaseName{});

TEST_F(Link, PortHeldByAnotherProcessCannotBeOpened) {
    pty = std::make_unique<PseudoTerminal>();
    pty->LinkAs(folder.directory(), "COM1");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another copy of the tool that got there first.
        OpenPort(platform);
        const char state = PortIsOpen == 1 ? 'y' : 'n';
        // A failed write leaves the parent's read at end of file.
        if (write(ready[1], &state, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');
    OpenPort(platform);
    EXPECT_EQ(PortIsOpen, 0);
    EXPECT_EQ(platform.Events, (Events{PortErrorBox(1)}));
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // Once the other process has gone, the port is ours.
    platform.Events.clear();
    OpenPort(platform);
    EXPECT_EQ(PortIsOpen, 1);
}

TEST_F(Link, VanishedDeviceMakesSendsAndPollsNoOpsWithoutSpinning) {
    const int master = OpenBare();
    WriteToHost(master, "x");
    ASSERT_TRUE(WaitQueued(1));
    pty->CloseBoardSide();
    std::strcpy(SendBuffer, "line");
    SendText();
    PollPort();
    EXPECT_EQ(PortIsOpen, 0) << "the link lets go of a device that has gone away";
    EXPECT_EQ(PollPort(), 0);
    // A wait on it blocks for its time-out instead of returning at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForPortInput(PortHandle, 100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

TEST_F(Link, WaitEndsAtOnceWhenTheDeviceVanishesDuringIt) {
    OpenBare();
    pty->CloseBoardSide();
    // poll reports the hang-up; the link closes the port and sleeps the rest.
    EXPECT_FALSE(WaitForPortInput(PortHandle, 50));
    EXPECT_EQ(PortIsOpen, 0);
}

using PtyDownload = Link;

TEST_F(PtyDownload, BoardReceivesExactlyTheProbeTheLinesAndTheAcknowledgements) {
    const auto lines = HexLines(3);
    Prepare(lines);
    Run();
    folder.LinesAfter(3);
    EXPECT_EQ(folder.RawReceived(), "?" + lines[0] + "!" + lines[1] + "!" + lines[2] + "!");
}

TEST_F(PtyDownload, ReadyAnswerFirstInALaterChunkIsFound) {
    BoardOptions silent;
    silent.answerProbe = false;
    PrepareFile("", silent);
    const int master = folder.pty().masterFd();
    platform.OnProcessMessages = [master, step = 0](TestPlatform&) mutable {
        if (step == 0) {
            WriteToHost(master, "XS");  // an 'S' inside the chunk does not count
            step = 1;
        } else if (step == 1 && ReceiveBuffer[0] == 'X') {
            WriteToHost(master, "S");
            step = 2;
        }
    };
    EXPECT_EQ(Run(),
              (Events{StatusEvent(texts::SearchingController), StatusEvent(texts::DownloadFinished),
                      InformationEvent(texts::TransferSucceeded)}));
}

TEST_F(PtyDownload, BytesBehindTheReadyAnswerAreNoReply) {
    // The board is silent; the test answers the probe with 'S' and noise in
    // one chunk. The purge after the probe must keep the noise from being
    // taken as the first line's reply.
    BoardOptions silent;
    silent.answerProbe = false;
    silent.silentFromLine = 1;
    const auto lines = HexLines(1);
    Prepare(lines, silent);
    const int master = folder.pty().masterFd();
    platform.OnProcessMessages = [master, sent = false](TestPlatform&) mutable {
        if (!sent) WriteToHost(master, "SZZZ");
        sent = true;
    };
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), StatusEvent(lines[0]),
                             ErrorEvent(texts::TransmissionError)}));
}

TEST_F(PtyDownload, PortThatCannotBeOpenedIsReportedThenTheProbeRunsOut) {
    std::filesystem::create_symlink("nowhere", "COM1");
    folder.WriteFile(FirmwareFileName, JoinLines(HexLines(1)));
    EXPECT_EQ(Run(), (Events{PortErrorBox(1), StatusEvent(texts::SearchingController),
                             ErrorEvent(texts::NoAnswer), StatusEvent("")}));
}

TEST_F(PtyDownload, CablePulledMidTransferThenTheNextDownloadCannotOpen) {
    const auto lines = HexLines(4);
    Prepare(lines);
    platform.OnProcessMessages = [this, &lines, pulled = false](TestPlatform& p) mutable {
        if (!pulled && p.Status == lines[1]) {
            pulled = true;
            folder.PullCable();
        }
    };
    // The reply wait for the second line (if its reply was not already in)
    // or the third runs out; either way no success is reported.
    const Events events = Run();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back(), ErrorEvent(texts::TransmissionError));
    EXPECT_EQ(PortIsOpen, 0);

    platform.OnProcessMessages = nullptr;
    EXPECT_EQ(Run(), (Events{PortErrorBox(1), StatusEvent(texts::SearchingController),
                             ErrorEvent(texts::NoAnswer), StatusEvent("")}));
}

}  // namespace
