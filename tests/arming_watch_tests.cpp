// The station's wait for the next board: the simulated board's link removed
// and made again, as udev does when an adapter is unplugged and plugged in,
// and lines typed on a pty that stands in as the loader's standard input.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "arming_fixture.h"
#include "board_fixture.h"
#include "case_name.h"
#include "job/arming_lines.h"
#include "job/arming_watch.h"
#include "pseudo_terminal.h"
#include "pty_helpers.h"

namespace {

using namespace std::chrono_literals;

class Arm : public ArmingFixture {
protected:
    // Unplugged for as long as the wait takes to see it, as a hand would.
    void Unplug(void (*how)(BoardFixture&)) {
        how(folder);
        ASSERT_EQ(seenGone.wait_for(Hung), std::future_status::ready) << "the wait saw no unplug";
    }

    BoardFixture folder;
};

void Pull(BoardFixture& f) { f.PullCable(); }
void RemoveLink(BoardFixture& f) { std::filesystem::remove(f.directory() + "/COM1"); }
void Nothing(BoardFixture&) {}

struct ReplugCase : NamedCase {
    bool presentAtStart;
    // What becomes of the board's COM1 link before a new board is linked there.
    void (*unplug)(BoardFixture& folder);
};

class Replug : public Arm, public ::testing::WithParamInterface<ReplugCase> {};

TEST_P(Replug, ArmsOnceTheDeviceIsBackAndNotBefore) {
    const ReplugCase& c = GetParam();
    folder.StartBoard(1);
    if (!c.presentAtStart) folder.PullCable();
    auto wait = Start("COM1", false);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout)
        << "armed while the board stayed as it was";
    Unplug(c.unplug);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout)
        << "armed while the board was away";
    folder.StartBoard(1);
    const Arming armed = Finish(wait);
    EXPECT_EQ(armed.by, ArmedBy::DeviceReturned);
    EXPECT_EQ(armed.line, "");
}

INSTANTIATE_TEST_SUITE_P(Arm, Replug,
                         ::testing::Values(
                             // The board's side closed and the link left dangling, as a pulled
                             // adapter leaves a COM1 link to its by-id name.
                             ReplugCase{"PulledThenPluggedIn", true, Pull},
                             // The link itself gone, as udev takes a by-id link away.
                             ReplugCase{"LinkRemovedThenMadeAgain", true, RemoveLink},
                             // Already unplugged when the wait began: plugging in is enough.
                             ReplugCase{"MissingAtTheStartThenPluggedIn", false, Nothing}),
                         CaseName{});

TEST_F(Arm, ANewDeviceAtTheSameNameBetweenTwoLooksArms) {
    folder.StartBoard(1);
    PseudoTerminal other;  // another device node, so that the name leads elsewhere at once
    auto wait = Start("COM1", false);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
    other.LinkAs(folder.directory(), "COM1");
    EXPECT_EQ(Finish(wait).by, ArmedBy::DeviceReturned);
}

TEST_F(Arm, GoingAwayAloneDoesNotArm) {
    folder.StartBoard(1);
    auto wait = Start("COM1", false);
    folder.PullCable();
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
    cancel = true;
    EXPECT_EQ(Finish(wait).by, ArmedBy::Cancelled);
}

// A pty as the loader's standard input, cooked as a terminal is: Enter sends
// CR, which the terminal turns into LF and which ends the line.
class TerminalInput : public Arm {
protected:
    void SetUp() override {
        const int slave = open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios settings{};
        ASSERT_EQ(tcgetattr(slave, &settings), 0);
        settings.c_lflag |= ICANON;
        settings.c_lflag &= ~ECHO;
        settings.c_iflag |= ICRNL;
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
        savedInput = dup(STDIN_FILENO);
        ASSERT_GE(savedInput, 0);
        ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
        close(slave);
    }
    void TearDown() override {
        if (savedInput >= 0) {
            dup2(savedInput, STDIN_FILENO);
            close(savedInput);
        }
    }
    void Type(const std::string& keys) { WriteToHost(terminal.masterFd(), keys); }

    PseudoTerminal terminal;
    int savedInput = -1;
};

struct TypedCase : NamedCase {
    std::string keys;
    std::vector<std::string> lines;  // what the waits one after another return
};

class Typed : public TerminalInput, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(Typed, EachLineArmsOneBoardInTurn) {
    const TypedCase& c = GetParam();
    auto wait = Start("", true);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout) << "armed by nothing";
    Type(c.keys);
    for (const std::string& expected : c.lines) {
        const Arming armed = Finish(wait);
        EXPECT_EQ(armed.by, ArmedBy::Line);
        EXPECT_EQ(armed.line, expected);
        wait = Start("", true);
    }
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout) << "armed once too often";
    cancel = true;
    EXPECT_EQ(Finish(wait).by, ArmedBy::Cancelled);
}

INSTANTIATE_TEST_SUITE_P(Arm, Typed,
                         ::testing::Values(TypedCase{"Enter", "\r", {""}},
                                           TypedCase{"BarcodeReader", "A1B2-0042\r", {"A1B2-0042"}},
                                           TypedCase{
                                               "TwoScansAtOnce", "SN-1\rSN-2\r", {"SN-1", "SN-2"}}),
                         CaseName{});

TEST_F(TerminalInput, HalfALineWaitsForItsEnter) {
    auto wait = Start("", true);
    Type("SN-");
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
    Type("3\r");
    const Arming armed = Finish(wait);
    EXPECT_EQ(armed.by, ArmedBy::Line);
    EXPECT_EQ(armed.line, "SN-3");
}

TEST_F(TerminalInput, EnterOrTheDeviceWhicheverComesFirst) {
    folder.StartBoard(1);
    auto wait = Start("COM1", true);
    Type("\r");
    EXPECT_EQ(Finish(wait).by, ArmedBy::Line);
    wait = Start("COM1", true);
    Unplug(Pull);
    folder.StartBoard(1);
    EXPECT_EQ(Finish(wait).by, ArmedBy::DeviceReturned);
}

TEST_F(TerminalInput, TheTerminalClosedEndsTheWaitWhenNoDeviceIsWatched) {
    auto wait = Start("", true);
    Type("SN-");  // a terminal drops a line that was never ended
    terminal.CloseBoardSide();
    EXPECT_EQ(Finish(wait).by, ArmedBy::InputEnded);
}

TEST_F(Arm, APipedListOfSerialsArmsABoardEachThenEnds) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(pipeEnds[0], STDIN_FILENO), STDIN_FILENO);
    close(pipeEnds[0]);
    // Line ends of both kinds (CR LF is one end, not a line and an empty
    // one), the last line without its end.
    const std::string serials = "SN-1\r\nSN-2\nSN-3";
    ASSERT_EQ(write(pipeEnds[1], serials.data(), serials.size()),
              static_cast<ssize_t>(serials.size()));
    close(pipeEnds[1]);
    std::vector<std::string> lines;
    for (;;) {
        auto wait = Start("", true);
        const Arming armed = Finish(wait);
        if (armed.by != ArmedBy::Line) {
            EXPECT_EQ(armed.by, ArmedBy::InputEnded);
            break;
        }
        lines.push_back(armed.line);
        if (lines.size() > 3) break;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"SN-1", "SN-2", "SN-3"}));
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
}

TEST_F(TerminalInput, CancelEndsTheWaitWithinASecond) {
    folder.StartBoard(1);
    auto wait = Start("COM1", true);
    ExpectCancelWithinASecond(wait);
}

struct SplitCase : NamedCase {
    std::vector<std::string> pieces;  // fed one after another
    bool ended;                       // the input ended after them
    std::vector<InputLine> lines;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, CutsTheInputIntoLinesOfAtMost64Characters) {
    InputLines input;
    for (const std::string& piece : GetParam().pieces) input.Feed(piece);
    if (GetParam().ended) input.End();
    std::vector<InputLine> lines;
    while (auto line = input.Take()) lines.push_back(*line);
    EXPECT_EQ(lines, GetParam().lines);
}

const std::string A64(64, 'A');

INSTANTIATE_TEST_SUITE_P(
    Arm, Split,
    ::testing::Values(
        SplitCase{
            "EndsOfEveryKind", {"SN-1\rSN-2\nSN-3\r\nSN-4"}, false, {{"SN-1"}, {"SN-2"}, {"SN-3"}}},
        SplitCase{"CrLfSplitBetweenReads", {"SN-1\r", "\nSN-2\r"}, false, {{"SN-1"}, {"SN-2"}}},
        SplitCase{"EmptyLinesAreLines", {"\r\n\n"}, false, {{""}, {""}}},
        SplitCase{"TheLastLineCountsAtTheEnd", {"SN-", "9"}, true, {{"SN-9"}}},
        SplitCase{"SixtyFourKept", {A64 + "\r"}, false, {{A64}}},
        SplitCase{"SixtyFiveTooLongAndNotKept", {A64, "B\rSN-2\r"}, false, {{"", true}, {"SN-2"}}},
        SplitCase{
            "AMegabyteWithoutEndTooLongAtTheEnd", {std::string(1 << 20, 'X')}, true, {{"", true}}},
        SplitCase{"AMegabyteWithoutEndIsNoLineYet", {std::string(1 << 20, 'X')}, false, {}}),
    CaseName{});

TEST_F(TerminalInput, TheNextBoardGetsNoLineTypedBeforeItsStart) {
    Type("SN-1\rSN-2\r");
    auto wait = Start("", true);
    const Arming armed = Finish(wait);
    EXPECT_EQ(armed.line, "SN-1");
    // The board armed by SN-1 starts: what came with it (read already, or
    // still in the terminal, which hands over one line a read) and what is
    // typed while it loads is taken out, never kept for the next board.
    std::vector<std::string> taken;
    for (const InputLine& line : ResetArming()) taken.push_back(line.text);
    Type("SN-3\r");
    for (int i = 0; i < 100 && taken.size() < 2; ++i) {
        for (const InputLine& line : InputWhileBusy(true)) taken.push_back(line.text);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"SN-2", "SN-3"}));
    wait = Start("", true);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout)
        << "a line from before armed the next board";
    cancel = true;
    EXPECT_EQ(Finish(wait).by, ArmedBy::Cancelled);
}

// A station started with `&` on the terminal: Enter goes to the shell, and a
// read from the terminal would stop the loader (SIGTTIN) for good.
TEST(ArmInBackground, LeavesTheTerminalAloneAndCanStillBeCancelled) {
    PseudoTerminal terminal;
    const pid_t session = fork();
    ASSERT_GE(session, 0);
    if (session == 0) {
        // The terminal's own session, as a shell has it; the loader in a
        // process group of its own, not the terminal's foreground one.
        if (setsid() < 0) _exit(10);
        const int slave = open(terminal.slavePath().c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(11);
        const pid_t loader = fork();
        if (loader == 0) {
            setpgid(0, 0);
            dup2(slave, STDIN_FILENO);
            const auto start = std::chrono::steady_clock::now();
            const Arming armed = WaitForArming(
                "", true, [&] { return std::chrono::steady_clock::now() - start > 300ms; });
            _exit(armed.by == ArmedBy::Cancelled ? 0 : 12);
        }
        setpgid(loader, loader);
        int status = 0;
        if (waitpid(loader, &status, WUNTRACED) != loader) _exit(13);
        if (WIFSTOPPED(status)) {
            kill(loader, SIGKILL);
            _exit(14);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 15);
    }
    WriteToHost(terminal.masterFd(), "typed for the shell\r");
    int status = 0;
    ASSERT_EQ(waitpid(session, &status, 0), session);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 14) << "the wait stopped the loader by reading the terminal";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
