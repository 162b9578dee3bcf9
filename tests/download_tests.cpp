// The download against a simulated board, outcome by outcome: what the
// status field and the dialogs showed, in order, and what the board received.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "case_name.h"
#include "download.h"
#include "engine_test.h"
#include "firmware.h"
#include "port_setting.h"
#include "serial_link.h"
#include "test_platform.h"
#include "texts.h"

namespace {

class Download : public EngineTest {
protected:
    // Starts a board behind COM1 and writes the firmware file.
    void Prepare(const std::vector<std::string>& lines, const BoardOptions& options = {}) {
        folder.StartBoard(1, options);
        folder.WriteFile(FirmwareFileName, JoinLines(lines));
    }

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
};

TEST_F(Download, EveryLineSentAndAnsweredReportsSuccess) {
    const auto lines = HexLines(5);
    Prepare(lines);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(5), lines);
    EXPECT_EQ(folder.Acknowledgements(), 5);
    EXPECT_EQ(folder.MissingAcknowledgements(), 0);
    EXPECT_EQ(folder.Probes(), 1);
    EXPECT_EQ(PortIsOpen, 1) << "the port stays open for the next download";
}

TEST_F(Download, NoAnswerToTheProbe) {
    BoardOptions silent;
    silent.answerProbe = false;
    Prepare(HexLines(2), silent);
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController), ErrorEvent(texts::NoAnswer),
                             StatusEvent("")}));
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
    EXPECT_LT(platform.Ticks, ProbeTimeoutTicks);
}

TEST_F(Download, FirmwareFileMissing) {
    folder.StartBoard(1);
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController),
                             InformationEvent(texts::FileCannotBeOpened)}));
    EXPECT_EQ(platform.Status, texts::SearchingController);
}

TEST_F(Download, FirmwareEntryThatIsNoFileCannotBeOpened) {
    folder.StartBoard(1);
    ASSERT_TRUE(std::filesystem::create_directory(FirmwareFileName));
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController),
                             InformationEvent(texts::FileCannotBeOpened)}));
}

TEST_F(Download, FirmwareFileUnderTheHelpWindowsSpelling) {
    const auto lines = HexLines(2);
    folder.StartBoard(1);
    folder.WriteFile("Velmora8.HEX", JoinLines(lines));
    EXPECT_EQ(Run(), SucceededEvents(lines));
}

TEST_F(Download, LineWithoutReplyEndsWithTransmissionError) {
    const auto lines = HexLines(4);
    BoardOptions options;
    options.silentFromLine = 3;
    Prepare(lines, options);
    EXPECT_EQ(Run(), Then(ShownEvents({lines[0], lines[1], lines[2]}),
                          {ErrorEvent(texts::TransmissionError)}));
    EXPECT_EQ(TransferFailed, 1);
    EXPECT_EQ(folder.LinesAfter(2), (std::vector<std::string>{lines[0], lines[1], lines[2]}));
    EXPECT_EQ(folder.Acknowledgements(), 2);
}

TEST_F(Download, CancelWhileTransferring) {
    const auto lines = HexLines(4);
    Prepare(lines);
    CancelAt(lines[1]);
    // The line under way is still answered and acknowledged; the cancel
    // takes effect before the next line is read.
    EXPECT_EQ(Run(), Then(ShownEvents({lines[0], lines[1]}),
                          {StatusEvent(texts::DownloadCancelled),
                           InformationEvent(texts::TransferCancelled)}));
    EXPECT_EQ(folder.LinesAfter(2), (std::vector<std::string>{lines[0], lines[1]}));
    EXPECT_EQ(folder.Acknowledgements(), 2);
}

TEST_F(Download, CancelAndThenTheReplyWaitTimesOut) {
    const auto lines = HexLines(4);
    BoardOptions options;
    options.silentFromLine = 2;
    Prepare(lines, options);
    CancelAt(lines[1]);
    EXPECT_EQ(Run(), Then(ShownEvents({lines[0], lines[1]}),
                          {ErrorEvent(texts::TransmissionError),
                           StatusEvent(texts::DownloadCancelled),
                           InformationEvent(texts::TransferCancelled)}));
}

TEST_F(Download, CancelBeforeTheDownloadIsForgotten) {
    const auto lines = HexLines(2);
    Prepare(lines);
    RequestCancel();
    EXPECT_EQ(Run(), SucceededEvents(lines));
}

TEST_F(Download, EmptyFileSendsNothingAndSucceeds) {
    Prepare({});
    EXPECT_EQ(Run(), SucceededEvents({}));
    EXPECT_TRUE(folder.LinesAfter(0).empty());
    EXPECT_EQ(folder.Acknowledgements(), 0);
}

TEST_F(Download, LastLineWithoutLineFeedIsSentToo) {
    const auto lines = HexLines(3);
    folder.StartBoard(1);
    std::string content = JoinLines(lines);
    content.resize(content.size() - 2);  // no CR LF after the last record
    folder.WriteFile(FirmwareFileName, content);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(3), lines);
    EXPECT_EQ(folder.Acknowledgements(), 3);
}

TEST_F(Download, LastLineOfExactly49CharactersWithoutLineFeedIsSent) {
    std::vector<std::string> lines = HexLines(2);
    lines.push_back(HexRecord(0x20, 19));  // 11 + 38 characters
    ASSERT_EQ(lines.back().size(), 49u);
    folder.StartBoard(1);
    std::string content = JoinLines(lines);
    content.resize(content.size() - 2);
    folder.WriteFile(FirmwareFileName, content);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(3), lines);
}

TEST_F(Download, LineOfExactly49CharactersInMidFile) {
    const std::vector<std::string> lines{HexRecord(0, 19), HexRecord(0x13, 16)};
    Prepare(lines);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(2), lines);
}

struct InvalidLineCase {
    const char* name;
    std::string badLine;
    std::string shown;  // what the status field shows of it
};

void PrintTo(const InvalidLineCase& c, std::ostream* out) { *out << c.name; }

class InvalidLine : public Download, public ::testing::WithParamInterface<InvalidLineCase> {};

TEST_P(InvalidLine, IsNotSentAtAllAndEndsTheDownload) {
    const InvalidLineCase& c = GetParam();
    const auto good = HexLines(2);
    folder.StartBoard(1);
    folder.WriteFile(FirmwareFileName, JoinLines(good) + c.badLine + "\r\n" + JoinLines(HexLines(1)));
    EXPECT_EQ(Run(), Then(ShownEvents(good), {StatusEvent(c.shown), ErrorEvent(texts::InvalidLine)}));
    EXPECT_EQ(TransferFailed, 1);
    EXPECT_EQ(folder.LinesAfter(2), good) << "nothing of the bad line reaches the board";
    EXPECT_EQ(folder.Acknowledgements(), 2);
}

const std::string Record60 = HexRecord(0x40, 24).substr(0, 60);

INSTANTIATE_TEST_SUITE_P(
    Download, InvalidLine,
    ::testing::Values(
        InvalidLineCase{"SixtyCharacters", Record60, Record60.substr(0, 49)},
        InvalidLineCase{"FiftyCharacters", Record60.substr(0, 50), Record60.substr(0, 49)},
        InvalidLineCase{"ZeroByte", std::string(":02\0" "0000", 8), ":02"}),
    CaseName{});

TEST_F(Download, LastLineOfFiftyCharactersWithoutLineFeedIsInvalid) {
    const auto good = HexLines(1);
    folder.StartBoard(1);
    folder.WriteFile(FirmwareFileName, JoinLines(good) + Record60.substr(0, 50));
    EXPECT_EQ(Run(), Then(ShownEvents(good), {StatusEvent(Record60.substr(0, 49)),
                                        ErrorEvent(texts::InvalidLine)}));
}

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

TEST_F(Download, ClickDuringADownloadIsIgnored) {
    const auto lines = HexLines(3);
    Prepare(lines);
    platform.OnProcessMessages = [&lines](TestPlatform& p) {
        if (p.Status == lines[1]) Button1Click(p);
    };
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.Probes(), 1);
    EXPECT_FALSE(DownloadRunning());
}

TEST_F(Download, ClosingTheProgramEndsTheDownloadSilentlyAndReleasesThePort) {
    const auto lines = HexLines(4);
    Prepare(lines);
    platform.OnProcessMessages = [&lines](TestPlatform& p) {
        if (p.Status == lines[1]) RequestShutdown();
    };
    EXPECT_EQ(Run(), ShownEvents({lines[0], lines[1]}));
    EXPECT_EQ(PortIsOpen, 0);
}

struct LastLineEndCase {
    const char* name;
    bool lineFeedAfterLast;
};

void PrintTo(const LastLineEndCase& c, std::ostream* out) { *out << c.name; }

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

TEST_F(Download, CloseWhileTheTransmissionErrorIsUpSkipsTheCancelReport) {
    const auto lines = HexLines(4);
    BoardOptions options;
    options.silentFromLine = 2;
    Prepare(lines, options);
    CancelAt(lines[1]);
    platform.OnDialog = [](TestPlatform&, std::string_view, TMsgDlgType) { RequestShutdown(); };
    EXPECT_EQ(Run(),
              Then(ShownEvents({lines[0], lines[1]}), {ErrorEvent(texts::TransmissionError)}));
    EXPECT_EQ(PortIsOpen, 0);
}

TEST_F(Download, SecondDownloadReopensThePortAndRunsAgain) {
    const auto lines = HexLines(2);
    Prepare(lines);
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.Probes(), 2);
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

}  // namespace
