// What velmora8-load owes a production line, run as a script runs it against
// simulated boards on real pseudo-terminals: exactly the bytes it checked,
// on exactly the port named; refusals before anything is sent; a signal
// ends the work within a second with a record and the port put back.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "job/port_choice.h"
#include "loader_helpers.h"
#include "port_error_text.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto CancelDeadline = 1s;

BoardOptions Slow() {
    BoardOptions slow;
    slow.replyDelayMs = 10;
    return slow;
}

// Polls the condition until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The time from now until the process has ended.
std::chrono::milliseconds TimeToEnd(const LoaderProcess& loader) {
    const auto start = Clock::now();
    WaitUntil([&] { return !loader.Running(); }, 30s);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::vector<std::string> Ports(const std::vector<std::unique_ptr<PtyBoard>>& boards) {
    std::vector<std::string> arguments;
    for (const auto& board : boards) arguments.insert(arguments.end(), {"--port", board->path()});
    return arguments;
}

std::vector<std::unique_ptr<PtyBoard>> MakeBoards(int count, const BoardOptions& options) {
    std::vector<std::unique_ptr<PtyBoard>> boards;
    for (int i = 0; i < count; ++i) boards.push_back(std::make_unique<PtyBoard>(options));
    return boards;
}

// The file changed under the loader once the first lines are out.
struct FileChange : NamedCase {
    void (*change)();
};

void RenameOver() {
    std::ofstream("swap.hex", std::ios::binary) << "not a record\r\n" << EndOfFileRecord << "\r\n";
    std::filesystem::rename("swap.hex", "Velmora8.hex");
}
void RewriteInPlace() {
    std::ofstream("Velmora8.hex", std::ios::binary | std::ios::in | std::ios::out)
        << ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n";
}
void Truncate() { std::filesystem::resize_file("Velmora8.hex", 0); }

class LoaderFileChanged : public Loader,
                          public ::testing::WithParamInterface<std::tuple<FileChange, int>> {};

TEST_P(LoaderFileChanged, EveryBoardGetsAndLogsTheBytesThatWereChecked) {
    const auto& [change, boardCount] = GetParam();
    const auto lines = Firmware(60);
    WriteFirmware(lines);
    const std::string checked = folder.ReadFile("Velmora8.hex");
    auto boards = MakeBoards(boardCount, Slow());
    std::vector<std::string> arguments = Ports(boards);
    arguments.insert(arguments.end(), {"--log", "loads.log"});
    LoaderProcess loader(arguments);
    for (const auto& board : boards) ASSERT_TRUE(board->board.WaitForAcknowledgements(2, 20s));

    change.change();
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const auto& board : boards) {
        board->board.WaitForAcknowledgements(static_cast<int>(lines.size()), 2s);
        EXPECT_EQ(board->board.Lines(), lines) << board->path();
    }
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), boards.size());
    for (const Json& record : records) {
        EXPECT_EQ(record["sha256"], Sha256Of(checked));
        EXPECT_EQ(record["size"], checked.size());
        EXPECT_EQ(record["lines_sent"], lines.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderFileChanged,
    ::testing::Combine(::testing::Values(FileChange{"RenamedOver", RenameOver},
                                         FileChange{"RewrittenInPlace", RewriteInPlace},
                                         FileChange{"Truncated", Truncate}),
                       ::testing::Values(1, 2)),
    [](const ::testing::TestParamInfo<std::tuple<FileChange, int>>& test) {
        return std::get<0>(test.param).name + (std::get<1>(test.param) == 1 ? "OneBoard" : "Batch");
    });

// Refused before any port hears anything. {P} is a board's pty, {L} a link
// to it, {COM1} the pty behind the folder's COM1.
struct Refusal : NamedCase {
    std::vector<std::string> arguments;
    bool onTerminal;
    int exitStatus;
    std::string message;  // a part of standard error
};

class LoaderRefusal : public Loader, public ::testing::WithParamInterface<Refusal> {};

TEST_P(LoaderRefusal, SendsNothing) {
    const Refusal& refusal = GetParam();
    WriteFirmware(Firmware(3));
    folder.StartBoard(1);
    PtyBoard board;
    std::filesystem::create_symlink(board.path(), "alias");
    std::vector<std::string> arguments;
    for (const std::string& argument : refusal.arguments) {
        if (argument == "{P}") {
            arguments.push_back(board.path());
        } else if (argument == "{COM1}") {
            arguments.push_back(folder.pty().slavePath());
        } else {
            arguments.push_back(argument);
        }
    }

    LoaderProcess loader(arguments, refusal.onTerminal);
    const LoaderResult result = loader.Finish(20);

    EXPECT_EQ(result.exitStatus, refusal.exitStatus) << result.err;
    EXPECT_TRUE(Contains(result.err, refusal.message)) << result.err;
    EXPECT_EQ(board.board.RawReceived(), "");
    EXPECT_EQ(folder.RawReceived(), "");
}

const std::string SamePort = "nennen dieselbe Schnittstelle";
const std::string OwnTerminal = "Das ist das Terminal dieses Programms";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderRefusal,
    ::testing::Values(
        Refusal{"EmptyPort", {"--port", ""}, false, 1, "darf nicht leer sein"},
        Refusal{"EmptyFile", {"--port", "{P}", "--file", ""}, false, 1, "darf nicht leer sein"},
        Refusal{"EmptyLog", {"--port", "{P}", "--log", ""}, false, 1, "darf nicht leer sein"},
        Refusal{"SamePortTwice", {"-p", "{P}", "-p", "{P}"}, false, 1, SamePort},
        Refusal{"PortAndALinkToIt", {"-p", "{P}", "-p", "alias"}, false, 1, SamePort},
        Refusal{"Com1AndItsTarget", {"-p", "COM1", "-p", "{COM1}"}, false, 1, SamePort},
        Refusal{"DotSlashAndPlain", {"-p", "./alias", "-p", "alias"}, false, 1, SamePort},
        Refusal{"DevTty", {"-p", "/dev/tty"}, true, 2, OwnTerminal},
        Refusal{"StandardInput", {"-p", "/dev/stdin"}, true, 2, OwnTerminal},
        Refusal{"StandardOutput", {"-p", "/proc/self/fd/1"}, true, 2, OwnTerminal}),
    CaseName{});

// A command line the loader refuses before it does anything: exit 1 and
// exactly these lines on standard error, nothing on standard output.
// Names and values typed are shown escaped.
struct UsageCase : NamedCase {
    std::vector<std::string> arguments;
    std::string err;
    std::vector<std::string> environment = {};
};

class LoaderUsageError : public Loader, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(LoaderUsageError, IsToldOnStandardErrorWithExit1) {
    const UsageCase& c = GetParam();
    LoaderSetup setup;
    setup.environment = c.environment;
    LoaderProcess loader(c.arguments, setup);
    const LoaderResult result = loader.Finish(20);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
}

const std::string RunWithHelp = "\nRun with --help for more information.\n";
const std::string StationOnly =
    "--count und --ask-serial nur mit --repeat, --check-only nicht mit --repeat\n";
const std::string ReportOnly =
    "--by, --since, --until und --html nur mit --report, --report nicht mit --repeat, "
    "--check-only oder --list\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderUsageError,
    ::testing::Values(
        UsageCase{"EmptyPort", {"--port", ""}, "--port: darf nicht leer sein" + RunWithHelp},
        UsageCase{
            "EmptyReportLog", {"--report", ""}, "--report: darf nicht leer sein" + RunWithHelp},
        UsageCase{"UnknownOption",
                  {"--bogus"},
                  "The following argument was not expected: --bogus" + RunWithHelp},
        UsageCase{"WaitOutOfRange",
                  {"--wait", "0"},
                  "--wait: Value 0 not in range 1 to 3600" + RunWithHelp},
        UsageCase{"EscapeInTheParsersMessage",
                  {"--wait", "\x1b"},
                  "--wait: Value \\e not in range 1 to 3600" + RunWithHelp},
        UsageCase{"TagWithoutValue", {"--tag", "station"}, "--tag: KEY=VALUE" + RunWithHelp},
        UsageCase{"ShortSha256",
                  {"--expect-sha256", "abc"},
                  "--expect-sha256: 64 hex digits" + RunWithHelp},
        UsageCase{"ImpossibleDay",
                  {"--report", "a.log", "--since", "2026-02-30"},
                  "--since: ISO 8601: 2026-03-02T08:00Z" + RunWithHelp},
        UsageCase{"TagTwice",
                  {"--tag", "a=1", "--tag", "a=2"},
                  "--tag a=2: derselbe Schl\xC3\xBCssel zweimal\n"},
        UsageCase{"TagTwiceEscaped",
                  {"--tag", "k\x1b=1", "--tag", "k\x1b=2"},
                  "--tag k\\e=2: derselbe Schl\xC3\xBCssel zweimal\n"},
        UsageCase{"JobKeyWithoutJob", {"--job-key", "key.pem"}, "--job-key: nur mit --job\n"},
        UsageCase{
            "EmptyPortVariable", {}, "VELMORA8_PORT: darf nicht leer sein\n", {"VELMORA8_PORT="}},
        UsageCase{"CountWithoutRepeat", {"--count", "2"}, StationOnly},
        UsageCase{"CheckOnlyAtAStation", {"--repeat", "--check-only"}, StationOnly},
        UsageCase{"ByWithoutReport", {"--by", "host"}, ReportOnly},
        UsageCase{"ReportAndList", {"--report", "a.log", "--list"}, ReportOnly},
        UsageCase{"LogTwice", {"--report", "a.log", "a.log"}, "a.log: zweimal genannt\n"},
        UsageCase{"KeyTwice",
                  {"--report", "a.log", "--by", "host", "--by", "host"},
                  "host: zweimal genannt\n"},
        UsageCase{"ReloadWithoutSerials",
                  {"--repeat", "--allow-reload"},
                  "--allow-reload, --serial-pattern: nur mit --repeat --ask-serial\n"},
        UsageCase{"PatternThatIsNone",
                  {"--repeat", "--ask-serial", "--serial-pattern", "SN-("},
                  "--serial-pattern SN-(: Mismatched '(' and ')' in regular expression\n"},
        UsageCase{"BellWithoutRepeat", {"--bell"}, "--bell: nur mit --repeat\n"},
        UsageCase{"SerialsAtTwoPorts",
                  {"--repeat", "--ask-serial", "-p", "a", "-p", "b"},
                  "--ask-serial: nur an genau einer Schnittstelle\n"},
        UsageCase{"ChildOptionByHand",
                  {"--run-id", "x"},
                  "--run-id: nur f\xC3\xBCr einen Kindprozess, den velmora8-load selbst "
                  "startet\n"}),
    CaseName{});

// A log the loader cannot append to without waiting or without harm.
struct BadLog : NamedCase {
    std::string log;
    void (*prepare)();
    std::string why = {};  // the line under the refusal, when there is one
};

class LoaderBadLog : public Loader, public ::testing::WithParamInterface<BadLog> {};

TEST_P(LoaderBadLog, IsRefusedWithExit9BeforeAnythingIsSent) {
    const BadLog& bad = GetParam();
    WriteFirmware(Firmware(3));
    folder.StartBoard(1);
    if (bad.prepare != nullptr) bad.prepare();

    const LoaderResult result = RunLoader({"--port", "COM1", "--log", bad.log}, 20);

    EXPECT_EQ(result.exitStatus, 9) << result.err;
    EXPECT_EQ(result.err, "Protokolldatei " + bad.log + " kann nicht geschrieben werden!\n" +
                              (bad.why.empty() ? "" : bad.why + "\n"));
    EXPECT_EQ(folder.RawReceived(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderBadLog,
    ::testing::Values(
        BadLog{"Fifo", "loads.log", [] { ASSERT_EQ(mkfifo("loads.log", 0644), 0); }},
        BadLog{"Folder", "loads.log", [] { std::filesystem::create_directory("loads.log"); }},
        BadLog{"ReadOnlyFile", "loads.log",
               [] {
                   std::ofstream("loads.log") << "{}\n";
                   chmod("loads.log", 0444);
               }},
        BadLog{"ReadOnlyFolder", "logs/loads.log",
               [] {
                   std::filesystem::create_directory("logs");
                   chmod("logs", 0555);
               }},
        BadLog{"DanglingLink", "loads.log",
               [] { std::filesystem::create_symlink("elsewhere.log", "loads.log"); },
               "Sie ist ein symbolischer Link (--log-follow-links l\xC3\xA4sst ihn zu)."},
        BadLog{"NoSuchFolder", "no-such-folder/loads.log", nullptr},
        BadLog{"DevFull", "/dev/full", nullptr}),
    CaseName{});

TEST_F(Loader, ARecordAfterAHalfWrittenLineStandsOnItsOwnLine) {
    const auto lines = Firmware(4);
    WriteFirmware(lines);
    folder.StartBoard(1);
    const std::string earlier = "{\"earlier\":1}\n{\"cut\":";
    folder.WriteFile("loads.log", earlier);

    const LoaderResult result = RunLoader({"--port", "COM1", "--log", "loads.log"});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string log = folder.ReadFile("loads.log");
    ASSERT_EQ(log.substr(0, earlier.size() + 1), earlier + "\n");
    const auto records = LogRecords(log.substr(earlier.size() + 1));
    ASSERT_EQ(records.size(), 1u) << log;
    EXPECT_EQ(records[0]["outcome"], "success");
}

TEST_F(Loader, ALogThatFailsAfterTheDownloadGivesTheOutcomeAndExit9) {
    const auto lines = Firmware(40);
    WriteFirmware(lines);
    // Once for the operator's texts, once for the outcome event a script reads.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "texts");
        const std::string log = json ? "json-loads.log" : "loads.log";
        folder.StartBoard(1, Slow());
        std::vector<std::string> arguments{"--port", "COM1", "--log", log};
        if (json) arguments.push_back("--json");
        LoaderProcess loader(arguments);
        ASSERT_TRUE(WaitUntil([&] { return folder.Acknowledgements() >= 2; }, 20s));
        std::filesystem::remove(log);
        std::filesystem::create_directory(log);

        const LoaderResult result = loader.Finish();

        EXPECT_EQ(result.exitStatus, 9) << result.err;
        if (json) {
            const auto events = JsonLines(result);
            ASSERT_FALSE(events.empty()) << result.out;
            EXPECT_EQ(events.back()["event"], "outcome");
            // The board was loaded: its outcome stays, the event says the record is missing.
            EXPECT_EQ(events.back()["outcome"], "success");
            EXPECT_EQ(events.back()["logged"], false);
            EXPECT_EQ(events.back()["exit"], 9);
            EXPECT_FALSE(events.back().contains("line"));
        } else {
            EXPECT_EQ(result.err,
                      Succeeded + "\nProtokolldatei loads.log kann nicht geschrieben werden!\n");
        }
        EXPECT_EQ(folder.LinesAfter(static_cast<int>(lines.size())), lines);
    }
}

// Every outcome leaves its record, also those before the port is touched.
struct Recorded : NamedCase {
    std::string firmware;  // Velmora8.hex; none when empty
    std::vector<std::string> ports;
    int exitStatus;
    std::string outcome;
};

class LoaderRecord : public Loader, public ::testing::WithParamInterface<Recorded> {};

TEST_P(LoaderRecord, EveryBoardHasOneRecordOfItsOutcome) {
    const Recorded& recorded = GetParam();
    if (!recorded.firmware.empty()) folder.WriteFile("Velmora8.hex", recorded.firmware);
    std::vector<std::string> arguments{"--log", "loads.log"};
    for (const std::string& port : recorded.ports) arguments.insert(arguments.end(), {"-p", port});

    const LoaderResult result = RunLoader(arguments, 20);

    EXPECT_EQ(result.exitStatus, recorded.exitStatus) << result.err;
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), recorded.ports.size()) << folder.ReadFile("loads.log");
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["port"], recorded.ports[i]);
        EXPECT_EQ(records[i]["outcome"], recorded.outcome);
        EXPECT_EQ(records[i]["lines_sent"], 0);
    }
}

const std::string ValidFile = JoinLines(Firmware(3));
const std::string InvalidFile = "not a record\r\n" + EndOfFileRecord + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderRecord,
    ::testing::Values(
        Recorded{"FileMissing", "", {"/dev/velmora8-a"}, 5, "file-cannot-be-opened"},
        Recorded{"FileInvalid", InvalidFile, {"/dev/velmora8-a"}, 6, "invalid-firmware"},
        Recorded{"FileInvalidForABatch",
                 InvalidFile,
                 {"/dev/velmora8-a", "/dev/velmora8-b"},
                 6,
                 "invalid-firmware"},
        Recorded{"PortMissing", ValidFile, {"/dev/velmora8-a"}, 2, "port-cannot-be-opened"}),
    CaseName{});

// The pty's settings as a user may have left them: cooked, 38400 baud.
void SetCooked(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    settings.c_lflag |= ICANON | ECHO;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
    close(fd);
}

void ExpectCooked(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    close(fd);
    EXPECT_NE(settings.c_lflag & ICANON, 0u) << "cooked again";
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B38400));
}

enum class Stage { Searching, Sending, ReplyOverdue };

struct StageCase {
    Stage stage;
    const char* name;
};

class LoaderSignal : public Loader,
                     public ::testing::WithParamInterface<std::tuple<int, StageCase>> {};

TEST_P(LoaderSignal, EndsWithinASecondWithItsRecordAndThePortPutBack) {
    const auto& [signal, stage] = GetParam();
    WriteFirmware(Firmware(300));
    BoardOptions options = Slow();
    options.answerProbe = stage.stage != Stage::Searching;
    if (stage.stage == Stage::ReplyOverdue) options.silentFromLine = 3;
    PtyBoard board(options);
    SetCooked(board.path());
    LoaderProcess loader({"--port", board.path(), "--log", "loads.log"});
    if (stage.stage == Stage::Searching) {
        ASSERT_TRUE(WaitUntil([&] { return board.board.RawReceived() == "?"; }, 20s));
    } else if (stage.stage == Stage::Sending) {
        ASSERT_TRUE(board.board.WaitForAcknowledgements(5, 20s));
    } else {
        ASSERT_TRUE(board.board.WaitForLines(3, 20s));
    }

    loader.Signal(signal);
    const auto took = TimeToEnd(loader);
    const LoaderResult result = loader.Finish(20);

    EXPECT_LT(took, CancelDeadline);
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "cancelled");
    ExpectCooked(board.path());
}

INSTANTIATE_TEST_SUITE_P(
    SignalsAndStages, LoaderSignal,
    ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGALRM, SIGPIPE),
                       ::testing::Values(StageCase{Stage::Searching, "Searching"},
                                         StageCase{Stage::Sending, "Sending"},
                                         StageCase{Stage::ReplyOverdue, "ReplyOverdue"})),
    [](const ::testing::TestParamInfo<std::tuple<int, StageCase>>& test) {
        return std::string(sigabbrev_np(std::get<0>(test.param))) + std::get<1>(test.param).name;
    });

TEST_F(Loader, ASecondSignalDoesTheSameAsTheFirst) {
    WriteFirmware(Firmware(30));
    BoardOptions quiet = Slow();
    quiet.silentFromLine = 3;
    PtyBoard board(quiet);
    LoaderProcess loader({"--port", board.path(), "--log", "loads.log"});
    ASSERT_TRUE(board.board.WaitForLines(3, 20s));

    loader.Signal(SIGINT);
    loader.Signal(SIGTERM);
    const auto took = TimeToEnd(loader);
    const LoaderResult result = loader.Finish(20);

    EXPECT_LT(took, CancelDeadline);
    EXPECT_EQ(result.exitStatus, 130) << result.err;
    EXPECT_TRUE(Contains(result.err, Cancelled)) << result.err;
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "cancelled");
}

TEST_F(Loader, ASuccessfulRunPutsThePortsSettingsBack) {
    const auto lines = Firmware(3);
    WriteFirmware(lines);
    PtyBoard board;
    SetCooked(board.path());

    const LoaderResult result = RunLoader({"--port", board.path()});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    ExpectCooked(board.path());
}

TEST_F(Loader, ABatchWhoseParentIsKilledCancelsAndLogsEveryBoard) {
    WriteFirmware(Firmware(400));
    auto boards = MakeBoards(2, Slow());
    std::vector<std::string> arguments = Ports(boards);
    arguments.insert(arguments.end(), {"--log", "loads.log"});
    LoaderProcess loader(arguments);
    for (const auto& board : boards) ASSERT_TRUE(board->board.WaitForAcknowledgements(5, 20s));

    loader.Signal(SIGKILL);  // the parent alone; its children are left running
    const bool logged =
        WaitUntil([&] { return LogRecords(folder.ReadFile("loads.log")).size() == boards.size(); },
                  CancelDeadline);

    ASSERT_TRUE(logged) << folder.ReadFile("loads.log");
    for (const Json& record : LogRecords(folder.ReadFile("loads.log"))) {
        EXPECT_EQ(record["outcome"], "cancelled");
    }
    for (const auto& board : boards) {
        EXPECT_LT(board->board.Lines().size(), 400u);
        EXPECT_EQ(board->board.MissingAcknowledgements(), 0) << "left between two lines";
    }
}

TEST_F(Loader, AChildKilledBySignalIsReportedAsLost) {
    const auto lines = Firmware(60);
    WriteFirmware(lines);
    auto boards = MakeBoards(2, Slow());
    std::vector<std::string> arguments = Ports(boards);
    arguments.insert(arguments.end(), {"--log", "loads.log"});
    LoaderProcess loader(arguments);
    ASSERT_TRUE(boards[0]->board.WaitForAcknowledgements(3, 20s));
    const pid_t child = ChildFor(loader.pid(), boards[0]->path());
    ASSERT_GT(child, 0);

    kill(child, SIGKILL);
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 8) << result.err;
    const auto out = result.OutLines();
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const std::string& line) {
        return line.rfind(boards[0]->path(), 0) == 0 && Contains(line, "lost");
    })) << result.out;
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 2u);
    for (const Json& record : records) {
        EXPECT_EQ(record["outcome"], record["port"] == boards[0]->path() ? "lost" : "success");
    }
}

TEST_F(Loader, APulledCableEndsTheDownloadAtOnceWithExit7) {
    WriteFirmware(Firmware(300));
    folder.StartBoard(1, Slow());
    LoaderProcess loader({"--port", "COM1", "--log", "loads.log"});
    ASSERT_TRUE(WaitUntil([&] { return folder.Acknowledgements() >= 5; }, 20s));

    folder.PullCable();
    const auto took = TimeToEnd(loader);
    const LoaderResult result = loader.Finish(20);

    EXPECT_LT(took, CancelDeadline);
    EXPECT_EQ(result.exitStatus, 7) << result.err;
    EXPECT_EQ(result.err, "Verbindung zur Schnittstelle COM1 unterbrochen!\n");
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "port-went-away");
}

// Why a port cannot be opened: the second line of the message.
struct OpenFailure : NamedCase {
    std::string reason;
};

class LoaderOpenFailure : public Loader, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(LoaderOpenFailure, SaysWhy) {
    const OpenFailure& failure = GetParam();
    WriteFirmware(Firmware(3));
    PtyBoard board;
    std::string port = board.path();
    LoaderSetup setup;
    int held = -1;
    if (failure.name == "NotThere") {
        port = "/dev/velmora8-no-such-device";
    } else if (failure.name == "NoSerialDevice") {
        port = "Velmora8.hex";
    } else if (failure.name == "HeldByAnother") {
        held = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    } else {
        // An unprivileged user and a device only root may open.
        ASSERT_EQ(chmod(folder.directory().c_str(), 0755), 0);
        ASSERT_EQ(chmod(port.c_str(), 0600), 0);
        setup.user = 65534;
        const std::string whyNot = WhyUserCannotRun(setup.user);
        if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    }

    LoaderProcess loader({"--port", port}, setup);
    const LoaderResult result = loader.Finish(20);
    if (held >= 0) close(held);

    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, PortErrorLine(port) + "\n" + failure.reason)) << result.err;
    if (held >= 0) {
        EXPECT_TRUE(Contains(result.err, "PID " + std::to_string(getpid()))) << result.err;
    }
    EXPECT_EQ(board.board.RawReceived(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, LoaderOpenFailure,
    ::testing::Values(OpenFailure{"NotThere", "Das Ger\xC3\xA4t gibt es nicht."},
                      OpenFailure{"NoSerialDevice", "Das ist kein serielles Ger\xC3\xA4t."},
                      OpenFailure{"HeldByAnother", "Ein anderes Programm h\xC3\xA4lt"},
                      OpenFailure{"PermissionDenied",
                                  "Zugriff verweigert. Der Benutzer muss "
                                  "Mitglied der Gruppe dialout sein"}),
    CaseName{});

TEST_F(Loader, AComPortWithoutAnEntryIsNamedWithTheDeviceItOpens) {
    // No COM2 entry in the folder: the system's second serial device. Only
    // the name is looked at; nothing is opened.
    EXPECT_EQ(ChoosePort(std::string("COM2")).Described(), "COM2 (/dev/ttyS1)");
    std::filesystem::create_symlink("unplugged-adapter", "COM2");
    EXPECT_EQ(ChoosePort(std::string("com2")).Described(), "COM2");
}

// Columns a UTF-8 text takes (the tests' ports have no wide characters).
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// Every live line drawn: the text between a carriage return and the clear
// to the line's end.
std::vector<std::string> DrawnLines(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; (start = out.find('\r', start)) != std::string::npos; ++start) {
        const std::size_t end = out.find("\x1b[K", start);
        if (end == std::string::npos) break;
        const std::string line = out.substr(start + 1, end - start - 1);
        if (line.find_first_of("\r\n") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

class LoaderWidth : public Loader, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(LoaderWidth, NoLiveLineIsWiderThanTheTerminal) {
    const auto& [columns, boardCount] = GetParam();
    WriteFirmware(Firmware(20));
    auto boards = MakeBoards(boardCount, {});

    LoaderProcess loader(Ports(boards), LoaderSetup{true, columns, 0, {}});
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = DrawnLines(result.out);
    ASSERT_FALSE(lines.empty()) << result.out;
    for (const std::string& line : lines) {
        EXPECT_LT(Columns(line), static_cast<std::size_t>(columns)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, LoaderWidth,
                         ::testing::Combine(::testing::Values(40, 80), ::testing::Values(1, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& test) {
                             return std::to_string(std::get<0>(test.param)) + "Columns" +
                                    std::to_string(std::get<1>(test.param)) + "Boards";
                         });

TEST_F(Loader, LinesAndTableAlignByDisplayWidth) {
    WriteFirmware(Firmware(10));
    PtyBoard first;
    PtyBoard second;
    const std::string umlauts =
        "Pr\xC3\xBC"
        "fstand-\xC3\x84"
        "2";
    std::filesystem::create_symlink(first.path(), umlauts);

    LoaderProcess loader({"--port", umlauts, "--port", second.path()},
                         LoaderSetup{true, 120, 0, {}});
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto drawn = DrawnLines(result.out);
    ASSERT_GE(drawn.size(), 2u);
    const auto bar = [](const std::string& line) {
        return Columns(line.substr(0, line.find('[')));
    };
    EXPECT_EQ(bar(drawn[drawn.size() - 2]), bar(drawn.back())) << drawn[drawn.size() - 2] << "\n"
                                                               << drawn.back();
    const auto out = result.OutLines();
    const auto outcome = [](const std::string& line) {
        return Columns(line.substr(0, line.find("success")));
    };
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(outcome(out[out.size() - 2]), outcome(out.back())) << result.out;
}

TEST_F(Loader, ADumbTerminalGetsPlainLines) {
    WriteFirmware(Firmware(10));
    PtyBoard board;

    LoaderProcess loader({"--port", board.path()}, LoaderSetup{true, 80, 0, {"TERM=dumb"}});
    const LoaderResult result = loader.Finish();

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
    EXPECT_TRUE(Contains(result.out, board.path() + ": success, 11/11 lines")) << result.out;
}

}  // namespace
