// The download against a simulated board, outcome by outcome: what the
// status field and the dialogs showed, in order, and what the board received.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "case_name.h"
#include "download.h"
#include "engine_state.h"
#include "engine_test.h"
#include "firmware.h"
#include "port_setting.h"
#include "serial_link.h"
#include "test_platform.h"
#include "text_file.h"
#include "texts.h"

namespace {

class Download : public EngineTest {
protected:
    // Cancels once the status field shows this text.
    void CancelAt(const std::string& status) {
        platform.OnProcessMessages = [status](TestPlatform& p) {
            if (p.Status == status) RequestCancel();
        };
    }

    static Events Then(Events events, std::initializer_list<std::string> more) {
        events.insert(events.end(), more);
        return events;
    }

    // From here on, every string the download writes to the port goes into
    // writes, in order.
    void RecordWrites() {
        LinkTrace = [this](char direction, std::string_view bytes) {
            if (direction == '>') writes.emplace_back(bytes);
        };
    }
    std::vector<std::string> writes;

    // Whether the board has taken count probes within two seconds. A test
    // that ends right after its probes waits for this: a board still starting
    // the session of a probe when the next test gives it new options (on
    // Windows the board outlives the test) would answer it after all, in the
    // next test's download.
    bool BoardTookProbes(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (folder.ProbesReceived() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return folder.ProbesReceived() == count;
    }
};

// The probe followed by each line and its acknowledgement, and the lines
// after them that went out without one.
std::vector<std::string> Written(const std::vector<std::string>& acknowledged,
                                 const std::vector<std::string>& unacknowledged = {}) {
    std::vector<std::string> writes{ProbeCommand};
    for (const auto& line : acknowledged) writes.insert(writes.end(), {line, LineAcknowledge});
    writes.insert(writes.end(), unacknowledged.begin(), unacknowledged.end());
    return writes;
}

TEST_F(Download, EveryLineSentAndAnsweredReportsSuccess) {
    const auto lines = HexLines(5);
    Prepare(lines);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(platform.DialogOutcomes, std::vector{DownloadOutcome::Succeeded});
    EXPECT_EQ(LinesSent(), 5);
    EXPECT_EQ(CurrentPhase(), DownloadPhase::Idle);
    EXPECT_EQ(folder.LinesAfter(5), lines);
    EXPECT_EQ(folder.Acknowledgements(), 5);
    EXPECT_EQ(folder.MissingAcknowledgements(), 0);
    EXPECT_EQ(folder.ProbesReceived(), 1);
    EXPECT_EQ(PortIsOpen, 1) << "the port stays open for the next download";
}

TEST_F(Download, NoAnswerToTheProbe) {
    BoardOptions silent;
    silent.answerProbe = false;
    Prepare(HexLines(2), silent);
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), ErrorEvent(texts::NoAnswer),
                             StatusEvent("")}));
    EXPECT_EQ(platform.DialogOutcomes, std::vector{DownloadOutcome::ProbeUnanswered});
    EXPECT_EQ(LastOutcome(), DownloadOutcome::ProbeUnanswered);
    EXPECT_EQ(LinesSent(), 0);
    EXPECT_GE(platform.Ticks, ProbeTimeoutTicks);
    EXPECT_TRUE(folder.Lines().empty());
}

TEST_F(Download, CancelWhileProbingOnlyClearsTheStatus) {
    BoardOptions silent;
    silent.answerProbe = false;
    Prepare(HexLines(2), silent);
    platform.OnProcessMessages = [](TestPlatform& p) {
        if (p.Passes == 3) RequestCancel();
    };
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), StatusEvent("")}));
    EXPECT_EQ(LastOutcome(), DownloadOutcome::CancelledWhileProbing);
    EXPECT_LT(platform.Ticks, ProbeTimeoutTicks);
}

TEST_F(Download, FirmwareFileUnderTheHelpWindowsSpelling) {
    const auto lines = HexLines(2);
    folder.StartBoard(1);
    folder.WriteFile("Velmora8.HEX", JoinLines(lines));
    EXPECT_EQ(Run(), SucceededEvents(lines));
}

struct UnopenableFirmwareCase : NamedCase {
    void (*make)();
};

class UnopenableFirmware : public Download,
                           public ::testing::WithParamInterface<UnopenableFirmwareCase> {};

TEST_P(UnopenableFirmware, IsReportedWithoutWaitingOrSending) {
    folder.StartBoard(1);
    GetParam().make();
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController),
                             InformationEvent(texts::FileCannotBeOpened)}));
    EXPECT_EQ(platform.DialogOutcomes, std::vector{DownloadOutcome::FileCannotBeOpened});
    EXPECT_EQ(platform.Status, texts::SearchingController);
    EXPECT_TRUE(folder.LinesAfter(0).empty());
}

void MakeFirmwareDirectory() { ASSERT_TRUE(std::filesystem::create_directory(FirmwareFileName)); }

INSTANTIATE_TEST_SUITE_P(Download, UnopenableFirmware,
                         ::testing::Values(UnopenableFirmwareCase{"Missing", [] {}},
                                           UnopenableFirmwareCase{"Directory",
                                                                  MakeFirmwareDirectory}),
                         CaseName{});

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(
    DownloadPosix, UnopenableFirmware,
    ::testing::Values(
        UnopenableFirmwareCase{"Fifo", [] { ASSERT_EQ(mkfifo(FirmwareFileName, 0644), 0); }},
        // A link that points at itself cannot be opened, not even by root.
        UnopenableFirmwareCase{
            "Unreadable",
            [] { std::filesystem::create_symlink(FirmwareFileName, FirmwareFileName); }},
        UnopenableFirmwareCase{
            "DanglingLink", [] { std::filesystem::create_symlink("gone.hex", FirmwareFileName); }},
        UnopenableFirmwareCase{
            "Device", [] { std::filesystem::create_symlink("/dev/zero", FirmwareFileName); }}),
    CaseName{});
#endif

// A board that stops answering from line N on, as one that resets in mid
// transfer: the download ends at that line, nothing after it is sent.
struct SilentCase : NamedCase {
    int lines;
    int silentFrom;
};

class SilentFromLine : public Download, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentFromLine, EndsWithTransmissionErrorAtThatLine) {
    const SilentCase& c = GetParam();
    const auto lines = HexLines(c.lines);
    BoardOptions options;
    options.silentFromLine = c.silentFrom;
    Prepare(lines, options);
    const std::vector<std::string> sent(lines.begin(), lines.begin() + c.silentFrom);
    EXPECT_EQ(Run(), Then(ShownEvents(sent), {ErrorEvent(texts::TransmissionError)}));
    EXPECT_EQ(platform.DialogOutcomes, std::vector{DownloadOutcome::LineUnanswered});
    EXPECT_EQ(LinesSent(), c.silentFrom - 1) << "the line under way was not answered";
    EXPECT_EQ(TransferFailed, 1);
    EXPECT_EQ(folder.LinesAfter(c.silentFrom - 1), sent);
    EXPECT_EQ(folder.Acknowledgements(), c.silentFrom - 1);
}

INSTANTIATE_TEST_SUITE_P(Download, SilentFromLine,
                         ::testing::Values(SilentCase{"FirstLine", 3, 1},
                                           SilentCase{"ThirdOfFour", 4, 3},
                                           SilentCase{"ResetAtTheFourthOfSix", 6, 4}),
                         CaseName{});

TEST_F(Download, CancelWhileTransferring) {
    const auto lines = HexLines(4);
    Prepare(lines);
    CancelAt(lines[1]);
    // The line under way is still answered and acknowledged; the cancel
    // takes effect before the next line is read.
    EXPECT_EQ(Run(), Then(ShownEvents({lines[0], lines[1]}),
                          {StatusEvent(texts::DownloadCancelled),
                           InformationEvent(texts::TransferCancelled)}));
    EXPECT_EQ(platform.DialogOutcomes, std::vector{DownloadOutcome::CancelledWhileTransferring});
    EXPECT_EQ(LinesSent(), 2);
    EXPECT_EQ(folder.LinesAfter(2), (std::vector<std::string>{lines[0], lines[1]}));
    EXPECT_EQ(folder.Acknowledgements(), 2);
}

// A cancel during the wait for a reply that never comes: the wait runs out
// first. Answered, the transmission error is followed by the cancel's
// report; with the program closed while it is up, nothing follows it.
struct CancelInSilenceCase : NamedCase {
    bool closeAtTheError;
};

class CancelInSilence : public Download,
                        public ::testing::WithParamInterface<CancelInSilenceCase> {};

TEST_P(CancelInSilence, TheReplyWaitTimesOutFirst) {
    const auto lines = HexLines(4);
    BoardOptions options;
    options.silentFromLine = 2;
    Prepare(lines, options);
    CancelAt(lines[1]);
    if (GetParam().closeAtTheError) {
        platform.OnDialog = [](TestPlatform&, std::string_view, TMsgDlgType) { RequestShutdown(); };
    }
    Events expected =
        Then(ShownEvents({lines[0], lines[1]}), {ErrorEvent(texts::TransmissionError)});
    if (!GetParam().closeAtTheError) {
        expected = Then(expected, {StatusEvent(texts::DownloadCancelled),
                                   InformationEvent(texts::TransferCancelled)});
    }
    EXPECT_EQ(Run(), expected);
    // The error is a line without reply when it opens; the cancel text that
    // follows it makes the whole a cancel.
    if (GetParam().closeAtTheError) {
        EXPECT_EQ(platform.DialogOutcomes, std::vector{DownloadOutcome::LineUnanswered});
        EXPECT_EQ(LastOutcome(), DownloadOutcome::Closed);
    } else {
        EXPECT_EQ(platform.DialogOutcomes, (std::vector{DownloadOutcome::LineUnanswered,
                                                        DownloadOutcome::CancelledThenUnanswered}));
    }
    EXPECT_EQ(LinesSent(), 1);
    // Closing releases the port.
    if (GetParam().closeAtTheError) {
        EXPECT_EQ(PortIsOpen, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Download, CancelInSilence,
                         ::testing::Values(CancelInSilenceCase{"ErrorAnswered", false},
                                           CancelInSilenceCase{"ClosedWhileTheErrorIsUp", true}),
                         CaseName{});

TEST_F(Download, CancelBeforeTheDownloadIsForgotten) {
    const auto lines = HexLines(2);
    Prepare(lines);
    RequestCancel();
    EXPECT_EQ(Run(), SucceededEvents(lines));
}

// What of a firmware file goes out: every line the board receives arrives
// whole, is acknowledged once, and the download ends as the file prescribes.
// A line that cannot go out whole (more than 49 characters, a zero byte) is
// shown as far as the status field takes it, is not sent at all, and ends
// the download.
struct ContentCase : NamedCase {
    std::string content;
    std::vector<std::string> sent;       // what the board must receive, in order
    std::optional<std::string> invalid;  // what the status shows of the bad line
};

class FirmwareContent : public Download, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(FirmwareContent, BoardReceivesExactlyTheLinesSentWhole) {
    const ContentCase& c = GetParam();
    PrepareFile(c.content);
    if (c.invalid) {
        EXPECT_EQ(Run(), Then(ShownEvents(c.sent),
                              {StatusEvent(*c.invalid), ErrorEvent(texts::InvalidLine)}));
        EXPECT_EQ(platform.DialogOutcomes, std::vector{DownloadOutcome::InvalidLine});
        EXPECT_EQ(TransferFailed, 1);
    } else {
        EXPECT_EQ(Run(), SucceededEvents(c.sent));
    }
    EXPECT_EQ(folder.LinesAfter(static_cast<int>(c.sent.size())), c.sent)
        << "nothing of a bad line reaches the board";
    EXPECT_EQ(folder.Acknowledgements(), static_cast<int>(c.sent.size()));
    EXPECT_EQ(platform.LinesHanded, c.sent) << "a bad line is not handed to the link";
}

const std::vector<std::string> Three = HexLines(3);
const std::string Record49 = HexRecord(0x20, 19);  // 11 + 38 characters
const std::string Record60 = HexRecord(0x40, 24).substr(0, 60);

std::string WithoutLastLineEnd(const std::vector<std::string>& lines) {
    std::string content = JoinLines(lines);
    content.resize(content.size() - 2);
    return content;
}

std::vector<std::string> Plus(std::vector<std::string> lines, const std::string& more) {
    lines.push_back(more);
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Download, FirmwareContent,
    ::testing::Values(
        ContentCase{"EmptyFileSendsNothing", "", {}, std::nullopt},
        ContentCase{"LastLineWithoutLineFeed", WithoutLastLineEnd(Three), Three, std::nullopt},
        ContentCase{"LastLineOf49WithoutLineFeed", WithoutLastLineEnd(Plus(HexLines(2), Record49)),
                    Plus(HexLines(2), Record49), std::nullopt},
        ContentCase{"LineOf49InMidFile",
                    JoinLines({HexRecord(0, 19), HexRecord(0x13, 16)}),
                    {HexRecord(0, 19), HexRecord(0x13, 16)},
                    std::nullopt},
        ContentCase{"CtrlZEndsTheFile",
                    Three[0] + "\r\n" + Three[1] + "\r\n\x1A" + Three[2] + "\r\n",
                    {Three[0], Three[1]},
                    std::nullopt},
        ContentCase{"CarriageReturnInMidLineIsDropped",
                    Three[0].substr(0, 20) + "\r" + Three[0].substr(20) + "\n" + Three[1] + "\n",
                    {Three[0], Three[1]},
                    std::nullopt},
        ContentCase{"UnixLineEnds", Three[0] + "\n" + Three[1] + "\n" + Three[2] + "\n", Three,
                    std::nullopt},
        ContentCase{"SixtyCharacters",
                    JoinLines(HexLines(2)) + Record60 + "\r\n" + JoinLines(HexLines(1)),
                    HexLines(2), Record60.substr(0, 49)},
        ContentCase{
            "FiftyCharacters",
            JoinLines(HexLines(2)) + Record60.substr(0, 50) + "\r\n" + JoinLines(HexLines(1)),
            HexLines(2), Record60.substr(0, 49)},
        ContentCase{"LastLineOfFiftyWithoutLineFeed",
                    JoinLines(HexLines(1)) + Record60.substr(0, 50), HexLines(1),
                    Record60.substr(0, 49)},
        ContentCase{"TwoRecordsRunTogether",
                    Three[0] + "\r\n" + Three[1] + Three[2] + "\r\n" + Three[2] + "\r\n",
                    {Three[0]},
                    (Three[1] + Three[2]).substr(0, 49)},
        ContentCase{"ZeroByteAtTheStart",
                    JoinLines(HexLines(2)) +
                        std::string(":02\0"
                                    "0000",
                                    8) +
                        "\r\n" + JoinLines(HexLines(1)),
                    HexLines(2), ":02"},
        ContentCase{"ZeroByteInMidLine",
                    Three[0] + "\r\n" + Three[1].substr(0, 9) + std::string(1, '\0') +
                        Three[1].substr(10) + "\r\n" + Three[2] + "\r\n",
                    {Three[0]},
                    Three[1].substr(0, 9)}),
    CaseName{});

TEST_F(Download, FirstChunkNotStartingWithReadyAnswerDoesNotCount) {
    BoardOptions options;
    options.probeReply = "XS";
    Prepare(HexLines(1), options);
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), ErrorEvent(texts::NoAnswer),
                             StatusEvent("")}));
}

TEST_F(Download, ReplyStartingWithZeroByteDoesNotCount) {
    const auto lines = HexLines(2);
    BoardOptions options;
    options.lineReply = std::string("\0K", 2);
    Prepare(lines, options);
    EXPECT_EQ(Run(), Then(ShownEvents({lines[0]}), {ErrorEvent(texts::TransmissionError)}));
    EXPECT_EQ(folder.Acknowledgements(), 0);
}

TEST_F(Download, ReplySplitInTwoStillLoadsEveryLine) {
    // The second piece of each reply is taken as the next line's reply: the
    // host goes on before the board has answered, as the board's own
    // protocol allows. What matters is that every line arrives once and is
    // acknowledged once.
    const auto lines = HexLines(6);
    BoardOptions options;
    options.lineReply = "OK";
    options.splitReply = true;
    Prepare(lines, options);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(6), lines);
    EXPECT_EQ(folder.Acknowledgements(), 6);
}

TEST_F(Download, ReplyTakenInThePassWhoseTickRunsTheCountdownOutIsNoReply) {
    const auto lines = HexLines(2);
    Prepare(lines);
    platform.OnProcessMessages = [&lines, fired = false](TestPlatform& p) mutable {
        // The timer's tick lands in the very pass whose poll took the reply.
        if (!fired && p.Status == lines[0] && ReceiveBuffer[0] != 0) {
            fired = true;
            Countdown = 1;
            CountdownTick();
        }
    };
    EXPECT_EQ(Run(), Then(ShownEvents({lines[0]}), {ErrorEvent(texts::TransmissionError)}));
    // The platform is shown the reply as the poll takes it, before the tick.
    EXPECT_EQ(platform.Replies, "K");
}

TEST_F(Download, ReadyAnswerInThePassWhoseTickRunsTheCountdownOutIsNoAnswer) {
    Prepare(HexLines(1));
    platform.OnProcessMessages = [fired = false](TestPlatform&) mutable {
        if (!fired && ReceiveBuffer[0] == ReadyAnswer) {
            fired = true;
            Countdown = 1;
            CountdownTick();
        }
    };
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), ErrorEvent(texts::NoAnswer),
                             StatusEvent("")}));
}

TEST_F(Download, CountdownCarriedPastZeroStillEndsTheWait) {
    // Ticks handled in a nested event loop (a menu held open) can take the
    // countdown below 0 between two tests of the wait.
    const auto lines = HexLines(2);
    BoardOptions options;
    options.silentFromLine = 1;
    Prepare(lines, options);
    platform.OnProcessMessages = [&lines](TestPlatform& p) {
        if (p.Status == lines[0] && Countdown > 0) Countdown = -3;
    };
    EXPECT_EQ(Run(), Then(ShownEvents({lines[0]}), {ErrorEvent(texts::TransmissionError)}));
}

// The board is given three minutes to answer the probe and one minute to
// reply to each line, in ticks of the one-second timer: counted from the
// wait's first pass to the dialog that ends it, a silent board has exactly
// that many ticks, not one fewer or more.
struct TimeOutCase : NamedCase {
    BoardOptions board;
    bool inProbe;  // else in the first line's reply wait
    int ticks;
};

class TimeOut : public Download, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(TimeOut, LastsExactlyItsTicks) {
    const TimeOutCase& c = GetParam();
    const auto lines = HexLines(2);
    Prepare(lines, c.board);
    const std::string waitingAt = c.inProbe ? std::string(texts::SearchingController) : lines[0];
    std::optional<int> firstPass;
    std::optional<int> dialog;
    platform.OnProcessMessages = [&](TestPlatform& p) {
        if (!firstPass && p.Status == waitingAt) firstPass = p.Ticks;
    };
    platform.OnDialog = [&](TestPlatform& p, std::string_view, TMsgDlgType) {
        if (!dialog) dialog = p.Ticks;
    };
    const Events shown = Run();
    ASSERT_TRUE(firstPass.has_value()) << "the wait made no pass";
    ASSERT_TRUE(dialog.has_value()) << "no dialog ended the wait";
    EXPECT_EQ(*dialog - *firstPass, c.ticks);
    EXPECT_EQ(shown.back(), c.inProbe ? StatusEvent("") : ErrorEvent(texts::TransmissionError));
}

BoardOptions SilentBoard() {
    BoardOptions silent;
    silent.answerProbe = false;
    return silent;
}

BoardOptions SilentFromTheFirstLine() {
    BoardOptions silent;
    silent.silentFromLine = 1;
    return silent;
}

INSTANTIATE_TEST_SUITE_P(
    Download, TimeOut,
    ::testing::Values(TimeOutCase{"ProbeThreeMinutes", SilentBoard(), true, 180},
                      TimeOutCase{"ReplyOneMinute", SilentFromTheFirstLine(), false, 60}),
    CaseName{});

// A nested event loop (a menu held open, a window being moved) that holds the
// wait until the board's answer is queued and hands its ticks over together,
// leaving the countdown at countdownAfter: above or below 0 the queued answer
// counts, at exactly 0 it does not.
struct HeldLoopCase : NamedCase {
    bool inProbe;  // else in the first line's reply wait
    int countdownAfter;
    bool answered;
};

class HeldLoop : public Download, public ::testing::WithParamInterface<HeldLoopCase> {};

TEST_P(HeldLoop, AnswerQueuedMeanwhileCountsUnlessTheCountdownReadsZero) {
    const HeldLoopCase& c = GetParam();
    const auto lines = HexLines(3);
    // The board answers a little after each line, so that the wait's first
    // poll finds nothing and the answer is queued while the loop holds it.
    BoardOptions board;
    board.replyDelayMs = 20;
    Prepare(lines, board);
    const std::string heldAt = c.inProbe ? std::string(texts::SearchingController) : lines[0];
    bool held = false;
    platform.OnProcessMessages = [&](TestPlatform& p) {
        if (held || p.Status != heldAt) return;
        held = true;
        // A machine that stalled this thread for longer than the board's
        // delay has polled the answer already; what the countdown reads
        // decides the same then.
        if (ReceiveBuffer[0] == 0) {
            ASSERT_TRUE(WaitForPortInput(PortHandle, 5000)) << "the board did not answer";
        }
        Countdown = c.countdownAfter;
    };
    const Events shown = Run();
    EXPECT_TRUE(held);
    if (c.answered) {
        EXPECT_EQ(shown, SucceededEvents(lines));
        EXPECT_EQ(folder.LinesAfter(3), lines);
    } else if (c.inProbe) {
        EXPECT_EQ(shown, (Events{StatusEvent(texts::SearchingController),
                                 ErrorEvent(texts::NoAnswer), StatusEvent("")}));
    } else {
        EXPECT_EQ(shown, Then(ShownEvents({lines[0]}), {ErrorEvent(texts::TransmissionError)}));
        EXPECT_EQ(folder.Acknowledgements(), 0);
    }
    // A reply the wait's last look at the port finds is shown to the
    // platform as any other.
    if (!c.inProbe && c.answered) {
        EXPECT_EQ(platform.Replies, "KKK");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Download, HeldLoop,
    ::testing::Values(HeldLoopCase{"ReplySixtyFiveTicksLate", false, ReplyTimeoutTicks - 65, true},
                      HeldLoopCase{"ReplyJustPastZero", false, -1, true},
                      HeldLoopCase{"ReplyAtExactlyZero", false, 0, false},
                      HeldLoopCase{"ReplyWithTimeLeft", false, 1, true},
                      HeldLoopCase{"ReadyAnswerPastZero", true, -4, true},
                      HeldLoopCase{"ReadyAnswerAtExactlyZero", true, 0, false}),
    CaseName{});

TEST_F(Download, ClickDuringADownloadIsIgnored) {
    const auto lines = HexLines(3);
    Prepare(lines);
    platform.OnProcessMessages = [&lines](TestPlatform& p) {
        if (p.Status == lines[1]) Button1Click(p);
    };
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.ProbesReceived(), 1);
    EXPECT_FALSE(DownloadRunning());
}

TEST_F(Download, ClosingTheProgramEndsTheDownloadSilentlyAndReleasesThePort) {
    const auto lines = HexLines(4);
    Prepare(lines);
    platform.OnProcessMessages = [&lines](TestPlatform& p) {
        if (p.Status == lines[1]) RequestShutdown();
    };
    EXPECT_EQ(Run(), ShownEvents({lines[0], lines[1]}));
    EXPECT_EQ(LastOutcome(), DownloadOutcome::Closed);
    EXPECT_EQ(PortIsOpen, 0);
}

struct LastLineEndCase : NamedCase {
    bool lineFeedAfterLast;
};

class CloseAfterTheLastAcknowledgement : public Download,
                                         public ::testing::WithParamInterface<LastLineEndCase> {};

TEST_P(CloseAfterTheLastAcknowledgement, ShowsNoSuccess) {
    const auto lines = HexLines(3);
    folder.StartBoard(1);
    std::string content = JoinLines(lines);
    if (!GetParam().lineFeedAfterLast) content.resize(content.size() - 2);
    folder.WriteFile(FirmwareFileName, content);
    platform.OnProcessMessages = [&lines](TestPlatform& p) {
        // The events that run right after "!" went out for the last line.
        if (p.Status == lines.back() && std::string_view(SendBuffer) == LineAcknowledge) {
            RequestShutdown();
        }
    };
    EXPECT_EQ(Run(), ShownEvents(lines));
    EXPECT_EQ(folder.LinesAfter(3), lines);
    EXPECT_EQ(folder.Acknowledgements(), 3);
    EXPECT_EQ(PortIsOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(Download, CloseAfterTheLastAcknowledgement,
                         ::testing::Values(LastLineEndCase{"LastLineEndsWithLineFeed", true},
                                           LastLineEndCase{"LastLineWithoutLineFeed", false}),
                         CaseName{});

TEST_F(Download, CloseInAnyPassShowsNothingMore) {
    // One download per pass of a whole download, closed in that pass: from
    // there on nothing more is shown, and the port is given up.
    const auto lines = HexLines(3);
    Prepare(lines);
    for (int closeAt = 1;; ++closeAt) {
        bool closed = false;
        Events shownAtClose;
        platform.OnProcessMessages = [&](TestPlatform& p) {
            if (p.Passes != closeAt) return;
            closed = true;
            shownAtClose = p.Events;
            RequestShutdown();
        };
        const Events shown = Run();
        if (!closed) {
            // The download had fewer passes: it ran to its end unclosed.
            EXPECT_EQ(shown, SucceededEvents(lines));
            break;
        }
        EXPECT_EQ(shown, shownAtClose) << "closed in pass " << closeAt;
        EXPECT_EQ(PortIsOpen, 0) << "closed in pass " << closeAt;
        ShutdownRequested = 0;
    }
}

TEST_F(Download, CloseWhileTheNoAnswerDialogIsUpLeavesTheStatus) {
    BoardOptions silent;
    silent.answerProbe = false;
    Prepare(HexLines(2), silent);
    platform.OnDialog = [](TestPlatform&, std::string_view, TMsgDlgType) { RequestShutdown(); };
    EXPECT_EQ(Run(),
              (Events{StatusEvent(texts::SearchingController), ErrorEvent(texts::NoAnswer)}));
    EXPECT_EQ(PortIsOpen, 0);
}

TEST_F(Download, SecondDownloadReopensThePortAndRunsAgain) {
    const auto lines = HexLines(2);
    Prepare(lines);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.ProbesReceived(), 2);
    EXPECT_EQ(folder.LinesAfter(2), lines);
}

TEST_F(Download, PortNumberTwoUsesComTwo) {
    const auto lines = HexLines(2);
    folder.StartBoard(2);
    folder.WriteFile(FirmwareFileName, JoinLines(lines));
    PortNumber = 2;
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(2), lines);
}

// A download leaves behind what the next test must not inherit: its file,
// its device, its trace, its outcome and the port it opened.
TEST_F(Download, ResetEngineLeavesNothingOfALoaderRunBehind) {
    const auto lines = HexLines(2);
    folder.StartBoard(1);
    const std::string bytes = JoinLines(lines);
    OpenFirmware = [&bytes](TextFile& file) {
        OpenTextBytes(file, bytes);
        return true;
    };
    PortDeviceName = InterfaceDeviceName(1);
    int traced = 0;
    LinkTrace = [&traced](char, std::string_view) { ++traced; };
    EXPECT_EQ(Run(), SucceededEvents(lines));
    ASSERT_GT(traced, 0);
    ASSERT_EQ(PortIsOpen, 1);

    ResetEngine();
    EXPECT_EQ(PortIsOpen, 0);
    EXPECT_EQ(PortHandle, InvalidPortHandle);
    EXPECT_FALSE(OpenFirmware);
    EXPECT_TRUE(PortDeviceName.empty());
    EXPECT_FALSE(LinkTrace);
    EXPECT_TRUE(PortDeviceTried.empty());
    EXPECT_EQ(PortOpenFailureReason, PortOpenFailure::None);
    EXPECT_EQ(LastOutcome(), DownloadOutcome::None);
    EXPECT_EQ(LinesSent(), 0);
    EXPECT_EQ(SendBuffer[0], '\0');
    EXPECT_EQ(PortNumber, 2) << "as a fresh process has it";
}

// What a front end takes part in beyond the windows: the hooks of the
// Platform. The windows override none of them, so their defaults must keep
// the download as the windows have it.

TEST_F(Download, DefaultHooksKeepTheWindowsSearchAndASingleProbe) {
    Prepare(HexLines(2), SilentBoard());
    RecordWrites();
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), ErrorEvent(texts::NoAnswer),
                             StatusEvent("")}));
    EXPECT_EQ(platform.ProbeWaitAsks, 1);
    EXPECT_EQ(platform.Ticks, ProbeTimeoutTicks) << "the search lasts the window's 180 ticks";
    // Asked after the events of every pass, and answered no each time.
    EXPECT_GE(platform.Passes, ProbeTimeoutTicks);
    EXPECT_EQ(platform.ProbeAgainAsks, platform.Passes);
    EXPECT_EQ(writes, Written({}));
    EXPECT_TRUE(BoardTookProbes(1));
    EXPECT_EQ(platform.PortLosses, 0);
}

TEST_F(Download, DefaultAcceptsAnyReplyAndHandsEveryLineOver) {
    const auto lines = HexLines(3);
    BoardOptions nak;
    nak.nakLine = 2;
    Prepare(lines, nak);
    RecordWrites();
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(platform.Replies, "K\x15K");
    EXPECT_EQ(platform.LinesHanded, lines);
    EXPECT_EQ(writes, Written(lines));
}

// The search lasts as many ticks as the platform gives, shorter or longer
// than the window's.
struct SearchCase : NamedCase {
    std::int32_t ticks;
};

class SearchTicks : public Download, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTicks, TheProbeWaitLastsWhatThePlatformGives) {
    Prepare(HexLines(2), SilentBoard());
    RecordWrites();
    platform.ProbeTicks = GetParam().ticks;
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), ErrorEvent(texts::NoAnswer),
                             StatusEvent("")}));
    EXPECT_EQ(LastOutcome(), DownloadOutcome::ProbeUnanswered);
    EXPECT_EQ(platform.ProbeWaitAsks, 1);
    EXPECT_EQ(platform.Ticks, GetParam().ticks);
    EXPECT_EQ(writes, Written({}));
    EXPECT_TRUE(BoardTookProbes(1));
}

INSTANTIATE_TEST_SUITE_P(Download, SearchTicks,
                         ::testing::Values(SearchCase{"OneTick", 1}, SearchCase{"SevenTicks", 7},
                                           SearchCase{"LongerThanTheWindows",
                                                      ProbeTimeoutTicks + 40}),
                         CaseName{});

// A cancel or a close handled in a pass's events: that pass asks no more.
struct ProbeStopCase : NamedCase {
    void (*stop)();
    DownloadOutcome outcome;
};

class ProbeStop : public Download, public ::testing::WithParamInterface<ProbeStopCase> {};

TEST_P(ProbeStop, NoProbeGoesOutAgainOnceTheSearchIsStopped) {
    Prepare(HexLines(2), SilentBoard());
    RecordWrites();
    platform.OnProbeAgain = [](TestPlatform&) { return true; };
    platform.OnProcessMessages = [stop = GetParam().stop](TestPlatform& p) {
        if (p.Passes == 3) stop();
    };
    Run();
    EXPECT_EQ(LastOutcome(), GetParam().outcome);
    EXPECT_EQ(platform.ProbeAgainAsks, 2);
    EXPECT_EQ(writes, (std::vector<std::string>(3, ProbeCommand)));
    EXPECT_TRUE(BoardTookProbes(3));
}

INSTANTIATE_TEST_SUITE_P(Download, ProbeStop,
                         ::testing::Values(ProbeStopCase{"Cancel", RequestCancel,
                                                         DownloadOutcome::CancelledWhileProbing},
                                           ProbeStopCase{"Close", RequestShutdown,
                                                         DownloadOutcome::Closed}),
                         CaseName{});

TEST_F(Download, EachLineIsHandedOverRightBeforeItIsWritten) {
    const auto lines = HexLines(3);
    Prepare(lines);
    // How many lines had been handed over as each line went out.
    std::vector<std::size_t> handedAtWrite;
    LinkTrace = [&](char direction, std::string_view bytes) {
        if (direction == '>' && bytes != ProbeCommand && bytes != LineAcknowledge)
            handedAtWrite.push_back(platform.LinesHanded.size());
    };
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(handedAtWrite, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(platform.LinesHanded, lines);
}

// A reply the platform refuses: no acknowledgement goes out, nothing more is
// sent or shown, and the download ends as LineRefused, even when a cancel is
// handled in the very pass that brought the reply.
struct RefusedCase : NamedCase {
    int lines;
    int nakLine;
    bool cancelInThatPass;
};

class RefusedReply : public Download, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedReply, GetsNoAcknowledgementAndEndsTheDownload) {
    const RefusedCase& c = GetParam();
    const auto lines = HexLines(c.lines);
    BoardOptions nak;
    nak.nakLine = c.nakLine;
    Prepare(lines, nak);
    RecordWrites();
    platform.OnReply = [](TestPlatform&, unsigned char reply) { return reply == 'K'; };
    if (c.cancelInThatPass) {
        platform.OnProcessMessages = [](TestPlatform& p) {
            if (!p.Replies.empty() && p.Replies.back() == '\x15') RequestCancel();
        };
    }
    const std::vector<std::string> answered(lines.begin(), lines.begin() + c.nakLine - 1);
    const std::vector<std::string> shown(lines.begin(), lines.begin() + c.nakLine);
    EXPECT_EQ(Run(), ShownEvents(shown)) << "no dialog";
    EXPECT_TRUE(platform.DialogOutcomes.empty());
    EXPECT_EQ(LastOutcome(), DownloadOutcome::LineRefused);
    EXPECT_EQ(LinesSent(), c.nakLine - 1);
    EXPECT_EQ(TransferFailed, 1);
    EXPECT_EQ(platform.Replies, std::string(answered.size(), 'K') + '\x15');
    EXPECT_EQ(writes, Written(answered, {lines[c.nakLine - 1]}))
        << "no acknowledgement for the refused line, and nothing after it";
    EXPECT_EQ(folder.LinesAfter(c.nakLine - 1), shown);
    EXPECT_EQ(folder.Acknowledgements(), c.nakLine - 1);
    EXPECT_EQ(platform.Phases, (std::vector{DownloadPhase::Opening, DownloadPhase::Probing,
                                            DownloadPhase::Transferring, DownloadPhase::Reporting,
                                            DownloadPhase::Idle}));
    EXPECT_EQ(PortIsOpen, 1) << "the port stays open, as after any other end";
}

INSTANTIATE_TEST_SUITE_P(Download, RefusedReply,
                         ::testing::Values(RefusedCase{"FirstLine", 3, 1, false},
                                           RefusedCase{"ThirdOfFour", 4, 3, false},
                                           RefusedCase{"CancelInThatPass", 4, 2, true}),
                         CaseName{});

// Each phase is told once as it begins, with CurrentPhase() already on it:
// Probing before anything is shown or sent, Reporting once an outcome is
// set (a second report in the same download is no new phase), Idle with the
// download's last outcome.
struct PhasesCase : NamedCase {
    BoardOptions board;
    void (*arrange)(TestPlatform&);
    std::vector<DownloadPhase> phases;
    DownloadOutcome outcome;
};

class Phases : public Download, public ::testing::WithParamInterface<PhasesCase> {};

TEST_P(Phases, AreToldAsTheyBegin) {
    const PhasesCase& c = GetParam();
    Prepare(HexLines(3), c.board);
    RecordWrites();
    // A silent board need not be waited for as long as the window would.
    if (!c.board.answerProbe) platform.ProbeTicks = 5;
    if (c.arrange) c.arrange(platform);
    platform.OnPhase = [&](TestPlatform& p, DownloadPhase phase) {
        EXPECT_EQ(CurrentPhase(), phase);
        if (phase == DownloadPhase::Probing) {
            EXPECT_TRUE(p.Events.empty());
            EXPECT_TRUE(writes.empty());
        }
        if (phase == DownloadPhase::Reporting) {
            EXPECT_NE(LastOutcome(), DownloadOutcome::None);
        }
        if (phase == DownloadPhase::Idle) {
            EXPECT_EQ(LastOutcome(), c.outcome);
        }
    };
    Run();
    EXPECT_EQ(platform.Phases, c.phases);
    EXPECT_EQ(CurrentPhase(), DownloadPhase::Idle);
    if (!c.board.answerProbe) {
        EXPECT_TRUE(BoardTookProbes(1));
    }
}

constexpr auto Opening = DownloadPhase::Opening;
constexpr auto Probing = DownloadPhase::Probing;
constexpr auto Transferring = DownloadPhase::Transferring;
constexpr auto Reporting = DownloadPhase::Reporting;
constexpr auto Idle = DownloadPhase::Idle;

BoardOptions SilentFromTheSecondLine() {
    BoardOptions options;
    options.silentFromLine = 2;
    return options;
}

void CancelAtPassTwo(TestPlatform& p) {
    p.OnProcessMessages = [](TestPlatform& q) {
        if (q.Passes == 2) RequestCancel();
    };
}

void CloseAtTheSecondLine(TestPlatform& p) {
    p.OnProcessMessages = [](TestPlatform& q) {
        if (q.Status == HexLines(3)[1]) RequestShutdown();
    };
}

void CancelAtTheSecondLine(TestPlatform& p) {
    p.OnProcessMessages = [](TestPlatform& q) {
        if (q.Status == HexLines(3)[1]) RequestCancel();
    };
}

INSTANTIATE_TEST_SUITE_P(
    Download, Phases,
    ::testing::Values(PhasesCase{"Succeeded",
                                 {},
                                 nullptr,
                                 {Opening, Probing, Transferring, Reporting, Idle},
                                 DownloadOutcome::Succeeded},
                      PhasesCase{"NoAnswer",
                                 SilentBoard(),
                                 nullptr,
                                 {Opening, Probing, Reporting, Idle},
                                 DownloadOutcome::ProbeUnanswered},
                      PhasesCase{"CancelledWhileProbing",
                                 SilentBoard(),
                                 CancelAtPassTwo,
                                 {Opening, Probing, Reporting, Idle},
                                 DownloadOutcome::CancelledWhileProbing},
                      PhasesCase{"ClosedWhileTransferring",
                                 {},
                                 CloseAtTheSecondLine,
                                 {Opening, Probing, Transferring, Idle},
                                 DownloadOutcome::Closed},
                      PhasesCase{"UnansweredThenCancelled",
                                 SilentFromTheSecondLine(),
                                 CancelAtTheSecondLine,
                                 {Opening, Probing, Transferring, Reporting, Idle},
                                 DownloadOutcome::CancelledThenUnanswered}),
    CaseName{});

#ifndef _WIN32
// A board switched on late (here a board that answers only its third probe;
// the Windows tests' boards outlive a test and count probes from their start).
TEST_F(Download, ProbeGoesOutAgainWhenThePlatformAsksUntilALateBoardAnswers) {
    const auto lines = HexLines(2);
    BoardOptions late;
    late.answerFromProbe = 3;
    Prepare(lines, late);
    RecordWrites();
    // Again every three ticks, twice: the board answers the third probe.
    int again = 0;
    int lastTicks = 0;
    platform.OnProbeAgain = [&](TestPlatform& p) {
        if (again == 2 || p.Ticks < lastTicks + 3) return false;
        ++again;
        lastTicks = p.Ticks;
        return true;
    };
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(again, 2);
    EXPECT_EQ(folder.ProbesReceived(), 3);
    std::vector<std::string> expected = Written(lines);
    expected.insert(expected.begin(), {ProbeCommand, ProbeCommand});
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(folder.LinesAfter(2), lines);
}

// A port that goes away under an open download is told once, at the first
// poll after the link closed it; a front end that ends the download there
// saves the wait's minute. One that never opened is not told.
struct PortGoneCase : NamedCase {
    bool pulledWhileSending;  // else while searching, the board silent
    bool closeWhenTold;
};

class PortGone : public Download, public ::testing::WithParamInterface<PortGoneCase> {};

TEST_P(PortGone, IsToldOnceAtTheNextPoll) {
    const PortGoneCase& c = GetParam();
    const auto lines = HexLines(4);
    // While sending, the board replies 50 ms (ten ticks) late, so that the
    // cable is pulled in the first pass of the second line's wait, before
    // its reply.
    BoardOptions late;
    late.replyDelayMs = 50;
    platform.TickMs = 5;
    Prepare(lines, c.pulledWhileSending ? late : SilentBoard());
    bool pulled = false;
    int ticksAtPull = 0;
    platform.OnProcessMessages = [&](TestPlatform& p) {
        const bool now = c.pulledWhileSending ? p.Status == lines[1] : p.Passes == 2;
        if (pulled || !now) return;
        pulled = true;
        ticksAtPull = p.Ticks;
        folder.PullCable();
    };
    if (c.closeWhenTold) {
        platform.OnPortWentAway = [](TestPlatform&) { RequestShutdown(); };
    }
    const Events shown = Run();
    ASSERT_TRUE(pulled);
    EXPECT_EQ(platform.PortLosses, 1);
    EXPECT_EQ(PortIsOpen, 0);
    if (c.closeWhenTold) {
        EXPECT_EQ(LastOutcome(), DownloadOutcome::Closed);
        EXPECT_LE(platform.Ticks - ticksAtPull, 2) << "ended at once, not by the wait's time-out";
    } else if (c.pulledWhileSending) {
        EXPECT_EQ(shown,
                  Then(ShownEvents({lines[0], lines[1]}), {ErrorEvent(texts::TransmissionError)}));
        EXPECT_GE(platform.Ticks - ticksAtPull, ReplyTimeoutTicks - 1);
    } else {
        EXPECT_EQ(LastOutcome(), DownloadOutcome::ProbeUnanswered);
    }
}

INSTANTIATE_TEST_SUITE_P(Download, PortGone,
                         ::testing::Values(PortGoneCase{"WhileSendingEndedThere", true, true},
                                           PortGoneCase{"WhileSendingTheWaitRunsOut", true, false},
                                           PortGoneCase{"WhileSearchingEndedThere", false, true},
                                           PortGoneCase{"WhileSearchingTheWaitRunsOut", false,
                                                        false}),
                         CaseName{});

TEST_F(Download, APortThatNeverOpenedIsNotToldAsGone) {
    // A device that is not there: the port does not open.
    PortDeviceName = folder.directory() + "/no-such-device";
    folder.WriteFile(FirmwareFileName, JoinLines(HexLines(1)));
    platform.ProbeTicks = 3;
    const Events shown = Run();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().rfind("box ", 0), 0u) << "the port error box, not " << shown.front();
    EXPECT_EQ(platform.PortLosses, 0);
    EXPECT_EQ(LastOutcome(), DownloadOutcome::ProbeUnanswered);
}
#endif

}  // namespace
