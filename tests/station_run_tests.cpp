// velmora8-load as a production station (--repeat), the file check without
// a board (--check-only), the choice of --port auto, and the run's fields in
// events and records: the built program against simulated boards on real
// pseudo-terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "case_name.h"
#include "download.h"
#include "job/port_choice.h"
#include "loader_helpers.h"
#include "options/options.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts the built loader as a process of its own, swaps simulated boards under its port, types at
// its terminal or signals it, and then judges the run by its exit status, by what the boards
// received, by the JSON events it printed and by the records in loads.log. Where timing matters, a
// test acts only after the loader has printed the matching event, since a board swapped or a
// serial typed too early would be overlooked or discarded. The fixture Station adds a movable port
// link to Loader, and the parameterised tests run one body over a table of rows.
std::vector<Json> EventsNamed(const std::vector<Json>& events, const std::string& name) {
    std::vector<Json> named;
    for (const Json& event : events) {
        // The default "" lets an object without an "event" field pass by unmatched, where a plain
        // lookup would fail. The order of the events is kept, so the tests can index the result by
        // board or take its last element.
        if (event.value("event", "") == name) named.push_back(event);
    }
    return named;
}

// Declared ahead of its definition beside the cancel cases, because tests and tables before that
// point already need a board that does not answer.
BoardOptions Silent();

// The log's records of boards, without the station's own (which have a kind).
std::vector<Json> BoardRecords(const std::string& log) {
    std::vector<Json> boards;
    for (Json& record : LogRecords(log)) {
        // Whether "kind" is present splits the log in two: a record without it lands here, one
        // with it in StationRecords, so no record falls between the two. The log's order is kept,
        // and the tests rely on it when they compare record i with board i + 1.
        if (!record.contains("kind")) boards.push_back(std::move(record));
    }
    return boards;
}
// The other half of the log. A run that ends by itself or by a signal to the parent leaves two of
// these, the start first and the end last, which is why the tests read them by index.
std::vector<Json> StationRecords(const std::string& log) {
    std::vector<Json> station;
    for (Json& record : LogRecords(log)) {
        if (record.contains("kind")) station.push_back(std::move(record));
    }
    return station;
}

// A station's port as a link the test points at one board after another, as
// /dev/serial/by-id names whichever adapter is plugged in.
class Station : public Loader {
protected:
    // Only a path: nothing exists there until PlugIn makes the link. Tests with two ports append
    // "-a" and "-b" to it to get two names in the same folder.
    std::string Link() const { return folder.directory() + "/station-port"; }
    // Points the link (the station's port unless named) at this board.
    void PlugIn(const PtyBoard& board) const { PlugIn(board, Link()); }
    // The old link goes first, because create_symlink fails on a name that exists. The error code
    // takes the case that no link was there yet; a failure to create the new one still throws. The
    // board that was linked before keeps running, only the name leads elsewhere.
    static void PlugIn(const PtyBoard& board, const std::string& link) {
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::create_symlink(board.path(), link);
    }
};

TEST_F(Station, LoadsThreeBoardsInARowEachArmedByItsAdapterPluggedIn) {
    const auto lines = Firmware(6);
    WriteFirmware(lines);
    std::vector<std::unique_ptr<PtyBoard>> boards;
    // The three boards run from the start; only the link decides which of them the loader reaches,
    // so a board that gets lines out of turn would show in its own record.
    for (int i = 0; i < 3; ++i) boards.push_back(std::make_unique<PtyBoard>());
    PlugIn(*boards[0]);

    LoaderProcess loader({"--port", Link(), "--repeat", "--count", "3", "--json", "--log",
                          "loads.log", "--tag", "station=3", "--tag", "order=A-1207"});
    // The number passed to WaitForOut grows with the loop: round 1 needs the first "waiting"
    // event, round 2 the second. With a fixed 1, round 2 would be satisfied by the event of round
    // 1 and would swap the link during a load.
    for (int next = 1; next < 3; ++next) {
        // Unplugged only once the station waits, so that it sees the change.
        ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", next)) << loader.OutSoFar();
        PlugIn(*boards[static_cast<std::size_t>(next)]);
    }
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    for (const auto& board : boards) {
        EXPECT_EQ(board->board.Lines(), lines);
        EXPECT_EQ(board->board.Probes(), 1);
    }
    const auto events = JsonLines(result);
    const auto armed = EventsNamed(events, "armed");
    // Two events for three boards: the first one is plugged in when the station starts and needs
    // no arming.
    ASSERT_EQ(armed.size(), 2u);
    for (const Json& event : armed) EXPECT_EQ(event["by"], "device");
    const auto summary = EventsNamed(events, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["loaded"], 3);
    EXPECT_EQ(summary[0]["failed"], 0);
    EXPECT_EQ(summary[0]["exit"], 0);
    // Json::array keeps the outer braces a list, while the inner pairs, each starting with a
    // string, become one object. The expected value is thus a list with a single port in it.
    EXPECT_EQ(summary[0]["ports"], Json::array({{{"port", Link()}, {"loaded", 3}, {"failed", 0}}}));

    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 3u);
    const std::string file = folder.ReadFile("Velmora8.hex");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Json& record = records[i];
        EXPECT_EQ(record["sequence"], i + 1);
        EXPECT_EQ(record["run_id"], records[0]["run_id"]);
        EXPECT_EQ(record["port"], Link());
        EXPECT_EQ(record["device"], Link());
        // A list of pairs that start with strings becomes a JSON object. The values are text, "3"
        // and not 3, as tags are kept the way they were typed.
        EXPECT_EQ(record["tags"], (Json{{"station", "3"}, {"order", "A-1207"}}));
        EXPECT_EQ(record["sha256"], Sha256Of(file));
        EXPECT_EQ(record["size"], file.size());
        EXPECT_EQ(record["outcome"], "success");
        // Without --ask-serial the record still has the field, holding null.
        EXPECT_EQ(record["serial"], nullptr);
        EXPECT_EQ(record["lines_sent"], lines.size());
        // The times are compared as text, which gives the order in time only as long as they are
        // written in a fixed width with the largest unit first.
        EXPECT_LE(record["started"].get<std::string>(), record["ended"].get<std::string>());
        EXPECT_FALSE(record["host"].get<std::string>().empty());
    }
}

TEST_F(Station, OnTwoPortsEachLoadsItsBoardsAndTheSummaryCoversBoth) {
    const auto lines = Firmware(4);
    WriteFirmware(lines);
    std::vector<std::unique_ptr<PtyBoard>> boards;
    for (int i = 0; i < 4; ++i) boards.push_back(std::make_unique<PtyBoard>());
    const std::string links[] = {Link() + "-a", Link() + "-b"};
    PlugIn(*boards[0], links[0]);
    PlugIn(*boards[1], links[1]);

    // The count holds for each port: two ports with --count 2 make the four boards the summary has
    // to report.
    LoaderProcess loader({"--port", links[0], "--port", links[1], "--repeat", "--count", "2",
                          "--json", "--log", "loads.log"});
    // Both stations wait for their second board, then each gets it.
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", 2)) << loader.OutSoFar();
    // With a count of 2 a station waits once, between its boards, and gets no second board before
    // this point. Two "waiting" events therefore mean one from each port, and either link can be
    // moved.
    PlugIn(*boards[2], links[0]);
    PlugIn(*boards[3], links[1]);
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    for (const auto& board : boards) EXPECT_EQ(board->board.Lines(), lines);
    const auto summaries = EventsNamed(JsonLines(result), "summary");
    ASSERT_EQ(summaries.size(), 3u) << "one per port and the one over both";
    // The summary over both ports is the last one printed and has null where the others name their
    // port.
    const Json& all = summaries.back();
    EXPECT_EQ(all["port"], nullptr);
    EXPECT_EQ(all["loaded"], 4);
    EXPECT_EQ(all["failed"], 0);
    EXPECT_EQ(all["exit"], 0);
    EXPECT_EQ(all["ports"].size(), 2u);
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 4u);
    // The run's identity spans its ports: boards loaded through different links carry the same
    // run_id, so a log of several runs can be taken apart again.
    for (const Json& record : records) EXPECT_EQ(record["run_id"], records[0]["run_id"]);
}

TEST_F(Station, CtrlCBetweenBoardsEndsTheStationsOfEveryPortWithinASecond) {
    WriteFirmware(Firmware(2));
    PtyBoard first;
    PtyBoard second(Silent());
    // The silent board has to fail before its station can wait, and --wait 1 brings that about
    // after a second. Both ports then get to "waiting", one after a success and one after a
    // failure.
    LoaderProcess loader(
        {"--port", first.path(), "--port", second.path(), "--repeat", "--wait", "1", "--json"});
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", 2)) << loader.OutSoFar();
    const auto start = std::chrono::steady_clock::now();
    // The signal goes to the group, as Ctrl+C at a terminal reaches the parent and the processes
    // of its ports together.
    loader.SignalGroup(SIGINT);
    const LoaderResult result = loader.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    // No board was under way, so the interrupt itself does not decide the status; the failed board
    // does. An interrupt during a download gives 130 instead.
    EXPECT_EQ(result.exitStatus, 8) << "the silent board failed" << result.err;
    const auto summaries = EventsNamed(JsonLines(result), "summary");
    ASSERT_EQ(summaries.size(), 3u) << result.out;
    EXPECT_EQ(summaries.back()["loaded"], 1);
    EXPECT_EQ(summaries.back()["failed"], 1);
    EXPECT_EQ(summaries.back()["exit"], 8);
}

TEST_F(Station, EnterArmsTheNextBoardOnTheSamePort) {
    const auto lines = Firmware(4);
    WriteFirmware(lines);
    PtyBoard board;
    LoaderProcess loader({"--port", board.path(), "--repeat", "--count", "3", "--json"},
                         /*outOnTerminal=*/true);
    // Two Enters for three boards, since the first loads without being asked for. The board is
    // never unplugged, so nothing but the typed line can arm the next load, and "by" must say
    // "line".
    for (int next = 1; next < 3; ++next) {
        ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", next)) << loader.OutSoFar();
        loader.Type("\n");
    }
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    // Each board a session of its own: a probe and every line.
    EXPECT_EQ(board.board.Probes(), 3);
    // The simulated board empties its lines at a new probe, so this is the last session alone; the
    // three probes above show that there were three.
    EXPECT_EQ(board.board.Lines(), lines);
    // The output went through a terminal, which is why the events are read with TerminalJsonLines
    // here and not with JsonLines.
    const auto events = TerminalJsonLines(result.out);
    const auto armed = EventsNamed(events, "armed");
    ASSERT_EQ(armed.size(), 2u);
    for (const Json& event : armed) {
        EXPECT_EQ(event["by"], "line");
        EXPECT_EQ(event["serial"], nullptr) << "a bare Enter is no serial";
    }
    const auto outcomes = EventsNamed(events, "outcome");
    ASSERT_EQ(outcomes.size(), 3u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i]["sequence"], i + 1);
        EXPECT_EQ(outcomes[i]["outcome"], "success");
    }
}

TEST_F(Station, EachRecordHasTheSerialScannedForItsBoard) {
    const auto lines = Firmware(3);
    WriteFirmware(lines);
    PtyBoard board;
    LoaderProcess loader({"--port", board.path(), "--repeat", "--ask-serial", "--count", "3",
                          "--log", "loads.log", "--json"},
                         /*outOnTerminal=*/true);
    // A barcode reader types the serial and Enter, CR or LF.
    for (int next = 1; next <= 3; ++next) {
        // With --ask-serial the station waits before the first board too, so there are three waits
        // for three boards, where a station without serials has two.
        ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", next)) << loader.OutSoFar();
        // The second serial ends with LF, the first and third with CR, so both line ends are met
        // in one run.
        loader.Type("SN-000" + std::to_string(next) + (next == 2 ? "\n" : "\r"));
    }
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    EXPECT_EQ(board.board.Probes(), 3);
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["serial"], "SN-000" + std::to_string(i + 1));
        EXPECT_EQ(records[i]["sequence"], i + 1);
    }
}

// What is typed while a board loads, or together with the line that armed
// it, belongs to no board: it is discarded, and never arms the next.
TEST_F(Station, AScanDuringALoadIsDiscardedAndTheBoardGetsTheFileOnce) {
    const auto lines = Firmware(30);
    WriteFirmware(lines);
    BoardOptions slow;
    // Thirty data records and the end record make 31 lines; at 20 ms for each reply the load lasts
    // at least 620 ms, which leaves room to type the second scan while it runs.
    slow.replyDelayMs = 20;
    PtyBoard board(slow);
    LoaderProcess loader(
        {"--port", board.path(), "--repeat", "--ask-serial", "--json", "--log", "loads.log"},
        /*outOnTerminal=*/true);
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"")) << loader.OutSoFar();
    // Both lines go out in one piece: the first arms the board, and the second is already there
    // when the load begins.
    loader.Type("SN-1\rSN-EARLY\r");
    // The comma closes the number. Without it the text would also match 30 or 31 lines sent, and
    // the scan could come when the load is almost over.
    ASSERT_TRUE(loader.WaitForOut("\"lines_sent\":3,")) << loader.OutSoFar();
    loader.Type("SN-2\r");
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", 2)) << loader.OutSoFar();
    // Long enough for a kept line to have armed a board.
    std::this_thread::sleep_for(500ms);
    loader.Signal(SIGINT);
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 0) << result.err << result.out;
    // One probe is the proof that neither stray line started a session. The exit status cannot
    // show it, because a second load would have succeeded as well.
    EXPECT_EQ(board.board.Probes(), 1);
    EXPECT_EQ(board.board.Lines(), lines);
    const auto events = TerminalJsonLines(result.out);
    const auto discarded = EventsNamed(events, "discarded");
    ASSERT_EQ(discarded.size(), 2u) << result.out;
    EXPECT_EQ(discarded[0]["text"], "SN-EARLY");
    EXPECT_EQ(discarded[1]["text"], "SN-2");
    // Both carry the number of the board that was loading when they were thrown away, not that of
    // the board to come.
    for (const Json& event : discarded) EXPECT_EQ(event["sequence"], 1);
    EXPECT_EQ(EventsNamed(events, "armed").size(), 1u);
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["serial"], "SN-1");
}

// One row: the lines an operator scans, and the boards that must come out of them. A row may have
// fewer scans than waits or lines, as one scan can hold several lines.
struct SerialCase : NamedCase {
    std::vector<std::string> extra;
    // Typed once the station waits for the next board, one after another.
    std::vector<std::string> scans;
    // Each board's outcome and the serial its record keeps.
    std::vector<std::pair<std::string, Json>> boards;
};

class Serials : public Station, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(Serials, AreTakenOrRefusedBeforeAnythingIsSent) {
    const SerialCase& c = GetParam();
    const auto lines = Firmware(2);
    WriteFirmware(lines);
    PtyBoard board;
    // The count is the number of boards the row expects, refused ones included. A refused serial
    // uses up a number, so a station that left it out would wait for one more board and not end.
    std::vector<std::string> arguments{
        "--port",       board.path(), "--repeat",
        "--ask-serial", "--count",    std::to_string(c.boards.size()),
        "--json",       "--log",      "loads.log"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    LoaderProcess loader(arguments, /*outOnTerminal=*/true);
    for (std::size_t i = 0; i < c.scans.size(); ++i) {
        // Scan i waits for the "waiting" event number i + 1. If a scan were sent before that, it
        // would be discarded as typed during a load.
        ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", static_cast<int>(i) + 1))
            << loader.OutSoFar();
        loader.Type(c.scans[i]);
    }
    const LoaderResult result = loader.Finish();

    int successes = 0;
    // The status is 0 only if the row's boards were all loaded. TwiceInTheRun expects three boards
    // with two successes, so the status is 8 and the board has seen two probes.
    for (const auto& [outcome, serial] : c.boards) successes += outcome == "success" ? 1 : 0;
    EXPECT_EQ(result.exitStatus, successes == static_cast<int>(c.boards.size()) ? 0 : 8)
        << result.err << result.out;
    EXPECT_EQ(board.board.Probes(), successes) << "a refused board gets nothing";
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), c.boards.size()) << result.out;
    const auto outcomes = EventsNamed(TerminalJsonLines(result.out), "outcome");
    ASSERT_EQ(outcomes.size(), c.boards.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["outcome"], c.boards[i].first) << i;
        EXPECT_EQ(records[i]["serial"], c.boards[i].second) << i;
        EXPECT_EQ(records[i]["sequence"], i + 1);
        EXPECT_EQ(outcomes[i]["outcome"], c.boards[i].first) << i;
        // Whether a reload is expected follows from the row's name, which must contain "Reload"
        // for it and must not otherwise. Even then the first board is none, hence i > 0. A record
        // without the field counts as false.
        EXPECT_EQ(records[i].value("reload", false), Contains(c.name, "Reload") && i > 0) << i;
    }
}

// The longest serial that is taken; the row after it adds one "B" and is refused.
const std::string SixtyFour(64, 'A');

// What a refused record keeps depends on the reason: a serial with a control character or of more
// than 64 characters is left out as null, while one that fails the pattern or was loaded before is
// kept. The pattern must cover the whole serial: SN-12345 begins with a match for four digits and
// is still refused. The literal is cut after \x1b because the escape would otherwise take the
// digit 1 as part of its number.
INSTANTIATE_TEST_SUITE_P(
    Station, Serials,
    ::testing::Values(
        SerialCase{"EmptyLineAsksAgain", {}, {"\r\rSN-1\r"}, {{"success", "SN-1"}}},
        SerialCase{"ControlCharacterRefusedUnstored",
                   {},
                   {"SN\x1b"
                    "1\r",
                    "SN-2\r"},
                   {{"serial-refused", nullptr}, {"success", "SN-2"}}},
        SerialCase{"SixtyFourCharactersTaken", {}, {SixtyFour + "\r"}, {{"success", SixtyFour}}},
        SerialCase{"SixtyFiveCharactersRefusedUnstored",
                   {},
                   {SixtyFour + "B\r", "SN-2\r"},
                   {{"serial-refused", nullptr}, {"success", "SN-2"}}},
        SerialCase{"NotTheWholePattern",
                   {"--serial-pattern", "SN-[0-9]{4}"},
                   {"SN-12345\r", "SN-1234\r"},
                   {{"serial-refused", "SN-12345"}, {"success", "SN-1234"}}},
        SerialCase{"TwiceInTheRun",
                   {},
                   {"SN-1\r", "SN-1\r", "SN-2\r"},
                   {{"success", "SN-1"}, {"serial-already-loaded", "SN-1"}, {"success", "SN-2"}}},
        SerialCase{"TwiceWithAllowReload",
                   {"--allow-reload"},
                   {"SN-1\r", "SN-1\r"},
                   {{"success", "SN-1"}, {"success", "SN-1"}}}),
    CaseName());

TEST_F(Station, ASerialTheLogHoldsAsLoadedIsRefusedWithWhenAndWhere) {
    WriteFirmware(Firmware(2));
    PtyBoard first;
    {
        // The block ends the first loader before the log is read and the second one starts, so the
        // second run knows the serial from the file and not from its own memory.
        LoaderProcess loader({"--port", first.path(), "--repeat", "--ask-serial", "--count", "1",
                              "--log", "loads.log"},
                             /*outOnTerminal=*/true);
        loader.Type("SN-004711\r");
        ASSERT_EQ(loader.Finish().exitStatus, 0);
    }
    // at(0) throws if the first run left no record of its board, which ends the test here with a
    // clear cause. The record's end time is needed for the message expected below.
    const Json loaded = BoardRecords(folder.ReadFile("loads.log")).at(0);
    PtyBoard second;
    LoaderProcess loader({"--port", second.path(), "--repeat", "--ask-serial", "--count", "1",
                          "--log", "loads.log", "--json"},
                         /*outOnTerminal=*/true);
    loader.Type("SN-004711\r");
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 8) << result.err;
    // The refusal comes before the port is used: the second board does not even get a probe.
    EXPECT_EQ(second.board.Probes(), 0);
    const auto outcomes = EventsNamed(TerminalJsonLines(result.out), "outcome");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0]["outcome"], "serial-already-loaded");
    // Time and port are those of the earlier load. first.path() is the place where the serial was
    // loaded, not the port of the run that refuses it.
    EXPECT_EQ(outcomes[0]["messages"],
              Json::array({"Seriennummer SN-004711 wurde bereits geladen (" +
                           loaded["ended"].get<std::string>() + ", " + first.path() + ")!"}));
}

// A board whose load failed is to be loaded again: its serial in the log
// of an earlier run, on a record of another outcome, is not one loaded.
TEST_F(Station, ASerialWhoseBoardFailedBeforeIsLoadedAgain) {
    WriteFirmware(Firmware(2));
    BoardOptions refusing;
    refusing.nakLine = 1;
    PtyBoard first(refusing);
    {
        LoaderProcess loader({"--port", first.path(), "--repeat", "--ask-serial", "--count", "1",
                              "--expect-reply", "K", "--log", "loads.log"},
                             /*outOnTerminal=*/true);
        loader.Type("SN-004712\r");
        ASSERT_EQ(loader.Finish().exitStatus, 8);
    }
    PtyBoard second;
    LoaderProcess loader({"--port", second.path(), "--repeat", "--ask-serial", "--count", "1",
                          "--log", "loads.log", "--json"},
                         /*outOnTerminal=*/true);
    loader.Type("SN-004712\r");
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 0) << result.err << result.out;
    EXPECT_EQ(second.board.Probes(), 1);
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    // The second run adds to the log of the first, so the failed record stays in front of the good
    // one.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["outcome"], "line-refused");
    EXPECT_EQ(records[1]["outcome"], "success");
    EXPECT_EQ(records[1]["serial"], "SN-004712");
    // A reload is a second success. The earlier record has the same serial but another outcome, so
    // the field must be absent, not merely false.
    EXPECT_FALSE(records[1].contains("reload")) << "no board of that serial was loaded";
}

// Every board starts as the first of a run: whatever the board before it
// ended with, a good board after it loads whole.
struct AfterCase : NamedCase {
    // Added after the arguments that the rows have in common. The test also looks in here for
    // --ask-serial, which changes how many waits it expects.
    std::vector<std::string> extra;
    // The first board, before the station starts; then what happens while
    // it loads; then how the good board is armed once the station waits.
    std::function<void(BoardFixture&)> first;
    std::function<void(BoardFixture&, LoaderProcess&)> during;
    std::function<void(BoardFixture&, LoaderProcess&)> arm;
    // The first board's outcome as the events spell it. It serves both as the text to wait for and
    // as the value to compare.
    std::string outcome;
    // How long the first board's outcome may take.
    int outcomeWithinSeconds = 30;
};

class EveryOutcome : public Station, public ::testing::WithParamInterface<AfterCase> {};

// The order matters: the first board stands before the loader starts, the row's disturbance
// follows, and the good board is armed only after the outcome is printed and the station waits.
// The good board then has to show the complete file, with nothing left over from the failed
// session.
TEST_P(EveryOutcome, IsFollowedByAGoodBoardThatLoadsWhole) {
    const AfterCase& c = GetParam();
    const auto lines = Firmware(8);
    WriteFirmware(lines);
    c.first(folder);
    std::vector<std::string> arguments{"--port", "COM1",   "--repeat", "--count",
                                       "2",      "--json", "--log",    "loads.log"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    // The loader gets a terminal in each row, since some rows arm the next board with a typed
    // line.
    LoaderProcess loader(arguments, /*outOnTerminal=*/true);
    c.during(folder, loader);
    ASSERT_TRUE(loader.WaitForOut("\"outcome\":\"" + c.outcome + "\"", 1, c.outcomeWithinSeconds))
        << loader.OutSoFar();
    // With --ask-serial the station waited for the first board as well.
    const bool askSerial =
        std::find(c.extra.begin(), c.extra.end(), "--ask-serial") != c.extra.end();
    // A station that asks for serials waits once before the failing board and once after it, so
    // the second wait is the one meant. In the other rows the first wait already follows the
    // failure.
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", askSerial ? 2 : 1)) << loader.OutSoFar();
    c.arm(folder, loader);
    const LoaderResult result = loader.Finish();

    // The first board fails in each row by design, so the run ends with 8 although its last board
    // was good.
    EXPECT_EQ(result.exitStatus, 8) << result.err << result.out;
    EXPECT_EQ(folder.LinesAfter(static_cast<int>(lines.size())), lines);
    const auto outcomes = EventsNamed(TerminalJsonLines(result.out), "outcome");
    ASSERT_EQ(outcomes.size(), 2u) << result.out;
    EXPECT_EQ(outcomes[0]["outcome"], c.outcome);
    EXPECT_EQ(outcomes[1]["outcome"], "success") << result.out;
    // Firmware(8) gives eight data records and the end record, so nine lines must be counted for
    // the good board, without those that the failed one was sent.
    EXPECT_EQ(outcomes[1]["lines_sent"], lines.size());
}

// For rows where the board itself is sound and the refusal comes from the serial or the hook, so
// the same board can be loaded afterwards.
void GoodBoard(BoardFixture& folder) { folder.StartBoard(1); }
void NothingDuring(BoardFixture&, LoaderProcess&) {}
// Arms the station by a change of device: pull, pause, plug in. It suits rows whose failed board
// is still connected; where the cable is already out, the row only starts a board.
void PlugInAGoodBoard(BoardFixture& folder, LoaderProcess&) {
    folder.PullCable();
    // Away for a few of the station's looks: the new board's pty may take
    // the old one's number, and then only its absence tells them apart.
    std::this_thread::sleep_for(300ms);
    folder.StartBoard(1);
}

// The rows differ in what arms the next board. After a lost or absent port a new board is enough,
// a connected one has to be pulled first, and after a refusal by serial or hook a typed line does
// it. The hook's command creates refused-once and exits with 3 on its first call; on the second it
// finds the file and exits with 0, so it refuses exactly one board. Like the serial, it is judged
// before the load.
INSTANTIATE_TEST_SUITE_P(
    Station, EveryOutcome,
    ::testing::Values(AfterCase{"PortCannotBeOpened",
                                {},
                                [](BoardFixture& folder) {
                                    // Started and pulled again before the loader runs, so that the
                                    // very first attempt to open COM1 fails.
                                    folder.StartBoard(1);
                                    folder.PullCable();
                                },
                                NothingDuring,
                                [](BoardFixture& folder, LoaderProcess&) { folder.StartBoard(1); },
                                "port-cannot-be-opened"},
                      AfterCase{"NoAnswer",
                                {"--wait", "1"},
                                [](BoardFixture& folder) { folder.StartBoard(1, Silent()); },
                                NothingDuring,
                                PlugInAGoodBoard,
                                "no-answer"},
                      AfterCase{"PortWentAway",
                                {},
                                [](BoardFixture& folder) {
                                    BoardOptions slow;
                                    // Nine lines at 20 ms each keep the load going for at least
                                    // 180 ms, so the cable can be pulled in the middle of it.
                                    slow.replyDelayMs = 20;
                                    folder.StartBoard(1, slow);
                                },
                                [](BoardFixture& folder, LoaderProcess& loader) {
                                    // A failed ASSERT in here leaves only this function, not the
                                    // test. The test then goes on to wait for the outcome and
                                    // reports the failure there.
                                    ASSERT_TRUE(loader.WaitForOut("\"lines_sent\":2,"))
                                        << loader.OutSoFar();
                                    folder.PullCable();
                                },
                                [](BoardFixture& folder, LoaderProcess&) { folder.StartBoard(1); },
                                "port-went-away"},
                      AfterCase{"SerialRefused",
                                {"--ask-serial", "--serial-pattern", "SN-[0-9]+"},
                                GoodBoard,
                                [](BoardFixture&, LoaderProcess& loader) { loader.Type("XX\r"); },
                                [](BoardFixture&, LoaderProcess& loader) { loader.Type("SN-2\r"); },
                                "serial-refused"},
                      AfterCase{"LineRefused",
                                {"--expect-reply", "K"},
                                [](BoardFixture& folder) {
                                    BoardOptions refusing;
                                    refusing.nakLine = 3;
                                    folder.StartBoard(1, refusing);
                                },
                                NothingDuring,
                                PlugInAGoodBoard,
                                "line-refused"},
                      // A line's reply waits its minute; ctest runs this row
                      // beside the others, with the slow tests.
                      AfterCase{"NoReply",
                                {},
                                [](BoardFixture& folder) {
                                    BoardOptions silent;
                                    // The probe and the first two lines are answered, so the
                                    // silence is met in the middle of a file and counts as
                                    // no-reply, not as no-answer. The row's last value allows 30
                                    // seconds more than the reply's own limit.
                                    silent.silentFromLine = 3;
                                    folder.StartBoard(1, silent);
                                },
                                NothingDuring,
                                PlugInAGoodBoard,
                                "no-reply",
                                ReplyTimeoutTicks + 30},
                      AfterCase{"RefusedByHook",
                                {"--before-board",
                                 "test -e refused-once || { touch refused-once; exit 3; }"},
                                GoodBoard,
                                NothingDuring,
                                [](BoardFixture&, LoaderProcess& loader) { loader.Type("\r"); },
                                "refused-by-hook"}),
    CaseName());

// A station is on record from its start to its end, boards or none.
TEST_F(Station, ARunWithoutABoardIsOnRecordWithItsStartAndEnd) {
    const std::string file = JoinLines(Firmware(2));
    folder.WriteFile("Velmora8.hex", file);
    PtyBoard board;
    LoaderProcess loader({"--port", board.path(), "--repeat", "--ask-serial", "--serial-pattern",
                          "SN-[0-9]+", "--tag", "station=3", "--log", "loads.log", "--json"},
                         /*outOnTerminal=*/true);
    // The station is known to be past its start by now, so the interrupt meets it while it waits
    // for a serial and no board has begun.
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"")) << loader.OutSoFar();
    loader.Signal(SIGINT);
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(BoardRecords(folder.ReadFile("loads.log")).empty());
    const auto station = StationRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(station.size(), 2u);
    const Json& start = station[0];
    EXPECT_EQ(start["kind"], "station-start");
    EXPECT_EQ(start["ports"], Json::array({board.path()}));
    EXPECT_EQ(start["file"], "Velmora8.hex");
    // The file is read and hashed before any board comes, so the start record can already name its
    // contents.
    EXPECT_EQ(start["sha256"], Sha256Of(file));
    EXPECT_EQ(start["tags"], (Json{{"station", "3"}}));
    EXPECT_EQ(start["options"]["ask_serial"], true);
    EXPECT_EQ(start["options"]["serial_pattern"], "SN-[0-9]+");
    EXPECT_FALSE(start["host"].get<std::string>().empty());
    EXPECT_FALSE(start["version"].get<std::string>().empty());
    const Json& end = station[1];
    EXPECT_EQ(end["kind"], "station-end");
    // The shared run_id is what ties the end to its start, in a log that other runs may add to.
    EXPECT_EQ(end["run_id"], start["run_id"]);
    EXPECT_EQ(end["loaded"], 0);
    EXPECT_EQ(end["failed"], 0);
    EXPECT_EQ(end["exit"], 0);
    // An empty list, not an absent field: a run without boards reports its failures in the same
    // form as one with some.
    EXPECT_EQ(end["failures"], Json::array());
}

// A file that cannot be loaded, and the status it must end with: 5 if it cannot be read, 6 if its
// contents are bad.
struct EarlyCase : NamedCase {
    const char* file;  // nullptr: none
    int exitStatus;
};

class FileFailsAtTheStation : public Station, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(FileFailsAtTheStation, EndsItBeforeTheOperatorIsAskedForAnything) {
    if (GetParam().file != nullptr) folder.WriteFile("Velmora8.hex", GetParam().file);
    PtyBoard board;
    const auto start = std::chrono::steady_clock::now();
    LoaderProcess loader(
        {"--port", board.path(), "--repeat", "--ask-serial", "--json", "--log", "loads.log"},
        /*outOnTerminal=*/true);
    // No serial is typed in this test. A loader that asked for one before it looked at the file
    // would sit at the prompt and not end by itself, and the "waiting" check below would find its
    // event.
    const LoaderResult result = loader.Finish(10);

    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.err << result.out;
    EXPECT_EQ(board.board.Probes(), 0);
    const auto events = TerminalJsonLines(result.out);
    EXPECT_TRUE(EventsNamed(events, "waiting").empty()) << result.out;
    const auto summary = EventsNamed(events, "summary");
    ASSERT_EQ(summary.size(), 1u);
    // A station that ends this early still prints its summary and writes both of its records, each
    // end with the file's status in place of the 8 that failed boards give.
    EXPECT_EQ(summary[0]["exit"], GetParam().exitStatus);
    EXPECT_TRUE(BoardRecords(folder.ReadFile("loads.log")).empty()) << "no board was there";
    const auto station = StationRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(station.size(), 2u);
    EXPECT_EQ(station[1]["exit"], GetParam().exitStatus);
}

// The bad record's bytes 04, 00, 20, 00, 10, 11, 12 and 13 add up to 0x6A, so its checksum would
// have to be 0x96 where it has FF. The end record after it is valid, which leaves the checksum as
// the only ground for refusal.
INSTANTIATE_TEST_SUITE_P(Station, FileFailsAtTheStation,
                         ::testing::Values(EarlyCase{"Missing", nullptr, 5},
                                           EarlyCase{"BadChecksum",
                                                     ":0400200010111213FF\n:00000001FF\n", 6}),
                         CaseName());

// An environment and whether banners are coloured in it. The words on the screen are the same in
// each row.
struct ScreenCase : NamedCase {
    std::vector<std::string> environment;
    bool colour;
};

class StationScreen : public Station, public ::testing::WithParamInterface<ScreenCase> {};

// On a terminal each board ends with a banner, the failures listed at the end.
TEST_P(StationScreen, ShowsEachBoardsEndAndListsTheFailures) {
    WriteFirmware(Firmware(2));
    // The first board does not answer and fails after the one second of --wait; the second is put
    // in its place before the next serial is typed.
    folder.StartBoard(1, Silent());
    LoaderSetup setup;
    setup.onTerminal = true;
    setup.environment = GetParam().environment;
    LoaderProcess loader(
        {"--port", "COM1", "--repeat", "--ask-serial", "--count", "2", "--wait", "1", "--bell"},
        setup);
    ASSERT_TRUE(loader.WaitForOut("Seriennummer scannen")) << loader.OutSoFar();
    loader.Type("SN-004712\r");
    // The banner shows that the failed board is done with. Only then is the board exchanged and
    // the next serial typed, which would otherwise be discarded as typed during a load.
    ASSERT_TRUE(loader.WaitForOut("FEHLER   ")) << loader.OutSoFar();
    folder.StartBoard(1);
    loader.Type("SN-004711\r");
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 8) << result.out;
    // Bold bright white on red, or on green for a loaded board. Without colour the three strings
    // are empty, so the same expected lines serve for both kinds of row.
    const std::string red = GetParam().colour ? "\x1b[1;97;41m" : "";
    const std::string green = GetParam().colour ? "\x1b[1;97;42m" : "";
    const std::string reset = GetParam().colour ? "\x1b[0m" : "";
    // --bell sounds for the failure: \a follows its banner directly. The good board's banner below
    // is followed by the line end at once, so it must be silent.
    EXPECT_TRUE(
        Contains(result.out, red + "FEHLER   SN-004712  Baugruppe antwortet nicht!" + reset + "\a"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, green + "GELADEN  SN-004711" + reset + "\r\n")) << result.out;
    // This is the part that the red and the green sequence have in common, so one search settles
    // both: it must be found in a coloured row and nowhere in the others.
    EXPECT_EQ(Contains(result.out, "\x1b[1;97;4"), GetParam().colour) << result.out;
    EXPECT_TRUE(Contains(result.out,
                         "Fehlgeschlagene Baugruppen:\r\n  SN-004712  COM1  Baugruppe antwortet "
                         "nicht!\r\n"))
        << result.out;
}

// Two ways to turn colour off on a terminal: NO_COLOR set beside a terminal that could show it,
// and a terminal type that cannot.
INSTANTIATE_TEST_SUITE_P(Station, StationScreen,
                         ::testing::Values(ScreenCase{"InColour", {"TERM=xterm"}, true},
                                           ScreenCase{
                                               "NoColorSet", {"TERM=xterm", "NO_COLOR=1"}, false},
                                           ScreenCase{"DumbTerminal", {"TERM=dumb"}, false}),
                         CaseName());

class KilledPort : public Station, public ::testing::WithParamInterface<NamedCase> {};

// A port's child killed: its board under way is lost with its own number,
// within a second, and the port keeps its boards in the summary.
TEST_P(KilledPort, IsRecordedAtOnceAndTheOtherPortGoesOn) {
    // The row's name picks the branch, so a renamed row would silently run as the waiting case.
    const bool whileLoading = GetParam().name == "WhileLoading";
    WriteFirmware(Firmware(40));
    BoardOptions slow;
    // Forty-one lines at 20 ms each take at least 820 ms, so the board is still loading when its
    // port's process is killed after the third acknowledgement.
    slow.replyDelayMs = 20;
    PtyBoard a0;
    PtyBoard a1(slow);
    PtyBoard b0;
    PtyBoard b1;
    const std::string links[] = {Link() + "-a", Link() + "-b"};
    PlugIn(a0, links[0]);
    PlugIn(b0, links[1]);
    LoaderProcess loader(
        {"--port", links[0], "--port", links[1], "--repeat", "--json", "--log", "loads.log"});
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", 2)) << loader.OutSoFar();
    if (whileLoading) {
        PlugIn(a1, links[0]);
        // The board's own count is used because it shows that lines are really passing, where an
        // event would show only what the loader has printed.
        ASSERT_TRUE(a1.board.WaitForAcknowledgements(3, 20s));
    }
    const pid_t child = ChildFor(loader.pid(), links[0]);
    ASSERT_GT(child, 0);
    const auto start = std::chrono::steady_clock::now();
    kill(child, SIGKILL);
    // A port killed while it waits loses no board and so gives no "lost" event to wait for. The
    // pause gives the parent time to notice before the other port goes on.
    if (!whileLoading) std::this_thread::sleep_for(1s);
    if (whileLoading) {
        ASSERT_TRUE(loader.WaitForOut("\"outcome\":\"lost\"", 1, 2)) << loader.OutSoFar();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    // The other port goes on.
    PlugIn(b1, links[1]);
    // The first two waits were one from each port. The killed port can add none, so the third must
    // come from the other port after its second board.
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", 3)) << loader.OutSoFar();
    loader.Signal(SIGINT);
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(b1.board.Probes(), 1);
    EXPECT_TRUE(Contains(result.err, "Station an " + links[0] + " beendet")) << result.err;
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    std::vector<Json> lost;
    for (const Json& record : records) {
        if (record["outcome"] == "lost") lost.push_back(record);
    }
    ASSERT_EQ(lost.size(), whileLoading ? 1u : 0u) << folder.ReadFile("loads.log");
    if (whileLoading) {
        // The port's first board had number 1, and the board that was loading keeps number 2 even
        // though its own process could no longer report it.
        EXPECT_EQ(lost[0]["sequence"], 2) << "its own number, not another board's";
        EXPECT_EQ(lost[0]["port"], links[0]);
    }
    const auto summaries = EventsNamed(JsonLines(result), "summary");
    ASSERT_FALSE(summaries.empty());
    const Json& all = summaries.back();
    EXPECT_EQ(all["port"], nullptr);
    ASSERT_EQ(all["ports"].size(), 2u) << all.dump();
    // Both rows load three boards: one on the killed port before the kill, two on the other. A
    // board under way adds one failure and does not change this number.
    EXPECT_EQ(all["loaded"], 3);
    EXPECT_EQ(all["failed"], whileLoading ? 1 : 0);
    for (const Json& port : all["ports"]) {
        // The killed port keeps its one board and the other has two; a port dropped from the list
        // would already fail the size check above.
        EXPECT_EQ(port["loaded"], port["port"] == links[0] ? 1 : 2) << all.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Station, KilledPort,
                         ::testing::Values(NamedCase{"WhileWaiting"}, NamedCase{"WhileLoading"}),
                         CaseName());

// One board and how it ended before the interrupt. failed is 0 or 1, and the number loaded follows
// from it as 1 - failed.
struct CancelCase : NamedCase {
    BoardOptions board;
    std::vector<std::string> extra;
    int exitStatus;
    int failed;
};

class CancelBetweenBoards : public Station, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelBetweenBoards, EndsTheStationWithItsSummaryWithinASecond) {
    WriteFirmware(Firmware(3));
    PtyBoard board(GetParam().board);
    std::vector<std::string> arguments{"--port", board.path(), "--repeat", "--json"};
    arguments.insert(arguments.end(), GetParam().extra.begin(), GetParam().extra.end());
    LoaderProcess loader(arguments);
    // Waiting means that the first board is finished, well or badly, and that none is under way
    // when the signal comes.
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"")) << loader.OutSoFar();
    const auto start = std::chrono::steady_clock::now();
    loader.Signal(SIGINT);
    const LoaderResult result = loader.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.err;
    const auto summary = EventsNamed(JsonLines(result), "summary");
    ASSERT_EQ(summary.size(), 1u) << result.out;
    // One board in all: after a success this is 1 - 0 = 1, after a board that did not answer 1 - 1
    // = 0.
    EXPECT_EQ(summary[0]["loaded"], 1 - GetParam().failed);
    EXPECT_EQ(summary[0]["failed"], GetParam().failed);
    EXPECT_EQ(summary[0]["exit"], GetParam().exitStatus);
}

// A board that is present and can be opened but does not answer the probe, so that a load ends as
// no-answer once --wait is over.
BoardOptions Silent() {
    BoardOptions options;
    options.answerProbe = false;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Station, CancelBetweenBoards,
    ::testing::Values(CancelCase{"AfterASuccess", {}, {}, 0, 0},
                      CancelCase{"AfterABoardThatDidNotAnswer", Silent(), {"--wait", "1"}, 8, 1}),
    CaseName());

TEST_F(Station, CtrlCDuringADownloadCancelsThatBoardAndEndsTheStation) {
    WriteFirmware(Firmware(40));
    BoardOptions slow;
    // Forty-one lines at 30 ms each last at least 1.2 seconds, so the signal sent after the third
    // line falls within the download.
    slow.replyDelayMs = 30;
    PtyBoard board(slow);
    LoaderProcess loader({"--port", board.path(), "--repeat", "--json", "--log", "loads.log"});
    ASSERT_TRUE(loader.WaitForOut("\"lines_sent\":3,")) << loader.OutSoFar();
    loader.Signal(SIGINT);
    const LoaderResult result = loader.Finish();

    // 130 is 128 plus 2, the number of SIGINT, as shells report it. It takes the place of the 8
    // for a failed board, although the cancelled board is counted as failed below.
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "cancelled");
    const auto summary = EventsNamed(JsonLines(result), "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["failed"], 1);
    EXPECT_EQ(summary[0]["exit"], 130);
}

TEST_F(Station, RepeatsTheProbeUntilABoardSwitchedOnLateAnswers) {
    const auto lines = Firmware(2);
    WriteFirmware(lines);
    BoardOptions late;
    // The board leaves two probes without an answer and replies to the third, as one does that is
    // switched on only after the station has begun to look for it.
    late.answerFromProbe = 3;
    PtyBoard board(late);

    const LoaderResult result =
        RunLoader({"--port", board.path(), "--repeat", "--count", "1", "--json"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(board.board.Probes(), 3);
    EXPECT_EQ(board.board.Lines(), lines);
    const auto searching = EventsNamed(JsonLines(result), "searching");
    ASSERT_FALSE(searching.empty());
    // The last of these events carries the running number of probes, which must agree with the
    // number the board has counted.
    EXPECT_EQ(searching.back()["probes"], 3);
}

TEST_F(Station, ASingleBoardRunKeepsItsOneProbeAndWaitsAsLongAsItIsTold) {
    BoardOptions late;
    // The board would answer a second probe. That it still times out shows that a run without
    // --repeat sends just the one.
    late.answerFromProbe = 2;
    PtyBoard board(late);
    WriteFirmware(Firmware(2));
    const auto start = std::chrono::steady_clock::now();

    const LoaderResult result = RunLoader({"--port", board.path(), "--wait", "3"});

    const auto took = std::chrono::steady_clock::now() - start;
    // A single run reports the reason itself, 3 for no answer, where a station gives 8 for failed
    // boards whatever their reasons.
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_EQ(board.board.Probes(), 1);
    // Three seconds is the wait it was told; the upper limit leaves two more for starting and
    // ending the process.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(Contains(result.err, "Keine Antwort nach 3 s.")) << result.err;
}

// One state of the firmware file. The same rows run through the text and the JSON form of the
// check, so both must agree on the exit status.
struct CheckCase : NamedCase {
    const char* file;  // nullptr: none at all
    bool folder;       // a folder of that name instead
    int exitStatus;
};

class CheckOnly : public Loader, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckOnly, ChecksTheFileWithoutAnyPort) {
    const CheckCase& c = GetParam();
    // Extended linear address 0x0001, then two records from 0x0010 on.
    const std::string good =
        ":020000040001F9\n:10001000000102030405060708090A0B0C0D0E0F68\n"
        ":040020001011121396\n:00000001FF\n";
    if (c.file != nullptr) folder.WriteFile("Velmora8.hex", c.file);
    // The name is relative, so it lands where the loader looks only while the test's working
    // directory is its folder.
    if (c.folder) fs::create_directory("Velmora8.hex");
    // A board is connected although none is needed: without one, an empty record of received bytes
    // would prove nothing.
    folder.StartBoard(1);

    const LoaderResult result = RunLoader({"--check-only"});

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err << result.out;
    EXPECT_EQ(folder.RawReceived(), "") << "no port is opened";
    // A failed check prints no figures at all, so that a script reading standard output cannot
    // take a part of them for a result.
    if (c.exitStatus != 0) {
        EXPECT_EQ(result.out, "");
        return;
    }
    // The figures below belong to this exact text. The comparison stops the test if the table's
    // row is changed without them.
    ASSERT_EQ(std::string(c.file), good);
    // The extended address 0x0001 shifts the records by 0x10000. Sixteen bytes from 0x0010 end at
    // 0x1001F and four from 0x0020 follow at once up to 0x10023, so they join into one range of 20
    // bytes without a gap. The address record counts as a line but not as a data record.
    EXPECT_EQ(result.out,
              "file: Velmora8.hex\nlines: 4\ndata records: 2\ndata bytes: 20\n"
              "address range: 0x00010010-0x00010023 (20 bytes)\n"
              "size: " +
                  std::to_string(good.size()) + "\nsha256: " + Sha256Of(good) +
                  "\nfingerprint: " + Sha256Of(good).substr(0, 12) + "\n");
}

TEST_P(CheckOnly, AsJsonIsOneObjectWithTheFigures) {
    const CheckCase& c = GetParam();
    if (c.file != nullptr) folder.WriteFile("Velmora8.hex", c.file);
    if (c.folder) fs::create_directory("Velmora8.hex");

    const LoaderResult result = RunLoader({"--check-only", "--json"});

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err << result.out;
    const auto objects = JsonLines(result);
    // A failed check still gives its one object, so a reader of the JSON form always has a status
    // and a message to look at.
    ASSERT_EQ(objects.size(), 1u) << result.out;
    const Json& check = objects[0];
    EXPECT_EQ(check["event"], "check");
    EXPECT_EQ(check["exit"], c.exitStatus);
    EXPECT_EQ(check["file"], "Velmora8.hex");
    if (c.exitStatus != 0) {
        EXPECT_FALSE(check.contains("ranges"));
        EXPECT_FALSE(check["messages"].empty());
        return;
    }
    EXPECT_EQ(check["outcome"], "success");
    EXPECT_EQ(check["lines"], 4);
    EXPECT_EQ(check["data_records"], 2);
    EXPECT_EQ(check["data_bytes"], 20);
    // The addresses are decimal here: 65552 is 0x10010 and 65571 is 0x10023. Both ends are
    // included, so the length is last - first + 1 = 20.
    EXPECT_EQ(check["ranges"], Json::parse(R"([{"first":65552,"last":65571}])"));
    EXPECT_EQ(check["overlaps"], Json::array());
    EXPECT_EQ(check["size"], std::string(c.file).size());
    EXPECT_EQ(check["sha256"], Sha256Of(c.file));
}

// The figures of a file with a gap and an overlap: four hex digits for a
// file below 64 KiB, each range and gap with its size, the overlap a
// warning on standard error that fails nothing.
TEST_F(Loader, CheckOnlyNamesEachGapAndEachOverlap) {
    // The records cover 0x0000 to 0x0003, 0x0010 alone and 0x0002 to 0x0004. They hold 4 + 1 + 3 =
    // 8 data bytes, yet the ranges add up to only 5 + 1 = 6 addresses, because 0x0002 and 0x0003
    // are written twice.
    const std::vector<std::string> lines{HexRecord(0x0000, 4), HexRecord(0x0010, 1),
                                         HexRecord(0x0002, 3), EndOfFileRecord};
    WriteFirmware(lines);
    const std::string file = JoinLines(lines);

    const LoaderResult result = RunLoader({"--check-only"});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out,
              "file: Velmora8.hex\nlines: 4\ndata records: 3\ndata bytes: 8\n"
              "address range: 0x0000-0x0004 (5 bytes)\n"
              "gap: 0x0005-0x000F (11 bytes)\n"
              "address range: 0x0010-0x0010 (1 bytes)\n"
              "size: " +
                  std::to_string(file.size()) + "\nsha256: " + Sha256Of(file) +
                  "\nfingerprint: " + Sha256Of(file).substr(0, 12) + "\n");
    EXPECT_EQ(result.err, "warning: line 3 overlaps line 1 at 0x0002\n");
}

// Neither the check nor the list opens a port: an exported empty
// VELMORA8_PORT is no mistake of theirs, but still one where a port is needed.
TEST_F(Loader, AnEmptyPortVariableIsIgnoredWhereNoPortIsOpened) {
    WriteFirmware(Firmware(2));
    LoaderSetup setup;
    // The variable is set but has no value, which is different from not being set at all.
    setup.environment = {"VELMORA8_PORT="};
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--check-only"}, {"--list"}}) {
        LoaderProcess loader(arguments, setup);
        const LoaderResult result = loader.Finish();
        EXPECT_EQ(result.exitStatus, 0) << arguments[0] << ": " << result.err;
    }
    // With no arguments this is a download, which needs a port, so the same environment now ends
    // it with the status for wrong usage.
    LoaderProcess load({}, setup);
    EXPECT_EQ(load.Finish().exitStatus, 1);
}

// A folder of the file's name gives the same 5 as no file, since neither can be read; 6 is kept
// for a file that was read and found bad.
INSTANTIATE_TEST_SUITE_P(
    Loader, CheckOnly,
    ::testing::Values(CheckCase{"Good",
                                ":020000040001F9\n:10001000000102030405060708090A0B0C0D0E0F68\n"
                                ":040020001011121396\n:00000001FF\n",
                                false, 0},
                      CheckCase{"BadChecksum", ":0400200010111213FF\n:00000001FF\n", false, 6},
                      CheckCase{"Missing", nullptr, false, 5},
                      CheckCase{"NotAFile", nullptr, true, 5}),
    CaseName());

// How many adapters are plugged in, and the status that follows. Only exactly one can be chosen
// without guessing.
struct AutoCase : NamedCase {
    int adapters;
    int exitStatus;
};

class PortAuto : public Loader, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(PortAuto, TakesTheOneAdapterByItsStableName) {
    WriteFirmware(Firmware(2));
    // This folder takes the place of the system's list of adapters by name; the environment
    // variable below leads the loader to it, so adapters on the test machine play no part.
    const std::string byId = folder.directory() + "/by-id";
    fs::create_directory(byId);
    std::vector<std::unique_ptr<PtyBoard>> boards;
    std::vector<std::string> names;
    for (int i = 0; i < GetParam().adapters; ++i) {
        boards.push_back(std::make_unique<PtyBoard>());
        names.push_back(byId + "/usb-FTDI_FT232R_USB_UART_A" + std::to_string(i) + "-if00-port0");
        fs::create_symlink(boards.back()->path(), names.back());
    }
    // Not an adapter: no "usb-" name.
    PtyBoard stranger;
    fs::create_symlink(stranger.path(), byId + "/pci-0000:00:16.3-port0");
    LoaderSetup setup;
    setup.environment = {"VELMORA8_SERIAL_BY_ID=" + byId};

    LoaderProcess loader({"--port", "auto", "--json"}, setup);
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, GetParam().exitStatus) << result.err;
    EXPECT_EQ(stranger.board.Probes(), 0) << "nothing is probed to find the adapter";
    if (GetParam().adapters == 1) {
        EXPECT_EQ(boards[0]->board.Probes(), 1);
        const Json start = JsonLines(result).front();
        // The label stays what was asked for, and the device is the link's name, not the
        // pseudo-terminal behind it, which may change from one plugging to the next.
        EXPECT_EQ(start["port"], "auto");
        EXPECT_EQ(start["device"], names[0]);
        return;
    }
    // With two adapters neither is tried. The message must then name both, so that the operator
    // can pick one; with none, both loops are empty and only the text counts.
    for (const auto& board : boards) EXPECT_EQ(board->board.Probes(), 0);
    for (const std::string& name : names) EXPECT_TRUE(Contains(result.err, name)) << result.err;
    EXPECT_TRUE(Contains(result.err, GetParam().adapters == 0 ? "Kein USB" : "Mehrere USB"))
        << result.err;
}

INSTANTIATE_TEST_SUITE_P(Loader, PortAuto,
                         ::testing::Values(AutoCase{"None", 0, 1}, AutoCase{"One", 1, 0},
                                           AutoCase{"Two", 2, 1}),
                         CaseName());

// A station on --port auto finds each board's adapter anew: boards that
// bring their own USB serial chip come and go under their stable names.
TEST_F(Loader, PortAutoAtAStationFindsEachBoardsAdapterAnew) {
    WriteFirmware(Firmware(2));
    const std::string byId = folder.directory() + "/by-id";
    fs::create_directory(byId);
    std::vector<std::unique_ptr<PtyBoard>> boards;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        boards.push_back(std::make_unique<PtyBoard>());
        names.push_back(byId + "/usb-FTDI_FT232R_USB_UART_B" + std::to_string(i) + "-if00-port0");
    }
    // A link in the folder is the adapter's presence. The boards themselves run throughout, so
    // their probe counts can be compared at the end.
    const auto plug = [&](int i) { fs::create_symlink(boards[i]->path(), names[i]); };
    const auto unplug = [&](int i) { fs::remove(names[i]); };
    plug(0);
    LoaderSetup setup;
    setup.environment = {"VELMORA8_SERIAL_BY_ID=" + byId};
    LoaderProcess loader({"--port", "auto", "--repeat", "--count", "3", "--json"}, setup);
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"")) << loader.OutSoFar();
    // The old adapter goes before the new one comes, so the station does not find two at once
    // here.
    unplug(0);
    plug(1);
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"", 2)) << loader.OutSoFar();
    // Two at once: refused until one of them is unplugged.
    unplug(1);
    plug(2);
    plug(3);
    // Long enough for the station to look at the folder and turn down the choice. The sum of both
    // probe counts must still be 0.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(boards[2]->board.Probes() + boards[3]->board.Probes(), 0);
    // One adapter is left, and the station goes on with it by itself: no restart and no typed line
    // is needed after the refusal.
    unplug(3);
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err << result.out;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(boards[i]->board.Probes(), i == 3 ? 0 : 1) << i;
    const auto outcomes = EventsNamed(JsonLines(result), "outcome");
    ASSERT_EQ(outcomes.size(), 3u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i]["port"], "auto");
        // Boards 0, 1 and 2 are loaded in the order they were plugged in, so outcome i belongs to
        // name i. The fourth was only ever present beside the third.
        EXPECT_EQ(outcomes[i]["device"], names[i]);
    }
    EXPECT_TRUE(Contains(result.err, "Mehrere USB-Seriell-Adapter gleichzeitig")) << result.err;
    EXPECT_TRUE(Contains(result.err, names[2]) && Contains(result.err, names[3])) << result.err;
}

// A batch's child for --port auto loads the adapter its parent chose, and
// still names its port "auto".
TEST(ChildOfABatch, GetsTheAdapterItsParentChoseForPortAuto) {
    LoaderOptions parent;
    parent.ports = {"auto", "/dev/ttyS1"};
    parent.autoDevice = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A0-if00-port0";
    std::vector<std::string> arguments = ChildArguments(parent, "auto", 3);
    // ParseOptions takes its arguments as main does, with the program's name in front, which
    // ChildArguments does not supply.
    arguments.insert(arguments.begin(), "velmora8-load");
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, so that vector must not grow or change from
    // here until the options are parsed.
    for (std::string& argument : arguments) argv.push_back(argument.data());

    const ParsedOptions child = ParseOptions(static_cast<int>(argv.size()), argv.data());

    ASSERT_FALSE(child.exitNow.has_value());
    EXPECT_EQ(child.options.autoDevice, parent.autoDevice);
    const std::vector<PortChoice> ports = ChoosePorts(child.options);
    // The parent had two ports, but the child is to serve only the one it was started for.
    ASSERT_EQ(ports.size(), 1U);
    EXPECT_EQ(ports[0].label, "auto");
    EXPECT_EQ(ports[0].device, parent.autoDevice);
}

TEST_F(Loader, ThePortComesFromTheEnvironmentWhenNoneIsGiven) {
    WriteFirmware(Firmware(2));
    PtyBoard board;
    folder.StartBoard(1);  // what Velmora8.cfg's default names
    LoaderSetup setup;
    setup.environment = {"VELMORA8_PORT=" + board.path()};
    LoaderProcess loader({"--json"}, setup);
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(board.board.Probes(), 1);
    // The default port has a board as well, and it must get nothing: the variable goes before the
    // configuration file.
    EXPECT_EQ(folder.RawReceived(), "");
    EXPECT_EQ(JsonLines(result).back()["port"], board.path());

    // The setup is used again with the variable emptied. If the loader fell back to its default,
    // the board on COM1 would receive bytes, which the last check would show.
    setup.environment = {"VELMORA8_PORT="};
    LoaderProcess empty({}, setup);
    EXPECT_EQ(empty.Finish().exitStatus, 1) << "an empty variable is a mistake, never a default";
    EXPECT_EQ(folder.RawReceived(), "");
}

TEST_F(Loader, ListAsJsonGivesEveryDeviceWithItsAdapterFields) {
    folder.StartBoard(1);
    const LoaderResult result = RunLoader({"--list", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Json list = Json::parse(result.out);
    ASSERT_TRUE(list.is_array()) << result.out;
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0]["name"], "COM1");
    EXPECT_EQ(list[0]["target"], folder.pty().slavePath());
    // Only the presence of the fields is checked. A pseudo-terminal has no USB adapter behind it,
    // so the test expects no particular values in them.
    for (const char* field : {"stable_name", "vendor_id", "product_id", "serial_number", "driver",
                              "latency_timer_ms", "aliases"}) {
        EXPECT_TRUE(list[0].contains(field)) << field;
    }
    EXPECT_EQ(folder.RawReceived(), "");
}

TEST_F(Loader, VerboseTracesEveryByteWithItsTime) {
    const auto lines = Firmware(2);
    WriteFirmware(lines);
    PtyBoard board;

    const LoaderResult result = RunLoader({"--port", board.path(), "--verbose", "--quiet"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Quiet: the outcome alone on standard output.
    EXPECT_EQ(result.OutLines(),
              std::vector<std::string>{board.path() + ": success, 3/3 lines, 0:00"});
    std::vector<std::string> trace;
    std::istringstream in(result.err);
    for (std::string line; std::getline(in, line);) {
        // An arrow marks a traced byte string, outgoing or incoming; other lines on standard error
        // are passed over. What stands before the first space must be the time.
        if (line.find(" > ") != std::string::npos || line.find(" < ") != std::string::npos) {
            const std::size_t space = line.find(' ');
            ASSERT_NE(space, std::string::npos);
            EXPECT_EQ(line.substr(0, space).find_first_not_of("0123456789."), std::string::npos)
                << line;
            // Three digits between the point and the space: in "12.345 >" the space is at 6 and
            // the point at 2.
            EXPECT_EQ(line[space - 4], '.') << "milliseconds: " << line;
            // The time differs from run to run, so it is cut off and the rest can be compared
            // exactly.
            trace.push_back(line.substr(space + 1));
        }
    }
    // The probe and its answer, then three entries for each line: the line, its reply and the
    // acknowledgement. Three lines give 2 + 3 * 3 = 11 entries, and an exchange out of order would
    // show.
    std::vector<std::string> expected{"> \"?\"", "< \"S\""};
    for (const std::string& line : lines) {
        expected.insert(expected.end(), {"> \"" + line + "\"", "< \"K\"", "> \"!\""});
    }
    EXPECT_EQ(trace, expected) << result.err;
}

}  // namespace

namespace {

// Arguments that must be refused, added to a port that is valid by itself.
struct UsageCase : NamedCase {
    std::vector<std::string> arguments;
};

class StationUsage : public Loader, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(StationUsage, IsRefusedWithNothingSent) {
    WriteFirmware(Firmware(2));
    folder.StartBoard(1);
    // A good file, a connected board and a valid port are in place, so the row's own arguments are
    // the only reason for the refusal.
    std::vector<std::string> arguments{"--port", "COM1"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());

    const LoaderResult result = RunLoader(arguments);

    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_FALSE(result.err.empty());
    // The board was there to receive something, so an empty record means that the arguments were
    // judged before the port was used.
    EXPECT_EQ(folder.RawReceived(), "");
}

// Some rows stand just outside a limit: a wait of 0, a wait of 3601 seconds, one more than an
// hour, and a count of 0. Others combine options that are valid alone, such as a serial prompt
// with two ports, where one typed line could belong to either.
INSTANTIATE_TEST_SUITE_P(
    Loader, StationUsage,
    ::testing::Values(UsageCase{"CountWithoutRepeat", {"--count", "2"}},
                      UsageCase{"AskSerialWithoutRepeat", {"--ask-serial"}},
                      UsageCase{"CheckOnlyInAStation", {"--repeat", "--check-only"}},
                      UsageCase{"NoWait", {"--wait", "0"}},
                      UsageCase{"WaitOverAnHour", {"--wait", "3601"}},
                      UsageCase{"CountZero", {"--repeat", "--count", "0"}},
                      UsageCase{"TagWithoutValue", {"--tag", "station"}},
                      UsageCase{"TagWithoutKey", {"--tag", "=3"}},
                      UsageCase{"TagTwice", {"--tag", "station=3", "--tag", "station=4"}},
                      UsageCase{"SerialsOnTwoPorts",
                                {"--repeat", "--ask-serial", "--port", "COM2"}}),
    CaseName());

}  // namespace
