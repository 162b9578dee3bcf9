// The factory's own programs around each board: --before-board may refuse a
// board before anything is sent, --after-board gets the record and cannot
// change it. velmora8-load as a process against simulated boards on real
// pseudo-terminals; the hooks are small shell commands of the tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "loader_helpers.h"
#include "loader_process.h"

namespace {

using namespace std::chrono_literals;

// One hook command and what it must lead to. An exitStatus of 0 marks a board the hook lets
// through: the test then returns before it reads firstLine, hookExit and message, so such a row
// may leave them empty or null.
struct BeforeCase : NamedCase {
    std::string command;
    std::vector<std::string> extra;
    int exitStatus;
    std::string firstLine;  // the hook's first line of output in the record
    Json hookExit;          // null: ended at its time limit
    std::string message;    // part of standard error
};

class BeforeBoard : public Loader, public ::testing::WithParamInterface<BeforeCase> {};

// Runs the loader once per row and compares three views of the same refusal: the bytes the board
// saw, the record in loads.log and the JSON outcome on standard output.
TEST_P(BeforeBoard, RefusesTheBoardBeforeAnythingIsSent) {
    const BeforeCase& c = GetParam();
    const auto lines = Firmware(3);
    WriteFirmware(lines);
    PtyBoard board;
    std::vector<std::string> arguments{"--port",    board.path(),     "--json", "--log",
                                       "loads.log", "--before-board", c.command};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    // Taken before the loader starts, so the measured time covers the whole run and not just the
    // hook.
    const auto started = std::chrono::steady_clock::now();

    const LoaderResult result = RunLoader(arguments, 20);

    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(result.exitStatus, c.exitStatus) << result.err;
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    // Ends the test on a wrong count, because the checks below index records[0]. A refused board
    // must leave a record too.
    ASSERT_EQ(records.size(), 1u);
    const Json outcome = OutcomeOf(result);
    if (c.exitStatus == 0) {
        EXPECT_TRUE(board.board.WaitForAcknowledgements(static_cast<int>(lines.size()), 2s));
        // The hook_output key is absent when the hook accepts, not present with an empty text.
        EXPECT_FALSE(records[0].contains("hook_output"));
        return;
    }
    EXPECT_EQ(board.board.RawReceived(), "") << "not even the probe";
    EXPECT_EQ(records[0]["outcome"], "refused-by-hook");
    EXPECT_EQ(records[0]["exit"], 8);
    EXPECT_TRUE(Contains(records[0]["hook_output"], c.firstLine)) << records[0];
    // SaysNo prints two lines, so output copied whole into the record would show up here as a line
    // break.
    EXPECT_EQ(records[0]["hook_output"].get<std::string>().find('\n'), std::string::npos);
    // Compared as JSON, so one field covers both kinds of end: the number 3 for SaysNo, null for
    // TimesOut.
    EXPECT_EQ(records[0]["hook_exit"], c.hookExit);
    EXPECT_EQ(outcome["outcome"], "refused-by-hook");
    ASSERT_FALSE(outcome["messages"].empty());
    EXPECT_TRUE(Contains(outcome["messages"][0], c.message)) << outcome;
    // The TimesOut hook sleeps 20 s under a limit of 1 s. A loader that waited for the sleep to
    // finish would need about 20 s and fail this bound.
    EXPECT_LT(took, 10s) << "the time limit holds";
}

// The hook's own status stays apart from the loader's: hooks ending with 3, 1 and 127 all make the
// loader exit with 8, and the original number appears only in hook_exit and the message. 127 is
// the shell's status for a command it cannot find. TimesOut prints before it sleeps, so its row
// also checks that output from before the time limit is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeforeBoard,
    ::testing::Values(BeforeCase{"SaysYes", "true", {}, 0, "", nullptr, ""},
                      BeforeCase{"SaysNo",
                                 "echo 'board blocked by MES'; echo second line; exit 3",
                                 {},
                                 8,
                                 "board blocked by MES",
                                 3,
                                 "--before-board) lehnt sie ab (Status 3)."},
                      BeforeCase{"ErrorOutputCountsToo",
                                 "echo 'no route' >&2; exit 1",
                                 {},
                                 8,
                                 "no route",
                                 1,
                                 "(Status 1)"},
                      BeforeCase{
                          "NotFound", "./no-such-check", {}, 8, "not found", 127, "(Status 127)"},
                      BeforeCase{"TimesOut",
                                 "echo waiting; sleep 20",
                                 {"--hook-timeout", "1"},
                                 8,
                                 "waiting",
                                 nullptr,
                                 "endete nicht nach 1 s)."}),
    CaseName());

// Ctrl-C while the hook runs ends the hook and the board as a cancel, at
// once, with nothing sent.
TEST_F(Loader, ACancelEndsAHookThatRuns) {
    WriteFirmware(Firmware(3));
    PtyBoard board;
    // The shell writes its own PID, then exec replaces it with sleep under that same PID. The file
    // therefore names the process that is still running when the signal arrives, not a parent of
    // it.
    LoaderProcess loader({"--port", board.path(), "--json", "--log", "loads.log", "--before-board",
                          "echo $$ > hook.pid; exec sleep 20"});
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"start\""));
    // Waits up to 200 times 10 ms, 2 s in all, so that the signal meets a running hook. If the
    // file stays empty the loop just ends, and the check for a PID above 0 fails later.
    for (int i = 0; i < 200 && folder.ReadFile("hook.pid").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    const auto started = std::chrono::steady_clock::now();
    loader.Signal(SIGINT);
    const LoaderResult result = loader.Finish(20);

    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(board.board.RawReceived(), "");
    EXPECT_EQ(LogRecords(folder.ReadFile("loads.log")).at(0)["outcome"], "cancelled");
    const int hook = std::atoi(folder.ReadFile("hook.pid").c_str());
    // Must come before the kill below: atoi gives 0 for an empty file, and kill with PID 0 would
    // address the test's own process group.
    ASSERT_GT(hook, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists,
    // so the hook has to be reaped as well as ended.
    EXPECT_NE(kill(hook, 0), 0) << "the hook is gone";
}

// A serial is outside input: quotes, $() and a line end in it reach the hook
// as the value of a variable, never as part of its command.
TEST_F(Loader, TheBoardReachesTheHookOnlyAsVariables) {
    const auto lines = Firmware(3);
    WriteFirmware(lines);
    PtyBoard board;
    const std::string serial = "SN\"1'$(touch pwned-serial)`touch pwned-tick`";
    const std::string lot = "L7\n$(touch pwned-tag); touch pwned-semicolon";
    // The variables stand in double quotes, and the shell does not run command substitutions found
    // in an expanded value. printf '%s' adds no line end, so the files can be compared with the
    // exact input.
    const std::string hook =
        "printf '%s' \"$VELMORA8_SERIAL\" > serial.txt; printf '%s' \"$VELMORA8_TAG_LOT_NO\" > "
        "lot.txt; printf '%s|%s|%s' \"$VELMORA8_PORT\" \"$VELMORA8_DEVICE\" \"$VELMORA8_SHA256\" "
        "> board.txt";
    LoaderProcess loader({"--port", board.path(), "--repeat", "--ask-serial", "--count", "1",
                          "--tag", "lot-no=" + lot, "--before-board", hook, "--json"},
                         /*outOnTerminal=*/true);
    // A carriage return is what the Enter key sends on a terminal.
    loader.Type(serial + "\r");
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    EXPECT_EQ(folder.ReadFile("serial.txt"), serial);
    EXPECT_EQ(folder.ReadFile("lot.txt"), lot);
    // The tag key lot-no became VELMORA8_TAG_LOT_NO above; here port and device are the same path,
    // and the hash is taken over the joined firmware lines.
    EXPECT_EQ(folder.ReadFile("board.txt"),
              board.path() + "|" + board.path() + "|" + Sha256Of(JoinLines(lines)));
    // Each name belongs to one touch hidden in the serial or the lot, so a file that exists tells
    // which form was executed.
    for (const char* name : {"pwned-serial", "pwned-tick", "pwned-tag", "pwned-semicolon"})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
}

TEST_F(Loader, TheAfterHookGetsTheRecordAsWritten) {
    WriteFirmware(Firmware(3));
    PtyBoard board;

    const LoaderResult result = RunLoader(
        {"--port", board.path(), "--log", "loads.log", "--after-board", "cat > taken.json"}, 20);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string log = folder.ReadFile("loads.log");
    // cat copies its standard input unchanged, so this compares the record byte for byte with the
    // log, line end included.
    EXPECT_EQ(folder.ReadFile("taken.json"), log);
    EXPECT_EQ(LogRecords(log).at(0)["outcome"], "success");
}

struct AfterCase : NamedCase {
    std::string command;
    std::vector<std::string> extra;
    std::string message;
    Json exit;
};

class AfterBoardFails : public Loader, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(AfterBoardFails, IsReportedAndTheOutcomeAndRecordStand) {
    const AfterCase& c = GetParam();
    const auto lines = Firmware(3);
    WriteFirmware(lines);
    PtyBoard board;
    // Keep --json at index 2: it is erased by position before the second run.
    std::vector<std::string> arguments{"--port",    board.path(),    "--json", "--log",
                                       "loads.log", "--after-board", c.command};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());

    const LoaderResult result = RunLoader(arguments, 20);
    // As an operator sees it: the failure is a line of its own.
    arguments.erase(arguments.begin() + 2);
    const LoaderResult plain = RunLoader(arguments, 20);

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    // Both runs append to the same log, one record each.
    ASSERT_EQ(records.size(), 2u);
    for (const Json& record : records) {
        EXPECT_EQ(record["outcome"], "success");
        EXPECT_EQ(record["lines_sent"], lines.size());
    }
    EXPECT_EQ(OutcomeOf(result)["outcome"], "success");
    const std::vector<Json> hooks = EventsOf(result, "hook");
    ASSERT_EQ(hooks.size(), 1u) << result.out;
    EXPECT_EQ(hooks[0]["hook"], "after-board");
    EXPECT_EQ(hooks[0]["exit"], c.exit);
    EXPECT_EQ(hooks[0]["output"], "database down");
    EXPECT_TRUE(Contains(hooks[0]["text"].get<std::string>(), c.message)) << hooks[0];
    // The added line end requires the message to close its line on standard error, so each row's
    // message must be the end of the sentence.
    EXPECT_TRUE(Contains(plain.err, c.message + "\n")) << plain.err;
}

// Exit1 reads the record to its end before failing, while TimesOut never reads its standard input.
// Both print the same text because the test expects "database down" for every row.
INSTANTIATE_TEST_SUITE_P(
    Cases, AfterBoardFails,
    ::testing::Values(AfterCase{"Exit1",
                                "cat >/dev/null; echo 'database down'; exit 1",
                                {},
                                "(--after-board) ist fehlgeschlagen (Status 1).",
                                1},
                      AfterCase{"TimesOut",
                                "echo 'database down'; sleep 20",
                                {"--hook-timeout", "1"},
                                "endete nicht nach 1 s).",
                                nullptr}),
    CaseName());

}  // namespace
