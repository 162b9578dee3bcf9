// velmora8-load --report over small logs, run as a process as people run it:
// each case's figures compared one by one with what the log makes them, the
// lines that are no record named and counted, a missing log, the page. And
// the ISO 8601 times --since and --until take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "loader_process.h"
#include "options/option_values.h"
#include "report/report_time.h"
#include "temp_folder.h"

namespace {

using Json = nlohmann::json;

// One board record as the loader writes it; only what a case sets differs.
struct Board {
    // Boards built without further settings all share this number and the fixed run_id, and the
    // report is still expected to count each of them.
    int sequence = 1;
    std::string outcome = "success";
    // When unset, the record carries an explicit null, and the board does not count among the
    // serials.
    std::optional<std::string> serial;
    std::string started = "2026-03-02T08:15:00.000Z";
    // The default of one second is why many cases expect 1.0 for both the median and p95.
    double seconds = 1;
    // Zero means that the record gets no "line" key at all.
    int line = 0;  // a no-reply's or a line-refused's line
    std::string host = "pc1";
    // Set to an object on purpose: a default Json is null, and the record would then say "tags":
    // null instead of {}.
    Json tags = Json::object();
};

// Several outcomes share status 8, so the status alone does not tell them apart. An outcome
// missing from the table makes at() throw, so a misspelt name in a case cannot slip into a log
// unnoticed.
int ExitFor(const std::string& outcome) {
    static const std::map<std::string, int> exits{{"success", 0},
                                                  {"port-cannot-be-opened", 2},
                                                  {"no-answer", 3},
                                                  {"no-reply", 4},
                                                  {"file-cannot-be-opened", 5},
                                                  {"invalid-firmware", 6},
                                                  {"port-went-away", 7},
                                                  {"lost", 8},
                                                  {"log-cannot-be-written", 9},
                                                  {"cancelled", 130},
                                                  {"line-refused", 10},
                                                  {"refused-by-hook", 8},
                                                  {"serial-already-loaded", 8},
                                                  {"serial-refused", 8}};
    return exits.at(outcome);
}

// Writes one record as one line: dump() without an indent puts no line breaks in, and the newline
// at the end separates it from the next record. The time, started and ended fields all take the
// board's start, so the duration comes from "seconds" and not from the difference of the two
// times.
std::string RecordLine(const Board& board) {
    Json record = {{"schema", 1},
                   {"time", board.started},
                   {"port", "COM1"},
                   {"device", "/dev/ttyS0"},
                   {"tags", board.tags},
                   {"run_id", "3f2b8c1e-7d4a-4c2e-9b1f-0e6d5a4c3b21"},
                   {"sequence", board.sequence},
                   {"version", "1.01"},
                   {"host", board.host},
                   {"file", "Velmora8.hex"},
                   {"size", 148},
                   {"sha256", std::string(64, 'a')},
                   {"lines_total", 4},
                   {"lines_sent", board.outcome == "success" ? 4 : 0},
                   {"outcome", board.outcome},
                   {"exit", ExitFor(board.outcome)},
                   {"started", board.started},
                   {"ended", board.started},
                   {"seconds", board.seconds},
                   {"serial", board.serial ? Json(*board.serial) : Json(nullptr)}};
    // The key is left out rather than written as 0, so that a board without a failed line adds
    // nothing to failed_lines.
    if (board.line > 0) record["line"] = board.line;
    return record.dump() + "\n";
}

// The lines stand in the order of the boards given, which need not be the order of their start
// times; one case depends on that.
std::string Log(const std::vector<Board>& boards) {
    std::string log;
    for (const Board& board : boards) log += RecordLine(board);
    return log;
}

// The figures of a set of boards with nothing in them.
Json Figures(int boards, int serials, int loaded, int failed, Json firstPassYield, Json byOutcome,
             Json failedLines, Json median, Json p95, Json perHour) {
    // The yield, the median and p95 are Json rather than double so that a period without boards
    // can expect null for them.
    return {{"boards", boards},
            {"serials", serials},
            {"loaded", loaded},
            {"failed", failed},
            {"first_pass_yield", firstPassYield},
            {"by_outcome", byOutcome},
            {"failed_lines", failedLines},
            {"seconds", {{"median", median}, {"p95", p95}}},
            {"per_hour", perHour}};
}

// The hour is the text of the hour's start in UTC, and a report lists such entries in an array
// under per_hour.
Json Hour(const char* hour, int loaded, int failed) {
    return {{"hour", hour}, {"loaded", loaded}, {"failed", failed}};
}

// Every difference between the two, by its path; numbers within 1e-9.
void ExpectSame(const Json& expected, const Json& actual, const std::string& path = "") {
    // Integers and floating-point numbers are both numbers here, so 1 and 1.0 agree, and a yield
    // such as 1.0 / 3 need not survive printing and parsing to the last bit.
    if (expected.is_number() && actual.is_number()) {
        EXPECT_NEAR(expected.get<double>(), actual.get<double>(), 1e-9) << path;
        return;
    }
    if (expected.is_object() && actual.is_object()) {
        // A missing key is recorded as a failure and the loop goes on, so that one run shows the
        // other differences too. The check must come before actual[key], because a const Json may
        // not be indexed by a key it lacks.
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                ADD_FAILURE() << path << "/" << key << " is missing";
                continue;
            }
            ExpectSame(value, actual[key], path + "/" + key);
        }
        // The loop above sees only expected keys; without this one, an extra outcome or group in
        // the report would pass.
        for (const auto& [key, value] : actual.items()) {
            EXPECT_TRUE(expected.contains(key)) << path << "/" << key << " should not be there";
        }
        return;
    }
    // Arrays of different lengths skip this block and reach the last comparison, which prints both
    // whole. Inside it, each index is therefore valid for both.
    if (expected.is_array() && actual.is_array() && expected.size() == actual.size()) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ExpectSame(expected[i], actual[i], path + "/" + std::to_string(i));
        }
        return;
    }
    // Reached by strings, booleans, nulls and values of different kinds, so an expected null
    // against an actual 0 fails here.
    EXPECT_EQ(expected, actual) << path;
}

struct ReportCase : NamedCase {
    std::string log;
    std::vector<std::string> options;
    Json expected;
};

// Works on its own copy of the figures. The count belongs to the whole report, so the figures
// inside a group are built without it.
Json WithoutRecords(Json figures, int notRecords) {
    figures["not_records"] = notRecords;
    return figures;
}

// Makes one board for each outcome, all started in the same hour. The single success among 14
// boards gives the expected yield of 1/14.
std::vector<Board> EachOutcome() {
    const char* outcomes[] = {"success",
                              "port-cannot-be-opened",
                              "no-answer",
                              "no-reply",
                              "file-cannot-be-opened",
                              "invalid-firmware",
                              "port-went-away",
                              "lost",
                              "log-cannot-be-written",
                              "cancelled",
                              "line-refused",
                              "refused-by-hook",
                              "serial-already-loaded",
                              "serial-refused"};
    std::vector<Board> boards;
    // The bound must match the length of the outcomes array above; a new outcome needs both
    // changed, along with the table in ExitFor and the expected figures.
    for (int i = 0; i < 14; ++i) {
        Board board;
        board.sequence = i + 1;
        board.outcome = outcomes[i];
        // The seconds run from 1 to 14. The median is halfway between 7 and 8, so 7.5. The
        // report's p95 is interpolated: position 0.95 * 13 = 12.35 counted from zero lies between
        // 13 and 14, which gives 13.35.
        board.seconds = i + 1;
        // Two different line numbers, so that failed_lines is expected to hold two entries of one
        // each, "7" and "3".
        if (board.outcome == "no-reply") board.line = 7;
        if (board.outcome == "line-refused") board.line = 3;
        boards.push_back(board);
    }
    return boards;
}

// The start time is a parameter because the first record of a serial, the one that decides the
// first-pass yield, is found by time.
Board Serial(const char* serial, const char* outcome, const char* started, int line = 0) {
    Board board;
    board.serial = serial;
    board.outcome = outcome;
    board.started = started;
    board.line = line;
    return board;
}

Board OnHost(const char* host, const char* outcome, double seconds) {
    Board board;
    board.host = host;
    board.outcome = outcome;
    board.seconds = seconds;
    return board;
}

Board Tagged(const char* station, const char* outcome) {
    Board board;
    board.outcome = outcome;
    // A null station leaves the tags an empty object, which is how a board without the tag asked
    // for by --by is made.
    if (station) board.tags = {{"station", station}};
    return board;
}

// Through RecordLine the time given here also becomes the record's "time" and "ended".
Board StartedAt(const char* started) {
    Board board;
    board.started = started;
    return board;
}

// Six lines that each fail to be a board record in another way: no JSON, an event record, another
// schema number, an array, a record short of most fields, and JSON cut off in the middle. The case
// that uses them expects exactly 6, so a line added here changes that figure.
const std::string BrokenLines =
    "not json at all\n"
    "{\"schema\":1,\"time\":\"2026-03-02T08:15:00.000Z\",\"port\":\"COM1\",\"device\":null,"
    "\"tags\":{},\"event\":\"outcome\",\"outcome\":\"success\"}\n"
    "{\"schema\":2,\"host\":\"pc1\"}\n"
    "[1,2,3]\n"
    "{\"schema\":1,\"run_id\":\"x\",\"sequence\":1,\"outcome\":\"success\"}\n"
    "{\"schema\":1,\"truncated\":\n";

// Starts from a full board record, so that it differs from one by its kind and by the missing
// outcome. It must be passed over silently: neither a board nor one of the lines that are no
// record.
std::string StationRecord() {
    Json record = Json::parse(RecordLine(Board{}));
    record["kind"] = "station-start";
    record.erase("outcome");
    return record.dump() + "\n";
}

// A record that states its kind as "board" must count just like those from RecordLine, which have
// no kind at all.
std::string KindBoard(int sequence) {
    Board board;
    board.sequence = sequence;
    Json record = Json::parse(RecordLine(board));
    record["kind"] = "board";
    // Fields added later to schema 1 change nothing.
    record["replies"] = 4;
    return record.dump() + "\n";
}

// Stands for figures expected as {}; a default Json would be null and would not match.
const Json Empty = Json::object();

class ReportLog : public ::testing::TestWithParam<ReportCase> {
protected:
    TempFolder folder;
};

// Runs the loader on the case's log with --json and compares the whole report, so an unexpected
// figure fails as well as a wrong one. The checks before the comparison are fatal: after a failed
// run, or without exactly one line of output, there is nothing sensible to parse.
TEST_P(ReportLog, JsonHoldsEachFigureOfTheLog) {
    folder.WriteFile("loads.log", GetParam().log);
    std::vector<std::string> arguments{"--report", "loads.log", "--json"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const LoaderResult result = RunLoader(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> lines = result.OutLines();
    ASSERT_EQ(lines.size(), 1u) << result.out;
    ExpectSame(GetParam().expected, Json::parse(lines[0]));
}

// Some expected figures, worked out. Seconds 1, 1, 1, 180 put p95 at position 0.95 * 3 = 2.85, so
// 1 + 0.85 * 179 = 153.15. With serials, the yield counts each serial once by its earliest record:
// SN-1 failed first and SN-2 loaded first, hence 0.5 although two of three records are loads. The
// empty line after the broken ones is not counted, so they stay 6. Since 09:00+01:00 is 08:00Z and
// belongs to the period, while 09:00Z ends it, two of the four boards remain.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportLog,
    ::testing::Values(
        ReportCase{{"EachOutcome"},
                   Log(EachOutcome()),
                   {},
                   WithoutRecords(Figures(14, 0, 1, 13, 1.0 / 14,
                                          {{"success", 1},
                                           {"port-cannot-be-opened", 1},
                                           {"no-answer", 1},
                                           {"no-reply", 1},
                                           {"file-cannot-be-opened", 1},
                                           {"invalid-firmware", 1},
                                           {"port-went-away", 1},
                                           {"lost", 1},
                                           {"log-cannot-be-written", 1},
                                           {"cancelled", 1},
                                           {"line-refused", 1},
                                           {"refused-by-hook", 1},
                                           {"serial-already-loaded", 1},
                                           {"serial-refused", 1}},
                                          {{"7", 1}, {"3", 1}}, 7.5, 13.35,
                                          {Hour("2026-03-02T08:00Z", 1, 13)}),
                                  0)},
        ReportCase{{"BoardsWithoutSerialsCountOneEach"},
                   Log({Board{}, Board{}, Board{}, OnHost("pc1", "no-answer", 180)}),
                   {},
                   WithoutRecords(Figures(4, 0, 3, 1, 0.75, {{"success", 3}, {"no-answer", 1}},
                                          Empty, 1.0, 153.15, {Hour("2026-03-02T08:00Z", 3, 1)}),
                                  0)},
        ReportCase{{"ASerialFailedThenLoadedIsNoFirstPass"},
                   Log({Serial("SN-1", "no-reply", "2026-03-02T08:10:00.000Z", 3),
                        Serial("SN-1", "success", "2026-03-02T08:20:00.000Z"),
                        Serial("SN-2", "success", "2026-03-02T08:30:00.000Z")}),
                   {},
                   WithoutRecords(Figures(3, 2, 2, 1, 0.5, {{"success", 2}, {"no-reply", 1}},
                                          {{"3", 1}}, 1.0, 1.0, {Hour("2026-03-02T08:00Z", 2, 1)}),
                                  0)},
        ReportCase{{"TheFirstRecordIsTheEarliestStartedNotTheFirstInTheFile"},
                   Log({Serial("SN-1", "success", "2026-03-02T09:00:00.000Z"),
                        Serial("SN-1", "no-answer", "2026-03-02T08:59:59.999Z")}),
                   {},
                   WithoutRecords(
                       Figures(2, 1, 1, 1, 0.0, {{"success", 1}, {"no-answer", 1}}, Empty, 1.0, 1.0,
                               {Hour("2026-03-02T08:00Z", 0, 1), Hour("2026-03-02T09:00Z", 1, 0)}),
                       0)},
        ReportCase{
            {"TwoHostsByHost"},
            Log({OnHost("pc1", "success", 2), OnHost("pc2", "port-went-away", 4),
                 OnHost("pc1", "success", 6), OnHost("pc2", "success", 8)}),
            {"--by", "host"},
            [] {
                // The seconds of both hosts together are 2, 4, 6, 8: the median is 5, and p95 is 6
                // + 0.85 * 2 = 7.7.
                Json report = WithoutRecords(
                    Figures(4, 0, 3, 1, 0.75, {{"success", 3}, {"port-went-away", 1}}, Empty, 5.0,
                            7.7, {Hour("2026-03-02T08:00Z", 3, 1)}),
                    0);
                // Each group's figures come from its own boards and are not shares of the total:
                // pc1 has 2 and 6, so its p95 is 2 + 0.95 * 4 = 5.8, and pc2 has 4 and 8, which
                // gives 7.8.
                report["groups"] = {
                    {"host",
                     {{"pc1", Figures(2, 0, 2, 0, 1.0, {{"success", 2}}, Empty, 4.0, 5.8,
                                      {Hour("2026-03-02T08:00Z", 2, 0)})},
                      {"pc2", Figures(2, 0, 1, 1, 0.5, {{"success", 1}, {"port-went-away", 1}},
                                      Empty, 6.0, 7.8, {Hour("2026-03-02T08:00Z", 1, 1)})}}}};
                return report;
            }()},
        ReportCase{
            {"ByTagWithBoardsWithoutIt"},
            Log({Tagged("1", "success"), Tagged(nullptr, "no-answer"), Tagged("1", "cancelled")}),
            {"--by", "station"},
            [] {
                // A cancelled board counts as failed, so one load in three boards gives the yield
                // of 1/3.
                Json report =
                    WithoutRecords(Figures(3, 0, 1, 2, 1.0 / 3,
                                           {{"success", 1}, {"no-answer", 1}, {"cancelled", 1}},
                                           Empty, 1.0, 1.0, {Hour("2026-03-02T08:00Z", 1, 2)}),
                                   0);
                // The board without the tag is kept under the empty key, so that the groups'
                // boards, 2 and 1, still add up to the total of 3.
                report["groups"] = {
                    {"station",
                     {{"1", Figures(2, 0, 1, 1, 0.5, {{"success", 1}, {"cancelled", 1}}, Empty, 1.0,
                                    1.0, {Hour("2026-03-02T08:00Z", 1, 1)})},
                      {"", Figures(1, 0, 0, 1, 0.0, {{"no-answer", 1}}, Empty, 1.0, 1.0,
                                   {Hour("2026-03-02T08:00Z", 0, 1)})}}}};
                return report;
            }()},
        ReportCase{{"BrokenLinesAreCountedAndPassedOver"},
                   BrokenLines + Log({Board{}}) + "\n",
                   {},
                   WithoutRecords(Figures(1, 0, 1, 0, 1.0, {{"success", 1}}, Empty, 1.0, 1.0,
                                          {Hour("2026-03-02T08:00Z", 1, 0)}),
                                  6)},
        ReportCase{{"AStationsOwnRecordsAreNoBoards"},
                   StationRecord() + KindBoard(1) + KindBoard(2),
                   {},
                   WithoutRecords(Figures(2, 0, 2, 0, 1.0, {{"success", 2}}, Empty, 1.0, 1.0,
                                          {Hour("2026-03-02T08:00Z", 2, 0)}),
                                  0)},
        ReportCase{
            {"SinceIsInclusiveUntilIsNot"},
            Log({StartedAt("2026-03-02T07:59:59.999Z"), StartedAt("2026-03-02T08:00:00.000Z"),
                 StartedAt("2026-03-02T08:59:59.999Z"), StartedAt("2026-03-02T09:00:00.000Z")}),
            {"--since", "2026-03-02T09:00+01:00", "--until", "2026-03-02T09:00:00Z"},
            WithoutRecords(Figures(2, 0, 2, 0, 1.0, {{"success", 2}}, Empty, 1.0, 1.0,
                                   {Hour("2026-03-02T08:00Z", 2, 0)}),
                           0)},
        ReportCase{{"NoBoardInThePeriod"},
                   Log({Board{}}),
                   {"--since", "2026-03-03"},
                   WithoutRecords(Figures(0, 0, 0, 0, nullptr, Empty, Empty, nullptr, nullptr,
                                          Json::array()),
                                  0)}),
    CaseName());

class Report : public ::testing::Test {
protected:
    TempFolder folder;
};

// The text report, over two logs at once: figures are summed across both, while line numbers start
// again in each file. Two of the three boards are loaded, hence 66.7 %. Lines that are no record
// do not change the exit status.
TEST_F(Report, NamesEachLineThatIsNoRecordAndGoesOn) {
    folder.WriteFile("a.log", Log({Board{}}) + "garbage\n" + Log({OnHost("pc2", "lost", 3)}));
    folder.WriteFile("b.log", "{\"schema\":1}\n" + Log({Board{}}));
    const LoaderResult result = RunLoader({"--report", "a.log", "b.log"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Compared whole, so that any further message on the error stream fails the test too.
    EXPECT_EQ(result.err, "a.log: Zeile 2: kein Datensatz\nb.log: Zeile 1: kein Datensatz\n");
    for (const char* figure :
         {"boards: 3\n", "loaded: 2\n", "failed: 1\n", "first-pass yield: 66.7 %\n", "  lost: 1\n",
          "lines that are no record: 2\n", "  2026-03-02T08:00Z: 2 loaded, 1 failed\n"}) {
        EXPECT_NE(result.out.find(figure), std::string::npos) << figure << "in\n" << result.out;
    }
}

// The first log is readable and has a board, yet the output must stay empty: no report over a part
// of the logs.
TEST_F(Report, AMissingLogExitsFiveAndReportsNothing) {
    folder.WriteFile("a.log", Log({Board{}}));
    const LoaderResult result = RunLoader({"--report", "a.log", "missing.log", "--json"});
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_EQ(result.out, "");
    // The literal is split after the two bytes of the umlaut because a hex escape takes every hex
    // digit that follows; unsplit, the "ff" of the word would become part of it.
    EXPECT_EQ(result.err,
              "Datei missing.log kann nicht ge\xC3\xB6"
              "ffnet werden!\n");
}

TEST_F(Report, ReadsStandardInputForADash) {
    folder.WriteFile("a.log", Log({Board{}, OnHost("pc1", "no-answer", 2)}) + "x\n");
    // Goes through a shell for the redirection of standard input. The bare names a.log and err.txt
    // depend on the test's folder being the working directory, and the quotes keep a program path
    // with spaces in one piece.
    std::FILE* pipe = popen(
        (std::string("'") + VELMORA8_LOAD_PROGRAM + "' --report - --json <a.log 2>err.txt").c_str(),
        "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    // Called after the output was read to its end, so the loader is not cut off while writing; the
    // result is its exit status as the shell passes it on.
    ASSERT_EQ(pclose(pipe), 0);
    const Json report = Json::parse(out);
    EXPECT_EQ(report["boards"], 2);
    EXPECT_EQ(report["failed"], 1);
    EXPECT_EQ(report["not_records"], 1);
    // Standard input has no file name, so the message says "stdin" where a log's name would stand.
    EXPECT_EQ(folder.ReadFile("err.txt"), "stdin: Zeile 3: kein Datensatz\n");
}

TEST_F(Report, PageHoldsTheFiguresAndTheFourChartsAndNothingFromElsewhere) {
    // The host's name holds characters that mean something in HTML, so the page must show it as
    // &lt;b&gt;&amp; and nowhere as it is.
    Board odd = OnHost("<b>&", "no-reply", 61);
    odd.line = 12;
    folder.WriteFile("a.log",
                     Log({Board{}, odd, Serial("SN-1", "success", "2026-03-02T09:10:00.000Z")}));
    const LoaderResult result = RunLoader({"--report", "a.log", "--html", "page.html"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string page = folder.ReadFile("page.html");
    // The svg tags are searched without their closing bracket, so that further attributes may
    // follow the id.
    for (const char* part :
         {"<svg id=\"per-hour\"", "<svg id=\"yield-per-group\"", "<svg id=\"time-distribution\"",
          "<svg id=\"failures-by-outcome\"", "<h2>Baugruppen je Stunde</h2>",
          "<h2>Erstausbeute je Gruppe</h2>", "<h2>Fehler nach Ergebnis</h2>",
          "<meta charset=\"utf-8\">", "&lt;b&gt;&amp;", "no-reply", "66.7 %"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(page.find("<b>&"), std::string::npos) << "a host's name is escaped";
    // An opening tag without its bracket also catches a script or link that carries attributes.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    // The only address is the SVG namespace, which is a name, not a fetch.
    std::size_t at = 0;
    // Looks at each place where "http" occurs; 26 is the length of the namespace's name. Moving on
    // by one is needed because find would otherwise return the same place for ever.
    while ((at = page.find("http", at)) != std::string::npos) {
        EXPECT_EQ(page.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at, 40);
        ++at;
    }
}

// The folder in the path does not exist, and the loader is expected to refuse rather than create
// it. The message names the path as it was given.
TEST_F(Report, APageThatCannotBeWrittenExitsNine) {
    folder.WriteFile("a.log", Log({Board{}}));
    const LoaderResult result =
        RunLoader({"--report", "a.log", "--html", "no-such-folder/page.html"});
    EXPECT_EQ(result.exitStatus, 9);
    EXPECT_EQ(result.err, "Bericht no-such-folder/page.html kann nicht geschrieben werden!\n");
}

struct UsageCase : NamedCase {
    std::vector<std::string> arguments;
};

class ReportUsage : public ::testing::TestWithParam<UsageCase> {};

// The log exists, so a refusal must come from the arguments: a missing log would exit with 5. The
// wording is left open, and it is enough that something is said on the error stream and nothing on
// the output.
TEST_P(ReportUsage, IsRefusedWithStatusOne) {
    TempFolder folder;
    folder.WriteFile("a.log", Log({Board{}}));
    const LoaderResult result = RunLoader(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
}

// Each case breaks one rule: an option that needs --report, a time that is none, a mode that
// cannot go with a report, or something empty or given twice. February 30 has the right form, so
// the days of the month must be checked as well.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportUsage,
    ::testing::Values(
        UsageCase{{"ByWithoutReport"}, {"--by", "host"}},
        UsageCase{{"HtmlWithoutReport"}, {"--html", "page.html"}},
        UsageCase{{"ReportWithoutLog"}, {"--report"}},
        UsageCase{{"SinceNotATime"}, {"--report", "a.log", "--since", "yesterday"}},
        UsageCase{{"UntilAfterTheDaysOfItsMonth"}, {"--report", "a.log", "--until", "2026-02-30"}},
        UsageCase{{"ReportInAStation"}, {"--report", "a.log", "--repeat"}},
        UsageCase{{"ReportAndCheckOnly"}, {"--report", "a.log", "--check-only"}},
        UsageCase{{"EmptyKey"}, {"--report", "a.log", "--by", ""}},
        UsageCase{{"LogTwice"}, {"--report", "a.log", "a.log"}},
        UsageCase{{"KeyTwice"}, {"--report", "a.log", "--by", "host", "--by", "host"}}),
    CaseName());

// Another test file has a TimeCase with other fields; the unnamed namespace keeps the two types
// apart.
struct TimeCase : NamedCase {
    std::string text;
    // Nothing stands for text that is refused. A negative number could not, because -1 is a valid
    // time, the millisecond before 1970.
    std::optional<long long> epochMs;
};

class IsoTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(IsoTime, ReadsAsUtcMilliseconds) {
    EXPECT_EQ(ParseIsoTime(GetParam().text), GetParam().epochMs);
}

// 2026-03-02T08:15:04.127Z is 1772439304127 ms after 1970.
constexpr long long Moment = 1772439304127;

// The differences from Moment follow from what the text leaves out. A fraction of .1 is 100 ms, so
// 27 less than .127; minutes alone drop 4127 ms; a date alone drops 8 h 15 min 4.127 s, which is
// 29704127 ms. Digits beyond the milliseconds are cut off, so .127999 is still 127. An offset is
// taken away to get UTC: 03:15 at -0500 is 08:15.
INSTANTIATE_TEST_SUITE_P(
    Report, IsoTime,
    ::testing::Values(TimeCase{{"Record"}, "2026-03-02T08:15:04.127Z", Moment},
                      TimeCase{{"NoMilliseconds"}, "2026-03-02T08:15:04Z", Moment - 127},
                      TimeCase{{"Microseconds"}, "2026-03-02T08:15:04.127999Z", Moment},
                      TimeCase{{"OneDigit"}, "2026-03-02T08:15:04.1Z", Moment - 27},
                      TimeCase{{"NoZoneIsUtc"}, "2026-03-02T08:15:04.127", Moment},
                      TimeCase{{"SpaceForT"}, "2026-03-02 08:15:04.127Z", Moment},
                      TimeCase{{"Minutes"}, "2026-03-02T08:15Z", Moment - 4127},
                      TimeCase{{"DateAlone"}, "2026-03-02", Moment - 29704127},
                      TimeCase{{"OffsetEast"}, "2026-03-02T09:15:04.127+01:00", Moment},
                      TimeCase{{"OffsetWestNoColon"}, "2026-03-02T03:15:04.127-0500", Moment},
                      TimeCase{{"LeapDay"}, "2024-02-29", 1709164800000},
                      TimeCase{{"BeforeNineteenSeventy"}, "1969-12-31T23:59:59.999Z", -1},
                      TimeCase{{"NoLeapDay"}, "2026-02-29", std::nullopt},
                      TimeCase{{"Hour24"}, "2026-03-02T24:00Z", std::nullopt},
                      TimeCase{{"Month13"}, "2026-13-01", std::nullopt},
                      TimeCase{{"Words"}, "yesterday", std::nullopt},
                      TimeCase{{"Empty"}, "", std::nullopt},
                      TimeCase{{"TrailingText"}, "2026-03-02T08:15Zx", std::nullopt},
                      TimeCase{{"DotWithoutDigits"}, "2026-03-02T08:15:04.Z", std::nullopt},
                      TimeCase{{"ShortYear"}, "26-03-02", std::nullopt}),
    CaseName());

TEST(ReportHours, AreTheHoursStartInUtc) {
    EXPECT_EQ(HourText(Moment), "2026-03-02T08:00Z");
    // The hour is rounded down, not toward zero, so a time before 1970 falls in the hour that
    // began before it and not in the first hour of 1970.
    EXPECT_EQ(HourText(-1), "1969-12-31T23:00Z");
    // Moment lies 15 min 4 s 127 ms after its full hour, so that is what must be taken off.
    EXPECT_EQ(HourStart(Moment), Moment - (15 * 60 + 4) * 1000 - 127);
}

}  // namespace
