// The log's append in the loader's own process: the sync before it returns,
// the link to the line before, whatever that line is, and what the check
// refuses without opening it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "case_name.h"
#include "firmware.h"
#include "job/board_run.h"
#include "job/firmware_image.h"
#include "os/sha256.h"
#include "pseudo_terminal.h"
#include "report/log_append.h"
#include "report/log_chain.h"
#include "sim_board.h"
#include "temp_folder.h"

namespace {

// Calls AppendWhole, CheckLog and RunBoard directly and judges them by the bytes left in
// loads.log, by the fault returned and by the sync counter. Each test makes its TempFolder first,
// since the log is then named by a relative path. The counter and the follow-links setting outlive
// a single test, so the counter is compared with a value taken at the start and the setting is put
// back after use. Two parameterised suites vary what stands at the log's name before the call.
const std::string Record = "{\"outcome\":\"success\"}\n";

TEST(LogAppend, EveryRecordIsOnTheDiskWhenTheAppendReturns) {
    TempFolder folder;
    // The count runs on across tests in the process, so only the difference from this value means
    // anything.
    const auto synced = LogRecordsSynced();
    ASSERT_TRUE(AppendWhole("loads.log", Record));
    EXPECT_EQ(LogRecordsSynced(), synced + 1);
    ASSERT_TRUE(AppendWhole("loads.log", Record));
    EXPECT_EQ(LogRecordsSynced(), synced + 2);
    // With no line before it, the record links to 64 zeros. The link goes in as the first member,
    // right after the opening brace. This copy leaves out the line end, because the next link is
    // the hash of the line without it.
    const std::string first =
        "{\"prev_sha256\":\"" + std::string(64, '0') + "\",\"outcome\":\"success\"}";
    EXPECT_EQ(folder.ReadFile("loads.log"),
              first + "\n{\"prev_sha256\":\"" + Sha256Hex(first) + "\",\"outcome\":\"success\"}\n");
}

// A board's whole job: by the time its outcome is shown, the record is in
// the file and synced.
TEST(LogAppend, ABoardsRecordIsSyncedBeforeItsOutcomeIsShown) {
    TempFolder folder;
    PseudoTerminal pty;
    SimBoard board(pty.masterFd(), {});
    std::vector<std::string> lines = HexLines(3);
    lines.push_back(":00000001FF");
    const FirmwareAhead firmware = FirmwareFromBytes("Velmora8.hex", JoinLines(lines), true, true);
    LoaderOptions options;
    options.log = "loads.log";
    const auto synced = LogRecordsSynced();
    int outcomes = 0;
    // The checks sit inside the sink because they are about order: once RunBoard has returned, a
    // record written after the outcome would look the same as one written before it.
    const EventSink sink = [&](const Event& event) {
        if (event.value("event", "") != "outcome") return;
        ++outcomes;
        EXPECT_EQ(event["outcome"], "success");
        EXPECT_EQ(LogRecordsSynced(), synced + 1) << "synced before the outcome is shown";
        const std::string log = folder.ReadFile("loads.log");
        EXPECT_NE(log.find("\"outcome\":\"success\""), std::string::npos) << log;
    };
    std::vector<std::string> messages;

    const int status = RunBoard(ChoosePort(pty.slavePath()), options, firmware, sink, messages);

    EXPECT_EQ(status, 0);
    // Without this count, a sink that never saw an outcome would let the checks inside it pass
    // unrun.
    EXPECT_EQ(outcomes, 1);
}

TEST(LogAppend, TextThatIsNoJsonObjectLineIsRefusedAndNothingWritten) {
    TempFolder folder;
    const auto synced = LogRecordsSynced();
    // One text for each way to fail: no object, an object without its line end, nothing at all,
    // and a line end alone.
    for (const std::string text : {"plain words\n", "{\"no line end\":1}", "", "\n"}) {
        EXPECT_FALSE(AppendWhole("loads.log", text)) << text;
    }
    EXPECT_EQ(folder.ReadFile("loads.log"), "");
    EXPECT_EQ(LogRecordsSynced(), synced);
}

// The line before the new record, as it stands: its link is the SHA-256 of
// exactly those bytes.
struct Before : NamedCase {
    std::string log;
    std::string lastLine;  // the bytes the link covers
    // Equals log unless the last line has no end. In that case the append closes the line first,
    // so {"cut": gains a line end in the file while its link still covers only the bytes before
    // that end.
    std::string kept;      // what stands in the file before the record
};

class LogLinkTo : public ::testing::TestWithParam<Before> {};

TEST_P(LogLinkTo, TheLineBefore) {
    TempFolder folder;
    folder.WriteFile("loads.log", GetParam().log);
    ASSERT_TRUE(AppendWhole("loads.log", Record));
    const std::string log = folder.ReadFile("loads.log");
    const std::string& kept = GetParam().kept;
    // Has to stop the test on failure: if the log were shorter than kept, the substr below would
    // throw.
    ASSERT_EQ(log.substr(0, kept.size()), kept);
    EXPECT_EQ(log.substr(kept.size()), "{\"prev_sha256\":\"" + Sha256Hex(GetParam().lastLine) +
                                           "\",\"outcome\":\"success\"}\n");
}

const std::string Long(10000, 'x');

// The line before need not be JSON. An empty one still counts as a line, so the link is the hash
// of no bytes, not the 64 zeros of a new log. LongLine has to find the line end behind {"a":1},
// while LongOnlyLine reaches the start of the file without meeting one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLinkTo,
    ::testing::Values(
        Before{"OneLine", "{\"a\":1}\n", "{\"a\":1}", "{\"a\":1}\n"},
        Before{"SecondOfTwo", "{\"a\":1}\n{\"b\":2}\n", "{\"b\":2}", "{\"a\":1}\n{\"b\":2}\n"},
        Before{"Unfinished", "{\"a\":1}\n{\"cut\":", "{\"cut\":", "{\"a\":1}\n{\"cut\":\n"},
        Before{"EmptyLine", "{\"a\":1}\n\n", "", "{\"a\":1}\n\n"},
        // Longer than the pieces the end is read back in.
        Before{"LongLine", "{\"a\":1}\n" + Long + "\n", Long, "{\"a\":1}\n" + Long + "\n"},
        Before{"LongOnlyLine", Long + "\n", Long, Long + "\n"}),
    CaseName{});

// The older line has no link and is not counted, hence 20 records from 21 lines, yet record 0 must
// still link to it.
TEST(LogAppend, RecordsAppendedOneAfterTheOtherFormAWholeChain) {
    TempFolder folder;
    folder.WriteFile("loads.log", "an older line without a link\n");
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(AppendWhole("loads.log", "{\"n\":" + std::to_string(i) + "}\n"));
    }
    const ChainCheck check = CheckChain(folder.ReadFile("loads.log"));
    EXPECT_TRUE(check.Whole()) << check.brokenAt;
    EXPECT_EQ(check.records, 20);
}

// What stands at the log's name, and what the check makes of it; none of
// these is opened (a FIFO would wait, a terminal could become ours).
struct Standing : NamedCase {
    // A plain function pointer, so the lambdas can capture nothing; the terminal's path comes in
    // as an argument because the terminal exists only once the test runs.
    void (*make)(const std::string& pty);
    LogFault fault;
    bool follow = false;
};

class LogCheck : public ::testing::TestWithParam<Standing> {};

TEST_P(LogCheck, Refuses) {
    TempFolder folder;
    PseudoTerminal pty;
    GetParam().make(pty.slavePath());
    SetLogFollowLinks(GetParam().follow);
    const LogFault fault = CheckLog("loads.log");
    // Reset before anything is expected, so that no later test inherits it. The append below
    // therefore runs with links not followed, whatever the case asked for.
    SetLogFollowLinks(false);
    EXPECT_EQ(fault, GetParam().fault);
    if (fault != LogFault::None) {
        EXPECT_FALSE(AppendWhole("loads.log", Record));
    }
}

// Without follow, a link gives Link whatever it points to; with follow, the target decides: a file
// gives None, a folder or a terminal Unusable.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogCheck,
    ::testing::Values(
        Standing{"Nothing", [](const std::string&) {}, LogFault::None},
        Standing{"LinkToAFile",
                 [](const std::string&) {
                     std::FILE* file = std::fopen("other.log", "wb");
                     std::fclose(file);
                     std::filesystem::create_symlink("other.log", "loads.log");
                 },
                 LogFault::Link},
        Standing{"LinkFollowedToAFile",
                 [](const std::string&) {
                     std::FILE* file = std::fopen("other.log", "wb");
                     std::fclose(file);
                     std::filesystem::create_symlink("other.log", "loads.log");
                 },
                 LogFault::None, true},
        Standing{"LinkFollowedToAFolder",
                 [](const std::string&) {
                     std::filesystem::create_directory("other");
                     std::filesystem::create_symlink("other", "loads.log");
                 },
                 LogFault::Unusable, true},
        Standing{"LinkToATerminal",
                 [](const std::string& pty) { std::filesystem::create_symlink(pty, "loads.log"); },
                 LogFault::Link},
        Standing{"LinkFollowedToATerminal",
                 [](const std::string& pty) { std::filesystem::create_symlink(pty, "loads.log"); },
                 LogFault::Unusable, true},
        Standing{"Fifo", [](const std::string&) { ASSERT_EQ(mkfifo("loads.log", 0644), 0); },
                 LogFault::Unusable}),
    CaseName{});

}  // namespace
