// velmora8-load as a script runs it: the built program as a process of its
// own, against simulated boards on real pseudo-terminals, its exit status,
// its output on pipes and what each board received.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "case_name.h"
#include "firmware.h"
#include "loader_helpers.h"
#include "loader_process.h"
#include "port_error_text.h"
#include "sim_board.h"

// Handed to posix_spawn below, so that the program started there gets the test's own environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The plain good run: 31 lines, thirty records and the end-of-file record, arrive in order after a
// single probe. Standard error is compared as a whole, so any further message would fail the test.
TEST_F(Loader, SendsTheFileThroughCom1AndReportsSuccess) {
    const auto lines = Firmware(30);
    WriteFirmware(lines);
    folder.StartBoard(1);

    const LoaderResult result = RunLoader({"--port", "COM1"});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(folder.LinesAfter(static_cast<int>(lines.size())), lines);
    EXPECT_EQ(folder.ProbesReceived(), 1);
    EXPECT_EQ(folder.MissingAcknowledgements(), 0);
    EXPECT_EQ(result.err, Succeeded + "\n");
}

// With 100 lines a tenth is exactly ten lines, so the expected output has 12 lines: the start, ten
// steps from 10/100 to 100/100 and the outcome.
TEST_F(Loader, ProgressOnAPipeIsTheStartEveryTenthAndTheOutcome) {
    const auto lines = Firmware(99);  // 100 lines
    WriteFirmware(lines);
    folder.StartBoard(1);

    const LoaderResult result = RunLoader({"--port", "COM1"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> expected{"COM1: start, 100 lines, SHA-256 " +
                                      Sha256Of(JoinLines(lines)).substr(0, 12)};
    for (int tenth = 1; tenth <= 10; ++tenth) {
        const std::string prefix = "COM1: " + std::to_string(tenth * 10) + "/100 lines, " +
                                   std::to_string(tenth * 10) + "%, ";
        // The text ends at the comma after the percentage; what follows it on the line is left out
        // of the comparison.
        expected.push_back(prefix);
    }
    expected.push_back("COM1: success, 100/100 lines, ");
    const auto got = result.OutLines();
    // Has to be an ASSERT: the loop below uses the index of got for expected too, and would run
    // past its end if there were more lines than expected.
    ASSERT_EQ(got.size(), expected.size()) << result.out;
    EXPECT_EQ(got[0], expected[0]);
    for (std::size_t i = 1; i < got.size(); ++i) {
        // Only as much of the line is compared as expected holds; the first line, above, has to
        // match in full.
        EXPECT_EQ(got[i].substr(0, expected[i].size()), expected[i]) << "line " << i;
        EXPECT_EQ(got[i].find('\x1b'), std::string::npos) << "no terminal control on a pipe";
    }
}

TEST_F(Loader, OnATerminalOneLiveLineIsRedrawnInPlace) {
    // 40 lines make the halfway point exact: 20/40 is 50%, which fills 12 of the bar's 24 places.
    const auto lines = Firmware(39);  // 40 lines
    WriteFirmware(lines);
    folder.StartBoard(1);

    LoaderProcess loader({"--port", "COM1"}, true);
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The terminal turns each line end into CR LF; the redraws are the
    // carriage returns before them.
    EXPECT_EQ(result.OutLines().size(), 1u) << result.out;
    // The output ends in CR LF, so the search starts at size - 3, just before that CR, and finds
    // the one that began the last redraw. For "a\rbc\r\n", of size 6, it starts at index 3, finds
    // the CR at 1 and leaves "bc\r\n".
    const std::string last = result.out.substr(result.out.rfind('\r', result.out.size() - 3) + 1);
    const std::string fullBar = "COM1  [" + std::string(24, '#') + "] ";
    EXPECT_EQ(last.substr(0, fullBar.size()), fullBar) << last;
    EXPECT_TRUE(Contains(last, "40/40  100%")) << last;
    EXPECT_TRUE(Contains(last, "Geladen")) << "the outcome in German: " << last;
    EXPECT_TRUE(Contains(result.out,
                         "COM1  [" + std::string(12, '#') + std::string(12, '.') + "] 20/40   50%"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, " left")) << "time left from the pace so far";
}

TEST_F(Loader, WithoutPortOrFileUsesTheSettingFileAndVelmora8Hex) {
    const auto lines = Firmware(5);
    WriteFirmware(lines);
    // The number alone, with a CR LF end, selects COM1; neither --port nor --file is given in this
    // run.
    folder.WriteFile("Velmora8.cfg", "1\r\n");
    folder.StartBoard(1);

    const LoaderResult result = RunLoader({});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(folder.LinesAfter(static_cast<int>(lines.size())), lines);
}

TEST_F(Loader, OpensAnyDeviceByItsPathAndSendsTheNamedFile) {
    const auto lines = Firmware(12);
    // Bare LF line ends in the file: the lines the board gets are the same ones.
    folder.WriteFile("other.hex", JoinLines(lines, "\n"));
    PtyBoard board;

    const LoaderResult result = RunLoader({"--port", board.path(), "--file", "other.hex"});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The loader may have exited before the board has read the last acknowledgement from its
    // terminal, so the board gets up to two seconds before its lines are compared.
    board.board.WaitForAcknowledgements(static_cast<int>(lines.size()), 2s);
    EXPECT_EQ(board.board.Lines(), lines);
}

TEST_F(Loader, AnUnopenablePortIsReportedAtOnceAndNamed) {
    WriteFirmware(Firmware(3));
    // The 20 seconds stand for "at once": a loader that kept trying the port would be killed then
    // and give exitStatus -1 instead of 2.
    const LoaderResult result = RunLoader({"--port", "/dev/velmora8-no-such-device"}, 20);

    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(result.err, PortErrorLine("/dev/velmora8-no-such-device") +
                              "\nDas Ger\xC3\xA4t gibt es nicht.\n");
}

TEST_F(Loader, AComEntryLeadingNowhereIsReportedAsThatInterface) {
    WriteFirmware(Firmware(3));
    // COM1 has a working board, so that a loader turning to another interface than the one asked
    // for would be noticed by the bytes received there.
    folder.StartBoard(1);
    // A link to an adapter that has been unplugged (without any COM2 entry
    // the system's second serial device would be tried, which may exist).
    std::filesystem::create_symlink("unplugged-adapter", "COM2");
    const LoaderResult result = RunLoader({"--port", "COM2"}, 20);

    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, PortErrorLine("COM2"))) << result.err;
    // COM1 heard nothing: the failure of COM2 did not send the download elsewhere.
    EXPECT_EQ(folder.RawReceived(), "");
}

// What goes wrong before anything may be sent: the board hears nothing at
// all, not even the probe.
struct EarlyFailure : NamedCase {
    // Added after "--port COM1", so the case PortWithoutName runs with "--port COM1 --port", the
    // last option lacking its value.
    std::vector<std::string> arguments;
    std::string file;  // written as Velmora8.hex unless empty
    int exitStatus;
    std::string message;  // a part of standard error
};

class LoaderEarlyFailure : public Loader, public ::testing::WithParamInterface<EarlyFailure> {};

TEST_P(LoaderEarlyFailure, SendsNothing) {
    const EarlyFailure& failure = GetParam();
    // With an empty text no file is written at all, which is how the case NoFirmwareFile gets its
    // missing file.
    if (!failure.file.empty()) folder.WriteFile("Velmora8.hex", failure.file);
    // A board that would answer is there in each case, so the silence checked below comes from the
    // loader and not from a missing partner.
    folder.StartBoard(1);
    std::vector<std::string> arguments{"--port", "COM1"};
    arguments.insert(arguments.end(), failure.arguments.begin(), failure.arguments.end());

    const LoaderResult result = RunLoader(arguments, 20);

    EXPECT_EQ(result.exitStatus, failure.exitStatus) << result.err;
    EXPECT_TRUE(Contains(result.err, failure.message)) << result.err;
    // The raw bytes catch anything sent, even what the board would not recognise as a probe or a
    // line.
    EXPECT_EQ(folder.RawReceived(), "");
    EXPECT_EQ(folder.ProbesReceived(), 0);
}

// Four lines: three data records and the end-of-file record. Cases about wrong arguments use it so
// that the file cannot be the reason for their failure. EndOfFileRecord, an inline variable of the
// header, is initialised before this constant and can be used in building it.
const std::string Valid = JoinLines(Firmware(3));
const std::string InvalidLine = "Ung\xC3\xBCltige Zeile in Datei Velmora8.hex!\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderEarlyFailure,
    ::testing::Values(EarlyFailure{"UnknownOption", {"--speed", "fast"}, Valid, 1, "--speed"},
                      EarlyFailure{"PortWithoutName", {"--port"}, Valid, 1, "--port"},
                      EarlyFailure{"NoFirmwareFile",
                                   {},
                                   "",
                                   5,
                                   "Datei Velmora8.hex kann nicht ge\xC3\xB6"
                                   "ffnet werden!"},
                      EarlyFailure{"NamedFileMissing",
                                   {"--file", "missing.hex"},
                                   Valid,
                                   5,
                                   "Datei missing.hex kann nicht ge\xC3\xB6"
                                   "ffnet werden!"},
                      EarlyFailure{"BadChecksum",
                                   {},
                                   HexRecord(0, 16) + "\r\n" + HexRecord(16, 16).substr(0, 41) +
                                       "00\r\n" + EndOfFileRecord + "\r\n",
                                   6,
                                   InvalidLine + "Zeile 2: Pr\xC3\xBC"
                                                 "fsumme falsch\n"},
                      EarlyFailure{"NoEndOfFileRecord",
                                   {},
                                   JoinLines(HexLines(4)),
                                   6,
                                   "Zeile 5: Dateiende-Datensatz fehlt"},
                      EarlyFailure{"LineAfterEndOfFile",
                                   {},
                                   Valid + HexRecord(64, 16) + "\r\n",
                                   6,
                                   "Zeile 5: Datensatz nach dem Dateiende-Datensatz"},
                      EarlyFailure{"LineTooLong",
                                   {},
                                   HexRecord(0, 20) + "\r\n" + EndOfFileRecord + "\r\n",
                                   6,
                                   "Zeile 1: 50 Zeichen"}),
    CaseName{});

TEST_F(Loader, AnInvalidNamedFileIsNamed) {
    folder.WriteFile("other.hex", "not a record\r\n" + EndOfFileRecord + "\r\n");
    folder.StartBoard(1);
    const LoaderResult result = RunLoader({"--port", "COM1", "--file", "other.hex"}, 20);
    EXPECT_EQ(result.exitStatus, 6) << result.err;
    // Just the first line is compared, the one that names the file; the reason follows after the
    // newline.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "Ung\xC3\xBCltige Zeile in Datei other.hex!");
}

TEST_F(Loader, AFileOfMoreThan16MiBIsRefusedWithItsSize) {
    // One byte over the limit: 16 * 1048576 + 1 = 16777217, the number the message has to contain.
    const std::size_t size = (std::size_t{16} << 20) + 1;
    // Newlines alone hold no record either, so the message checked below shows that the size is
    // what was reported, not the contents.
    folder.WriteFile("Velmora8.hex", std::string(size, '\n'));
    folder.StartBoard(1);
    // Unchecked too: the file is held in memory to be sent as it was read.
    for (const bool unchecked : {false, true}) {
        std::vector<std::string> arguments{"--port", "COM1"};
        if (unchecked) arguments.push_back("--no-check");
        const LoaderResult result = RunLoader(arguments, 20);
        EXPECT_EQ(result.exitStatus, 6) << (unchecked ? "unchecked" : "checked");
        EXPECT_TRUE(Contains(result.err,
                             "Datei Velmora8.hex ist zu gro\xC3\x9F"
                             " f\xC3\xBCr eine Firmware: " +
                                 std::to_string(size)))
            << result.err;
    }
    // Checked after both runs, so neither the checked nor the unchecked one sent a byte.
    EXPECT_EQ(folder.RawReceived(), "");
}

TEST_F(Loader, NoCheckSendsWhatTheCheckRefuses) {
    // Two reasons to be refused: a line that is no record, and no end-of-file record.
    const std::vector<std::string> lines{HexRecord(0, 16), "not a record", HexRecord(16, 16)};
    WriteFirmware(lines);
    folder.StartBoard(1);

    EXPECT_EQ(RunLoader({"--port", "COM1"}, 20).exitStatus, 6);
    // Must come before the second run, which does send to this same board.
    EXPECT_EQ(folder.RawReceived(), "");

    const LoaderResult result = RunLoader({"--port", "COM1", "--no-check"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The bad line arrives unchanged and in its place among the others.
    EXPECT_EQ(folder.LinesAfter(3), lines);
}

TEST_F(Loader, NoCheckWithoutFileProbesFirstAsTheWindowDoes) {
    folder.StartBoard(1);
    const LoaderResult result = RunLoader({"--port", "COM1", "--no-check"}, 20);
    EXPECT_EQ(result.exitStatus, 5) << result.err;
    // With --no-check the probe goes out before the file is opened, so the board has heard the
    // single "?" although the run ends with 5. In the case NoFirmwareFile above, with the check,
    // it hears nothing.
    EXPECT_EQ(folder.RawReceived(), "?");
}

TEST_F(Loader, JsonReportsEveryEventAsOneObjectALine) {
    const auto lines = Firmware(9);
    WriteFirmware(lines);
    folder.StartBoard(1);

    const LoaderResult result = RunLoader({"--port", "COM1", "--json"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto events = JsonLines(result);
    // Ten lines give 13 events: start, searching, one for each line and the outcome. The fixed
    // indexes below rely on this count and order.
    ASSERT_EQ(events.size(), lines.size() + 3) << result.out;
    // Every event names the run, the port and the device, stamped to the
    // millisecond; the time and the run id are the run's own.
    const std::string runId = events[0].value("run_id", "");
    EXPECT_EQ(runId.size(), 36u) << events[0];
    for (const Json& event : events) {
        EXPECT_EQ(event["schema"], 1) << event;
        EXPECT_EQ(event["run_id"], runId) << event;
        EXPECT_EQ(event.value("time", "").size(), 24u) << event;
    }
    // A copy without the two fields that differ from run to run. What is left is compared as a
    // whole, so a missing field fails the test and so does an additional one.
    Json start = events[0];
    start.erase("time");
    start.erase("run_id");
    // The parentheses around the object are needed: the preprocessor would take the commas between
    // the braces for further macro arguments.
    EXPECT_EQ(start, (Json{{"schema", 1},
                           {"event", "start"},
                           {"port", "COM1"},
                           {"device", "COM1"},
                           {"tags", Json::object()},
                           {"sequence", 1},
                           {"serial", nullptr},
                           {"file", "Velmora8.hex"},
                           {"lines_total", 10},
                           {"sha256", Sha256Of(JoinLines(lines))}}));
    EXPECT_EQ(events[1]["event"], "searching");
    EXPECT_EQ(events[1]["probes"], 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Two events come before the first line, so events[2] reports 1 line sent and events[11]
        // reports 10.
        const Json& event = events[2 + i];
        EXPECT_EQ(event["event"], "line");
        EXPECT_EQ(event["lines_sent"], i + 1);
        EXPECT_EQ(event["lines_total"], 10);
    }
    const Json& outcome = events.back();
    EXPECT_EQ(outcome["event"], "outcome");
    EXPECT_EQ(outcome["outcome"], "success");
    EXPECT_EQ(outcome["exit"], 0);
    EXPECT_EQ(outcome["lines_sent"], 10);
    EXPECT_EQ(outcome["lines_total"], 10);
    EXPECT_EQ(outcome["messages"], Json::array({Succeeded}));
}

// Uses posix_spawn itself because LoaderProcess keeps reading the output, while here the pipe must
// have no reader at all.
TEST_F(Loader, OutputNobodyReadsDoesNotStopTheDownload) {
    const auto lines = Firmware(30);
    WriteFirmware(lines);
    folder.StartBoard(1);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Closed before the program starts, so its very first write to standard output already finds
    // no reader.
    close(ends[0]);  // as `velmora8-load --json | head -n 1` once head is done
    const std::string program = VELMORA8_LOAD_PROGRAM;
    std::vector<std::string> arguments{program, "--json", "--port", "COM1"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output alone is replaced; standard error stays the test's own, so messages of the
    // program show up in the test's output.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; a
    // loader that did not provide for it would fail here.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The board must have the whole firmware, which a status of 0 alone would not show.
    EXPECT_EQ(folder.LinesAfter(static_cast<int>(lines.size())), lines);
}

TEST_F(Loader, SeveralBoardsOneOfThemFailing) {
    const auto lines = Firmware(20);
    WriteFirmware(lines);
    PtyBoard first;
    PtyBoard second;
    const std::string missing = "/dev/velmora8-no-such-device";

    const LoaderResult result =
        RunLoader({"--port", first.path(), "--port", missing, "--port", second.path()});

    // One failure among several boards gives a status of its own, 8, and not the 2 that a single
    // port which cannot be opened gives.
    EXPECT_EQ(result.exitStatus, 8) << result.err;
    for (PtyBoard* board : {&first, &second}) {
        // Both good boards get all 21 lines although the port between them on the command line
        // failed.
        board->board.WaitForAcknowledgements(static_cast<int>(lines.size()), 2s);
        EXPECT_EQ(board->board.Lines(), lines);
    }
    const auto out = result.OutLines();
    // The table begins at its header row, the line that starts with "port" and also contains
    // "outcome"; progress lines come before it.
    const auto header = std::find_if(out.begin(), out.end(), [](const std::string& line) {
        return line.rfind("port", 0) == 0 && Contains(line, "outcome");
    });
    // The header and three rows must be the last four lines. If there is no header the difference
    // is 0, and the ASSERT stops the test before header[1] is touched.
    ASSERT_EQ(out.end() - header, 4) << result.out;
    // rfind with position 0 can match at the start alone, so this asks whether the row begins with
    // the port. The rows stand in the order of the --port arguments.
    EXPECT_EQ(header[1].rfind(first.path(), 0), 0u);
    EXPECT_TRUE(Contains(header[1], "success") && Contains(header[1], "21/21")) << header[1];
    EXPECT_EQ(header[2].rfind(missing, 0), 0u);
    EXPECT_TRUE(Contains(header[2], "port-cannot-be-opened")) << header[2];
    EXPECT_TRUE(Contains(header[3], "success")) << header[3];
    // With several boards a message on standard error starts with the port it concerns, here even
    // where the message names the port itself.
    EXPECT_TRUE(Contains(result.err, missing + ": " + PortErrorLine(missing))) << result.err;
    EXPECT_TRUE(Contains(result.err, first.path() + ": " + Succeeded)) << result.err;
}

TEST_F(Loader, SeveralBoardsInJsonKeepEachBoardsEventsInOrder) {
    const auto lines = Firmware(15);
    WriteFirmware(lines);
    PtyBoard first;
    PtyBoard second;

    const LoaderResult result =
        RunLoader({"--json", "--port", first.path(), "--port", second.path()});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (const PtyBoard* board : {&first, &second}) {
        std::vector<std::string> kinds;
        int lastSent = 0;
        // The events of both boards come mixed in one output, so they are sorted out by port and
        // the order is judged for each board alone.
        for (const Json& event : JsonLines(result)) {
            if (event["port"] != board->path()) continue;
            kinds.push_back(event["event"]);
            if (event["event"] == "line") {
                // Counts up with the events, so a line that is missing, repeated or out of order
                // fails at the spot where it happens.
                EXPECT_EQ(event["lines_sent"], ++lastSent);
            }
        }
        EXPECT_EQ(lastSent, 16);
        // Makes sure that the list is not empty before front and back are used.
        ASSERT_GE(kinds.size(), 3u);
        EXPECT_EQ(kinds.front(), "start");
        EXPECT_EQ(kinds.back(), "outcome");
    }
}

// Ctrl-C and SIGTERM during a transfer: the download's own cancel, so the
// line under way is answered and acknowledged, and no line follows it.
class LoaderCancel : public Loader, public ::testing::WithParamInterface<int> {};

TEST_P(LoaderCancel, DuringATransferEndsWith130AndTheCancelText) {
    const auto lines = Firmware(400);
    WriteFirmware(lines);
    BoardOptions slow;
    // 401 lines at 10 ms each take at least four seconds, so a signal sent after the fifth
    // acknowledgement falls well inside the transfer.
    slow.replyDelayMs = 10;
    PtyBoard board(slow);
    LoaderProcess loader({"--port", board.path()});
    ASSERT_TRUE(board.board.WaitForAcknowledgements(5, 20s));

    loader.Signal(GetParam());
    const LoaderResult result = loader.Finish(20);

    // Both signals give 130, since both lead to the same cancel; the status does not tell which of
    // them came.
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_TRUE(Contains(result.err, Cancelled)) << result.err;
    const int sent = static_cast<int>(board.board.Lines().size());
    EXPECT_LT(sent, static_cast<int>(lines.size()));
    // As many acknowledgements as lines: the line under way when the signal came was completed and
    // not left hanging.
    EXPECT_EQ(board.board.Acknowledgements(), sent);
    EXPECT_EQ(board.board.MissingAcknowledgements(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, LoaderCancel, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             // Names the cases after the signal, as the default would be a bare
                             // index.
                             return signal.param == SIGINT ? std::string("CtrlC")
                                                           : std::string("Sigterm");
                         });

TEST_F(Loader, CtrlCWhileSearchingEndsAtOnce) {
    WriteFirmware(Firmware(3));
    BoardOptions silent;
    silent.answerProbe = false;
    folder.StartBoard(1, silent);
    LoaderProcess loader({"--port", "COM1"});
    // Waits up to five seconds (500 times 10 ms) for the probe, so that the signal meets a loader
    // that is already searching and not one still starting up.
    for (int i = 0; i < 500 && folder.RawReceived().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(folder.RawReceived(), "?");

    loader.Signal(SIGINT);
    const LoaderResult result = loader.Finish(20);

    EXPECT_EQ(result.exitStatus, 130) << result.err;
    // No line had been sent, so the text is a shorter one than the message for a cancelled
    // transfer that LoaderCancel expects.
    EXPECT_EQ(result.err, "Download abgebrochen!\n");
}

// SIGTERM to the parent alone, as a service manager sends it, or Ctrl-C to
// the whole process group, as a terminal sends it.
class LoaderCancelAll : public Loader, public ::testing::WithParamInterface<bool> {};

// Signalled alone, the parent has to pass the cancel on to its children. When the whole group is
// signalled, the children get SIGINT directly, and the result must be the same.
TEST_P(LoaderCancelAll, CancelsEveryBoard) {
    const bool wholeGroup = GetParam();
    const auto lines = Firmware(400);
    WriteFirmware(lines);
    BoardOptions slow;
    slow.replyDelayMs = 10;
    std::vector<std::unique_ptr<PtyBoard>> boards;
    std::vector<std::string> arguments;
    for (int i = 0; i < 3; ++i) {
        boards.push_back(std::make_unique<PtyBoard>(slow));
        arguments.insert(arguments.end(), {"--port", boards.back()->path()});
    }
    LoaderProcess loader(arguments);
    // Each board must be in the middle of its transfer before the signal goes out; otherwise the
    // test would cover a cancelled search instead.
    for (const auto& board : boards) ASSERT_TRUE(board->board.WaitForAcknowledgements(5, 20s));

    if (wholeGroup) {
        loader.SignalGroup(SIGINT);
    } else {
        loader.Signal(SIGTERM);
    }
    const LoaderResult result = loader.Finish(20);

    EXPECT_EQ(result.exitStatus, 130) << result.err;
    for (const auto& board : boards) {
        const int sent = static_cast<int>(board->board.Lines().size());
        // Fewer than all 401 lines: the transfer was cut short and did not simply finish before
        // the signal took effect.
        EXPECT_LT(sent, static_cast<int>(lines.size()));
        EXPECT_EQ(board->board.Acknowledgements(), sent);
        // Every line of the three-line text carries the board's port.
        EXPECT_TRUE(Contains(result.err, board->path() + ": " + Cancelled + "\n" + board->path() +
                                             ": Download mu\xC3\x9F wiederholt werden!\n"))
            << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, LoaderCancelAll, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& toGroup) {
                             // The parameter says whether the group is signalled, and the name
                             // adds the signal that goes with it: SIGINT for the group, SIGTERM
                             // for the parent.
                             return toGroup.param ? std::string("CtrlCToTheGroup")
                                                  : std::string("SigtermToTheParent");
                         });

TEST_F(Loader, SeveralBoardsOnATerminalHaveALiveLineEach) {
    const auto lines = Firmware(19);
    WriteFirmware(lines);
    PtyBoard first;
    PtyBoard second;

    // Both boards share one terminal, where the redraws have to move between two lines instead of
    // staying on one.
    LoaderProcess loader({"--port", first.path(), "--port", second.path()}, true);
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Each redraw goes back up to the first board's line.
    EXPECT_TRUE(Contains(result.out, "\x1b[1A")) << result.out;
    // The ports padded to the longer one's width (/dev/pts/8 beside /dev/pts/17).
    const std::size_t width = std::max(first.path().size(), second.path().size());
    const std::string fullBar = "  [" + std::string(24, '#') + "] 20/20  100%";
    for (const PtyBoard* board : {&first, &second}) {
        // The shorter path is filled up to the longer one: /dev/pts/8 has 10 characters and
        // /dev/pts/17 has 11, so the first gets one space and the bars stand below each other.
        const std::string padding(width - board->path().size(), ' ');
        EXPECT_TRUE(Contains(result.out, board->path() + padding + fullBar)) << result.out;
    }
    EXPECT_TRUE(Contains(result.out, "outcome")) << "the table follows the live lines";
}

TEST_F(Loader, ListNamesTheComEntriesOfTheFolder) {
    folder.StartBoard(1);
    const LoaderResult result = RunLoader({"--list"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto out = result.OutLines();
    ASSERT_FALSE(out.empty());
    // The entry is shown with the device its link leads to. Just the start of the line is
    // compared, so more text may follow the path.
    EXPECT_EQ(out[0].rfind("COM1 -> " + folder.pty().slavePath(), 0), 0u) << result.out;
    // Listing sends nothing, so it does not disturb a board that is connected.
    EXPECT_EQ(folder.RawReceived(), "");
}

TEST_F(Loader, TheLogGetsOneWholeRecordPerBoardWhenAllFinishAtOnce) {
    const auto lines = Firmware(10);
    WriteFirmware(lines);
    // A record from before the runs: it must still stand at the start afterwards, which shows that
    // the log is appended to and not written anew.
    const std::string earlier = "{\"earlier\":true}\n";
    folder.WriteFile("loads.log", earlier);
    std::vector<std::unique_ptr<PtyBoard>> boards;
    std::vector<std::string> arguments{"--log", "loads.log"};
    // A multiset, so that a port logged twice or left out makes the comparison at the end fail; a
    // set would hide the double record.
    std::multiset<std::string> ports;
    for (int i = 0; i < 8; ++i) {
        boards.push_back(std::make_unique<PtyBoard>());
        arguments.insert(arguments.end(), {"--port", boards.back()->path()});
        ports.insert(boards.back()->path());
    }
    // A second loader of its own board appends to the same log meanwhile.
    folder.StartBoard(1);
    // Started before RunLoader, which returns only when its run is over, so that the two loaders
    // can overlap and write to the log at the same time.
    LoaderProcess second({"--log", "loads.log", "--port", "COM1"});
    const LoaderResult result = RunLoader(arguments);
    const LoaderResult secondResult = second.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(secondResult.exitStatus, 0) << secondResult.err;
    // The ninth port, that of the second loader, beside the eight of the first.
    ports.insert("COM1");
    const std::string log = folder.ReadFile("loads.log");
    // An ASSERT, because the records below are read from just behind this text.
    ASSERT_EQ(log.substr(0, earlier.size()), earlier);
    std::multiset<std::string> logged;
    const std::string file = folder.ReadFile("Velmora8.hex");
    // Two records written into each other would leave a line that does not parse, which LogRecords
    // reports as a failure.
    for (const Json& record : LogRecords(log.substr(earlier.size()))) {
        logged.insert(record["port"]);
        EXPECT_EQ(record["file"], "Velmora8.hex");
        // The size and the hash are those of the file's bytes, line ends included, and are
        // therefore taken from the file and not from lines.
        EXPECT_EQ(record["size"], file.size());
        EXPECT_EQ(record["sha256"], Sha256Of(file));
        EXPECT_EQ(record["lines_sent"], lines.size());
        EXPECT_EQ(record["lines_total"], lines.size());
        EXPECT_EQ(record["outcome"], "success");
        EXPECT_EQ(record["exit"], 0);
        EXPECT_TRUE(record["seconds"].is_number());
        EXPECT_EQ(record["time"].get<std::string>().size(), 24u);
    }
    EXPECT_EQ(logged, ports);
}

}  // namespace
