// velmora8-load.exe as an operator starts it, against the boards behind COM1
// and COM2: one row per run, with its exit status, what it writes and what
// the boards took from it (the whole file, or not even the probe); and the
// console's Ctrl-C in the middle of a run of two boards; and a batch's child
// for one board, cancelled by its parent.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_folders_win32.h"
#include "case_name.h"
#include "firmware.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The path of the exe under test, as the test script names it.
constexpr char LoaderVariable[] = "VELMORA8_LOADER";

const std::vector<std::string> FirmwareLines = {
    ":10000000000102030405060708090A0B0C0D0E0F78", ":10001000101112131415161718191A1B1C1D1E1F68",
    ":10002000202122232425262728292A2B2C2D2E2F58", ":10003000303132333435363738393A3B3C3D3E3F48",
    ":10004000404142434445464748494A4B4C4D4E4F38", ":00000001FF"};

// The firmware's SHA-256 as written by the test (lines ended by CR LF),
// worked out apart from the exe.
constexpr char FileHash[] = "f7a856376a17e1df01eba47bc9275c820717729748253a3d74a6a096286419c9";

// The firmware with its third line's checksum spoiled.
std::string Damaged() {
    std::vector<std::string> lines = FirmwareLines;
    lines[2] = ":10002000202122232425262728292A2B2C2D2E2F00";
    return JoinLines(lines);
}

// count - 1 copies of the first data line and the end record: a file long
// enough for a slow board to be cancelled in the middle of it.
std::string LongFirmware(int count) {
    std::vector<std::string> lines(static_cast<std::size_t>(count - 1), FirmwareLines[0]);
    lines.push_back(FirmwareLines.back());
    return JoinLines(lines);
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Counter(int port, const char* name) {
    return std::atoi(ReadWhole(BoardFolder(port) / name).c_str());
}
int Probes(int port) { return Counter(port, "probes"); }

// Polls until done() holds or the patience ends; says whether it held.
template <typename Condition>
bool Within(std::chrono::milliseconds patience, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The board's record of its session, once it holds the whole file (it
// follows the board a moment later), or as it is when the patience ends.
std::string RecordOnceWhole(int port, const std::string& expected) {
    std::string record;
    Within(2s, [&] {
        record = ReadWhole(BoardFolder(port) / "record");
        return record == expected;
    });
    return record;
}

// A download of a file of lines cancelled part way: the board behind the
// port took fewer lines than the file has, and acknowledged each it took.
void ExpectCancelledPartWay(int port, int lines) {
    // The board's files follow it a moment later.
    int acks = 0;
    int taken = 0;
    Within(2s, [&] {
        acks = Counter(port, "acks");
        const std::string record = ReadWhole(BoardFolder(port) / "record");
        taken = static_cast<int>(std::count(record.begin(), record.end(), '\n'));
        return acks == taken;
    });
    EXPECT_LT(taken, lines) << "COM" << port << " took the whole file";
    EXPECT_EQ(acks, taken) << "COM" << port;
}

// For as long as it lives, the board behind the port plays these options.
class BoardPlays {
public:
    BoardPlays(int port, const char* options) : file_(BoardFolder(port) / "options") {
        if (options != nullptr) std::ofstream(file_) << options << "\n";
    }
    ~BoardPlays() {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    BoardPlays(const BoardPlays&) = delete;
    BoardPlays& operator=(const BoardPlays&) = delete;

private:
    std::filesystem::path file_;
};

// Every event and every log record the tests read goes to the file this
// variable names (a Windows path), which the test script checks against
// the events' schema once the program has ended.
void CollectForSchema(const std::string& text, bool eventsOnly) {
    const char* path = std::getenv("VELMORA8_COLLECTED_EVENTS");
    if (path == nullptr || *path == '\0') return;
    std::ofstream collected(path, std::ios::binary | std::ios::app);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || (eventsOnly && line.front() != '{')) continue;
        collected << line << "\n";
    }
    EXPECT_TRUE(collected.good()) << "cannot collect events in " << path;
}

bool HasLineStarting(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

std::string Quoted(const std::string& argument) {
    // Enough for these arguments: none holds a quote; backslashes before the
    // closing quote are doubled.
    std::string quoted = "\"" + argument;
    std::size_t slashes = 0;
    for (auto it = argument.rbegin(); it != argument.rend() && *it == '\\'; ++it) ++slashes;
    quoted.append(slashes, '\\');
    return quoted + "\"";
}

struct LoaderRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The exe started in folder with arguments, its output into files there;
// its standard input is the test program's, or the file input names there
// (from a file: Wine cannot peek into a pipe, and the loader's wait for the
// next serial would take that for an input that has ended).
class LoaderProcess {
public:
    // A given inputHandle (inheritable) is the exe's standard input instead,
    // a given outputHandle its standard output.
    LoaderProcess(const std::string& folder, const std::vector<std::string>& arguments,
                  const char* input = nullptr, HANDLE inputHandle = nullptr,
                  HANDLE outputHandle = nullptr)
        : outPath_(folder + "\\out.txt"), errPath_(folder + "\\err.txt") {
        const char* exe = std::getenv(LoaderVariable);
        if (exe == nullptr) throw std::runtime_error("VELMORA8_LOADER names no exe");
        std::string command = Quoted(exe);
        for (const std::string& argument : arguments) command += " " + Quoted(argument);

        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        if (inputHandle != nullptr) in = inputHandle;
        if (input != nullptr)
            in = CreateFileA((folder + "\\" + input).c_str(), GENERIC_READ, FILE_SHARE_READ,
                             &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE out = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE err = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = outputHandle != nullptr ? outputHandle : out;
        startup.hStdError = err;
        started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.c_str(), &startup, &process_) != 0;
        if (input != nullptr) CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
    }
    ~LoaderProcess() {
        if (!started_) return;
        // A test that gave up on the run leaves no loader behind.
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    LoaderProcess(const LoaderProcess&) = delete;
    LoaderProcess& operator=(const LoaderProcess&) = delete;
    DWORD pid() const { return process_.dwProcessId; }

    // Waits for the end (two minutes at most); the status stays -1 for an
    // exe that did not start or did not end.
    LoaderRun Finish() {
        LoaderRun run;
        if (!started_ || WaitForSingleObject(process_.hProcess, 120000) != WAIT_OBJECT_0)
            return run;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        run.status = static_cast<int>(code);
        run.out = ReadWhole(outPath_);
        run.err = ReadWhole(errPath_);
        CollectForSchema(run.out, true);
        return run;
    }

private:
    std::string outPath_;
    std::string errPath_;
    bool started_ = false;
    PROCESS_INFORMATION process_{};
};

struct LoaderCase {
    const char* name = "";
    std::vector<std::string> arguments = {};
    const char* input = nullptr;  // the exe's standard input
    int status = 0;
    std::vector<int> loaded = {};                    // ports whose board took the whole file
    std::optional<int> com1Probes = {};              // probes COM1's board heard (0: nothing sent)
    std::vector<std::string> inOut = {};             // texts the output holds
    std::vector<std::string> outLines = {};          // lines of the output that start so
    std::vector<std::string> inErr = {};             // texts the error output holds
    std::vector<std::string> inLog = {};             // texts loads.log holds
    int logRecordsOfFile = 0;                        // records in loads.log naming the file's hash
    std::vector<std::string> inEveryLogRecord = {};  // texts each record of loads.log holds
    const char* boardOptions = nullptr;              // COM1's board for this run
    std::vector<std::string> lastOutLineHas = {};    // texts the last line of the output holds
};

class LoaderExe : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderExe, EndsAsTheRowSays) {
    const LoaderCase& row = GetParam();
    TempFolder folder;
    folder.WriteFile("Velmora8.hex", JoinLines(FirmwareLines));
    folder.WriteFile("damaged.hex", Damaged());
    if (row.input != nullptr) folder.WriteFile("input.txt", row.input);
    std::filesystem::create_directories(std::filesystem::path(folder.directory()) / "logs");
    const int probesBefore = Probes(1);

    const LoaderRun run = [&] {
        const BoardPlays options(1, row.boardOptions);
        return LoaderProcess(folder.directory(), row.arguments,
                             row.input != nullptr ? "input.txt" : nullptr)
            .Finish();
    }();

    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    for (int port : row.loaded)
        EXPECT_EQ(RecordOnceWhole(port, JoinLines(FirmwareLines, "\n")),
                  JoinLines(FirmwareLines, "\n"))
            << "COM" << port;
    if (row.com1Probes) {
        EXPECT_EQ(Probes(1) - probesBefore, *row.com1Probes) << "probes COM1 heard";
    }
    for (const std::string& text : row.inOut)
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    if (!row.lastOutLineHas.empty()) {
        std::string last = run.out.substr(0, run.out.find_last_not_of("\r\n") + 1);
        last = last.substr(last.find_last_of('\n') + 1);
        for (const std::string& text : row.lastOutLineHas)
            EXPECT_NE(last.find(text), std::string::npos) << text << "\n" << run.out;
    }
    for (const std::string& start : row.outLines)
        EXPECT_TRUE(HasLineStarting(run.out, start)) << start << "\n" << run.out;
    for (const std::string& text : row.inErr)
        EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    const std::string log = folder.ReadFile("loads.log");
    CollectForSchema(log, false);
    for (const std::string& text : row.inLog)
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    if (row.logRecordsOfFile > 0) {
        const std::string hash = std::string("\"sha256\":\"") + FileHash + "\"";
        int count = 0;
        for (auto at = log.find(hash); at != std::string::npos; at = log.find(hash, at + 1))
            ++count;
        EXPECT_EQ(count, row.logRecordsOfFile) << log;
    }
    std::istringstream records(log);
    for (std::string record; std::getline(records, record);)
        for (const std::string& text : row.inEveryLogRecord)
            EXPECT_NE(record.find(text), std::string::npos) << text << "\n" << record;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LoaderExe,
    ::testing::Values(
        LoaderCase{.name = "OneBoard", .arguments = {"--port", "COM1"}, .status = 0, .loaded = {1}},
        LoaderCase{.name = "JsonEvents",
                   .arguments = {"--port", "COM2", "--json"},
                   .status = 0,
                   .loaded = {2},
                   .inOut = {"\"event\":\"searching\""},
                   .lastOutLineHas = {"\"outcome\":\"success\""}},
        LoaderCase{.name = "FailedCheckSendsNothing",
                   .arguments = {"--port", "COM1", "--file", "damaged.hex"},
                   .status = 6,
                   .com1Probes = 0,
                   .inErr = {"Zeile 3"}},
        LoaderCase{.name = "NoFileIsNamed",
                   .arguments = {"--port", "COM1", "--file", "missing.hex"},
                   .status = 5,
                   .inErr = {"Datei missing.hex kann nicht"}},
        // Refused before anything is sent: the board hears not even the probe.
        LoaderCase{.name = "EmptyPort", .arguments = {"--port", ""}, .status = 1, .com1Probes = 0},
        LoaderCase{.name = "TheSamePortTwice",
                   .arguments = {"--port", "COM1", "--port", "\\\\.\\com1"},
                   .status = 1,
                   .com1Probes = 0},
        LoaderCase{.name = "AFolderAsTheLog",
                   .arguments = {"--port", "COM1", "--log", "logs"},
                   .status = 9,
                   .com1Probes = 0,
                   .inErr = {"Protokolldatei logs kann nicht geschrieben werden!"}},
        LoaderCase{.name = "FailedCheckHasItsRecord",
                   .arguments = {"--port", "COM1", "--file", "damaged.hex", "--log", "loads.log"},
                   .status = 6,
                   .com1Probes = 0,
                   .inLog = {"\"outcome\":\"invalid-firmware\""}},
        // Every COMn goes to the link in the device namespace, the form COM10
        // and above need (Wine takes both, so the name itself is checked by
        // the serial link's tests).
        LoaderCase{.name = "DeviceNamespaceName",
                   .arguments = {"--port", "\\\\.\\COM1", "--json"},
                   .status = 0,
                   .loaded = {1},
                   .inOut = {"\"lines_total\":6"}},
        LoaderCase{.name = "NoSuchPort",
                   .arguments = {"--port", "COM40"},
                   .status = 2,
                   .inErr = {"COM40"}},
        LoaderCase{.name = "BadUsage",
                   .arguments = {"--port", "COM1", "--speed", "fast"},
                   .status = 1,
                   .com1Probes = 0},
        LoaderCase{.name = "TwoBoardsAndTheirLog",
                   .arguments = {"--port", "COM1", "--port", "COM2", "--log", "loads.log"},
                   .status = 0,
                   .loaded = {1, 2},
                   .logRecordsOfFile = 2,
                   .inEveryLogRecord = {"\"prev_sha256\":\""}},
        // A station of two boards on COM1, each armed by its serial on the
        // input as a barcode reader types it, each with its record.
        LoaderCase{.name = "StationArmedBySerials",
                   .arguments = {"--port", "COM1", "--repeat", "--ask-serial", "--count", "2",
                                 "--json", "--log", "loads.log", "--tag", "station=wine"},
                   .input = "SN-1\r\nSN-2\r\n",
                   .status = 0,
                   .loaded = {1},
                   .com1Probes = 2,
                   .inLog = {"\"serial\":\"SN-1\"", "\"serial\":\"SN-2\"",
                             "\"kind\":\"station-start\"", "\"kind\":\"station-end\""},
                   // The two boards' records and the station's start.
                   .logRecordsOfFile = 3,
                   .inEveryLogRecord = {"\"station\":\"wine\""},
                   .lastOutLineHas = {"\"event\":\"summary\"", "\"loaded\":2"}},
        LoaderCase{.name = "DeviceList", .arguments = {"--list"}, .status = 0, .inOut = {"COM1"}},
        LoaderCase{.name = "DeviceListAsJson",
                   .arguments = {"--list", "--json"},
                   .status = 0,
                   .outLines = {"["}},
        // The check alone: the file's figures, no port opened.
        LoaderCase{.name = "CheckOnly",
                   .arguments = {"--check-only"},
                   .status = 0,
                   .com1Probes = 0,
                   .outLines = {"lines: 6", "data records: 5", "data bytes: 80",
                                "address range: 0x0000-0x004F (80 bytes)",
                                std::string("sha256: ") + FileHash}},
        LoaderCase{.name = "CheckOnlyADamagedFile",
                   .arguments = {"--check-only", "--file", "damaged.hex"},
                   .status = 6},
        LoaderCase{.name = "CheckOnlyNoFile",
                   .arguments = {"--check-only", "--file", "missing.hex"},
                   .status = 5},
        // A board that does not answer is given up on after the --wait.
        LoaderCase{.name = "WaitEndsTheSearch",
                   .arguments = {"--port", "COM1", "--wait", "2"},
                   .status = 3,
                   .inErr = {"Keine Antwort nach 2 s."},
                   .boardOptions = "--no-answer"}),
    CaseName());

// Two boards one after the other into one log: the chain holds, and once
// its first line is gone --verify-log says where (exit 11).
TEST(LoaderExeLog, TheChainOfTwoRunsHoldsUntilALineIsDeleted) {
    TempFolder folder;
    folder.WriteFile("Velmora8.hex", JoinLines(FirmwareLines));
    for (int run = 0; run < 2; ++run) {
        const LoaderRun load =
            LoaderProcess(folder.directory(), {"--port", "COM1", "--log", "loads.log"}).Finish();
        ASSERT_EQ(load.status, 0) << load.err;
    }
    const std::string log = folder.ReadFile("loads.log");
    CollectForSchema(log, false);
    const LoaderRun whole =
        LoaderProcess(folder.directory(), {"--verify-log", "loads.log"}).Finish();
    EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
    EXPECT_NE(whole.out.find(": Kette vollst"), std::string::npos) << whole.out;

    folder.WriteFile("loads.log", log.substr(log.find('\n') + 1));
    const LoaderRun broken =
        LoaderProcess(folder.directory(), {"--verify-log", "loads.log"}).Finish();
    EXPECT_EQ(broken.status, 11) << broken.out << broken.err;
    EXPECT_NE(broken.out.find("Kette unterbrochen bei Zeile 1: Zeilen vor Zeile 1"),
              std::string::npos)
        << broken.out;
}

// The child processes the loader started, one per port.
std::vector<DWORD> ChildrenOf(DWORD parent) {
    std::vector<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}

// A station of two ports whose child for one of them ends as a crash ends
// it, with a status the loader never gives: that board is recorded as lost within a second, with
// its own number, the port's station is said to have ended, and the other port's board loads whole.
TEST(LoaderExeStation, AChildEndedByTerminateProcessIsLost) {
    constexpr int Lines = 201;
    TempFolder folder;
    folder.WriteFile("long.hex", LongFirmware(Lines));
    const BoardPlays slow1(1, "--reply-delay 20");
    const BoardPlays slow2(2, "--reply-delay 20");
    LoaderProcess loader(folder.directory(),
                         {"--port", "COM1", "--port", "COM2", "--file", "long.hex", "--repeat",
                          "--count", "1", "--log", "loads.log"});
    ASSERT_TRUE(Within(30s, [&] { return Counter(1, "acks") >= 3 && Counter(2, "acks") >= 3; }));
    std::vector<DWORD> children;
    ASSERT_TRUE(Within(5s, [&] {
        children = ChildrenOf(loader.pid());
        return children.size() >= 2;
    }));
    const HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, children.front());
    ASSERT_NE(child, nullptr);
    // A crash's status (an access violation), none of the loader's own.
    ASSERT_TRUE(TerminateProcess(child, 0xC0000005));
    CloseHandle(child);
    const std::filesystem::path log = std::filesystem::path(folder.directory()) / "loads.log";
    EXPECT_TRUE(Within(1s, [&] {
        return ReadWhole(log).find("\"outcome\":\"lost\"") != std::string::npos;
    })) << ReadWhole(log);
    const LoaderRun run = loader.Finish();

    EXPECT_EQ(run.status, 8) << run.out << run.err;
    EXPECT_NE(run.err.find("beendet"), std::string::npos) << run.err;
    const std::string records = ReadWhole(log);
    CollectForSchema(records, false);
    EXPECT_NE(records.find("\"outcome\":\"lost\""), std::string::npos) << records;
    EXPECT_NE(records.find("\"outcome\":\"success\""), std::string::npos) << records;
    EXPECT_NE(records.find("\"kind\":\"station-end\""), std::string::npos) << records;
    EXPECT_NE(run.out.find("1 loaded, 1 failed"), std::string::npos) << run.out;
}

std::atomic<bool> ctrlCReachedTheTest{false};

// Started from a shell without a terminal, the test program has a console
// from Wine that takes no Ctrl-C events; one of its own does, and a loader
// started after it shares it, as it would an operator's. It stays for the
// rest of the program. The standard handles stay those the program was
// given, so that its output goes on where it went.
bool ConsoleThatTakesCtrlC() {
    static const bool made = [] {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        FreeConsole();
        const bool allocated = AllocConsole() != 0;
        SetStdHandle(STD_INPUT_HANDLE, in);
        SetStdHandle(STD_OUTPUT_HANDLE, out);
        SetStdHandle(STD_ERROR_HANDLE, err);
        return allocated;
    }();
    return made;
}

BOOL WINAPI TakeCtrlC(DWORD event) {
    if (event != CTRL_C_EVENT) return FALSE;
    ctrlCReachedTheTest = true;
    return TRUE;
}

// Ctrl-C on the console while both boards take their lines slowly: every
// program on the console gets it, the loader and its child for each board
// (the test program too, which takes it and goes on). The run ends as
// cancelled, each board's report says so, and each line a board took before
// the cancel was acknowledged.
TEST(LoaderExeCtrlC, CancelsBothBoards) {
    constexpr int Lines = 301;
    TempFolder folder;
    folder.WriteFile("long.hex", LongFirmware(Lines));
    const BoardPlays slow1(1, "--reply-delay 20");
    const BoardPlays slow2(2, "--reply-delay 20");
    const int probesBefore[] = {Probes(1), Probes(2)};

    ASSERT_TRUE(ConsoleThatTakesCtrlC());
    LoaderProcess loader(folder.directory(),
                         {"--port", "COM1", "--port", "COM2", "--file", "long.hex"});
    // Both boards in the new session (its probe counted; the counts of
    // acknowledgements are the session's), five lines into it.
    ASSERT_TRUE(Within(30s, [&] {
        for (int port : {1, 2})
            if (Probes(port) <= probesBefore[port - 1] || Counter(port, "acks") < 5) return false;
        return true;
    })) << "the boards did not get five lines each";
    ASSERT_TRUE(SetConsoleCtrlHandler(TakeCtrlC, TRUE));
    ctrlCReachedTheTest = false;
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    const LoaderRun run = loader.Finish();
    // The handler goes only once it has had the event, or the program's own
    // default would end the test program.
    EXPECT_TRUE(Within(5s, [] { return ctrlCReachedTheTest.load(); }));
    SetConsoleCtrlHandler(TakeCtrlC, FALSE);

    EXPECT_EQ(run.status, 130) << run.out << run.err;
    int reports = 0;
    for (auto at = run.err.find("abgebrochen!"); at != std::string::npos;
         at = run.err.find("abgebrochen!", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2) << run.err;
    for (int port : {1, 2}) ExpectCancelledPartWay(port, Lines);
}

// A batch's child for one board, as the loader starts it for each port: the
// firmware comes on its standard input from the parent, which it then keeps
// open, and the parent's cancel is the event named in the child's
// environment. Either way of being cancelled, the event set or the input
// ended (the parent gone), ends its download as cancelled, and each line the
// board took before was acknowledged.
enum class ParentCancels { BySettingTheEvent, ByEndingTheInput };

struct ChildCase : NamedCase {
    ParentCancels how = ParentCancels::BySettingTheEvent;
};

class LoaderChild : public ::testing::TestWithParam<ChildCase> {};

TEST_P(LoaderChild, EndsAsCancelledWhenItsParentCancels) {
    constexpr int Lines = 301;
    const std::string firmware = LongFirmware(Lines);
    TempFolder folder;
    const BoardPlays slow(1, "--reply-delay 20");
    const int probesBefore = Probes(1);

    const std::string eventName = "velmora8-test-cancel-" + std::to_string(GetCurrentProcessId());
    const HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(cancel, nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE parentEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&childInput, &parentEnd, &inherit, 0));
    SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0);
    SetEnvironmentVariableA("VELMORA8_CANCEL_EVENT", eventName.c_str());
    LoaderProcess child(folder.directory(),
                        {"--json", "--port", "COM1", "--file", "long.hex", "--from-parent",
                         std::to_string(firmware.size())},
                        nullptr, childInput);
    SetEnvironmentVariableA("VELMORA8_CANCEL_EVENT", nullptr);
    CloseHandle(childInput);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(parentEnd, firmware.data(), static_cast<DWORD>(firmware.size()), &written,
                          nullptr));
    ASSERT_EQ(written, firmware.size());

    const bool fiveLines =
        Within(30s, [&] { return Probes(1) > probesBefore && Counter(1, "acks") >= 5; });
    if (GetParam().how == ParentCancels::BySettingTheEvent) {
        SetEvent(cancel);
    } else {
        CloseHandle(parentEnd);
        parentEnd = nullptr;
    }
    const LoaderRun run = child.Finish();
    if (parentEnd != nullptr) CloseHandle(parentEnd);
    CloseHandle(cancel);
    ASSERT_TRUE(fiveLines) << "the board did not get five lines";

    EXPECT_EQ(run.status, 130) << run.out << run.err;
    bool cancelledOutcome = false;
    std::istringstream events(run.out);
    for (std::string line; std::getline(events, line);)
        cancelledOutcome |= line.find("\"event\":\"outcome\"") != std::string::npos &&
                            line.find("\"outcome\":\"cancelled\"") != std::string::npos;
    EXPECT_TRUE(cancelledOutcome) << run.out;
    ExpectCancelledPartWay(1, Lines);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, LoaderChild,
    ::testing::Values(ChildCase{{"EventSet"}, ParentCancels::BySettingTheEvent},
                      ChildCase{{"InputEnded"}, ParentCancels::ByEndingTheInput}),
    CaseName());

// A signed job checked with CNG, on the files the test script made with
// OpenSSL at run time in the folder this variable names: firmware.hex,
// job.json naming it, its signature with the release key (job.json.sig),
// with another P-256 key (job.json.other-sig) and with a P-384 key
// (job.json.p384-sig), and the public keys public.pem, other-public.pem and
// p384-public.pem.
constexpr char SignedJobVariable[] = "VELMORA8_SIGNED_JOB";

struct SignedJobCase : NamedCase {
    const char* signature;  // the file that becomes job.json.sig; nullptr: none
    const char* key;
    // What happens after signing: the job edited, the signature cut short.
    enum class After { Nothing, EditJob, TruncateSignature } after;
    int status;
    const char* reason;  // in the error output, for a refusal
};

class SignedJob : public ::testing::TestWithParam<SignedJobCase> {};

TEST_P(SignedJob, IsCheckedWithCng) {
    const SignedJobCase& row = GetParam();
    const char* made = std::getenv(SignedJobVariable);
    ASSERT_NE(made, nullptr) << SignedJobVariable << " names no folder";
    const std::filesystem::path from(made);
    TempFolder folder;
    const std::filesystem::path to(folder.directory());
    for (const char* name :
         {"firmware.hex", "job.json", "public.pem", "other-public.pem", "p384-public.pem"})
        std::filesystem::copy_file(from / name, to / name);
    std::string job = ReadWhole(from / "job.json");
    if (row.after == SignedJobCase::After::EditJob)
        job.replace(job.find("firmware.hex"), 12, "Velmora8.hex");
    folder.WriteFile("job.json", job);
    folder.WriteFile("Velmora8.hex", JoinLines(FirmwareLines));
    if (row.signature != nullptr) {
        std::string signature = ReadWhole(from / row.signature);
        if (row.after == SignedJobCase::After::TruncateSignature)
            signature.resize(signature.size() - 5);
        folder.WriteFile("job.json.sig", signature);
    }
    const int probesBefore = Probes(1);

    const LoaderRun run =
        LoaderProcess(folder.directory(), {"--job", "job.json", "--job-key", row.key, "--port",
                                           "COM1", "--log", "loads.log"})
            .Finish();

    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    const std::string log = folder.ReadFile("loads.log");
    CollectForSchema(log, false);
    if (row.status == 0) {
        const std::string firmware = ReadWhole(from / "firmware.hex");
        std::string lines = firmware;
        lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
        EXPECT_EQ(RecordOnceWhole(1, lines), lines);
        EXPECT_NE(log.find("\"job_key_sha256\":\""), std::string::npos) << log;
        return;
    }
    EXPECT_EQ(Probes(1), probesBefore) << "nothing sent, not even the probe";
    EXPECT_NE(run.err.find(row.reason), std::string::npos) << row.reason << "\n" << run.err;
    EXPECT_NE(log.find("\"outcome\":\"invalid-firmware\""), std::string::npos) << log;
}

using SignedAfter = SignedJobCase::After;

INSTANTIATE_TEST_SUITE_P(
    Win32, SignedJob,
    ::testing::Values(
        SignedJobCase{{"Verified"}, "job.json.sig", "public.pem", SignedAfter::Nothing, 0, ""},
        SignedJobCase{
            {"NoSignature"}, nullptr, "public.pem", SignedAfter::Nothing, 6, "Signatur fehlt"},
        SignedJobCase{{"AnotherKey"},
                      "job.json.other-sig",
                      "public.pem",
                      SignedAfter::Nothing,
                      6,
                      "Signatur passt nicht"},
        SignedJobCase{{"AnEditedJob"},
                      "job.json.sig",
                      "public.pem",
                      SignedAfter::EditJob,
                      6,
                      "Signatur passt nicht"},
        SignedJobCase{{"ATruncatedSignature"},
                      "job.json.sig",
                      "public.pem",
                      SignedAfter::TruncateSignature,
                      6,
                      "keine ECDSA-Signatur"},
        SignedJobCase{{"AKeyNotP256"},
                      "job.json.p384-sig",
                      "p384-public.pem",
                      SignedAfter::Nothing,
                      6,
                      "P-256"}),
    CaseName());

// The hooks through cmd /c: the board's port reaches --before-board as a
// variable, its refusal keeps the board from being touched, and a failing
// --after-board leaves the outcome as it was.
struct HookCase : NamedCase {
    std::vector<std::string> arguments;
    int status;
    int probes;  // the probes COM1's board heard
    std::vector<std::string> inLog;
    std::vector<std::string> inErr = {};
};

class HookExe : public ::testing::TestWithParam<HookCase> {};

TEST_P(HookExe, RunsThroughCmd) {
    const HookCase& row = GetParam();
    TempFolder folder;
    folder.WriteFile("Velmora8.hex", JoinLines(FirmwareLines));
    const int probesBefore = Probes(1);
    std::vector<std::string> arguments{"--port", "COM1", "--log", "loads.log"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());

    const LoaderRun run = LoaderProcess(folder.directory(), arguments).Finish();

    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    EXPECT_EQ(Probes(1) - probesBefore, row.probes);
    const std::string log = folder.ReadFile("loads.log");
    CollectForSchema(log, false);
    for (const std::string& text : row.inLog)
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    for (const std::string& text : row.inErr)
        EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Win32, HookExe,
    ::testing::Values(HookCase{{"BeforeSaysYes"},
                               {"--before-board",
                                "if \"%VELMORA8_PORT%\"==\"COM1\" (exit /b 0) else (exit /b 5)"},
                               0,
                               1,
                               {"\"outcome\":\"success\""}},
                      HookCase{{"BeforeSaysNo"},
                               {"--before-board", "echo blocked by MES& exit /b 3"},
                               8,
                               0,
                               {"\"outcome\":\"refused-by-hook\"",
                                "\"hook_output\":\"blocked by MES\"", "\"hook_exit\":3"}},
                      HookCase{{"AfterFails"},
                               {"--after-board", "exit /b 1"},
                               0,
                               1,
                               {"\"outcome\":\"success\""},
                               {"(--after-board) ist fehlgeschlagen (Status 1)."}}),
    CaseName());

// A tag (as a serial) with cmd's own characters reaches the hook as a value:
// !NAME! is expanded after cmd has parsed the command.
TEST(HookExeVariables, AreValuesNotCommands) {
    TempFolder folder;
    folder.WriteFile("Velmora8.hex", JoinLines(FirmwareLines));
    // (No quote: the test's own quoting of arguments takes none; no %NAME%:
    // Wine's cmd expands it within a delayed value, Windows' does not.)
    const std::string lot = "L7 & echo pwned> pwned.txt | more ^ (x)";

    const LoaderRun run =
        LoaderProcess(folder.directory(),
                      {"--port", "COM1", "--tag", "lot=" + lot, "--before-board",
                       "echo !VELMORA8_TAG_LOT!> lot.txt& echo !VELMORA8_SHA256!> sha.txt"})
            .Finish();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(folder.ReadFile("lot.txt"), lot + "\r\n");
    EXPECT_EQ(folder.ReadFile("sha.txt"), std::string(FileHash) + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.directory()) / "pwned.txt"));
}

// The events of a --json run, one object a line; what is no event is left out.
std::vector<nlohmann::json> EventsNamed(const std::string& out, const std::string& name) {
    std::vector<nlohmann::json> named;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == name) named.push_back(event);
    }
    return named;
}

// The log's records of boards, without the station's own (which have a kind).
std::vector<nlohmann::json> BoardRecords(const std::string& log) {
    std::vector<nlohmann::json> boards;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && !record.contains("kind")) boards.push_back(std::move(record));
    }
    return boards;
}

// Counts how often text occurs in the file as it grows.
int Occurrences(const std::filesystem::path& file, const std::string& text) {
    const std::string whole = ReadWhole(file);
    int count = 0;
    for (auto at = whole.find(text); at != std::string::npos; at = whole.find(text, at + 1))
        ++count;
    return count;
}

// A station on COM1 whose serials come from a file, one line per board, as
// a barcode reader's list: each serial checked before anything is sent, the
// refused board given nothing, and the next board loaded as if none had
// been refused.
struct StationSerialCase : NamedCase {
    std::vector<std::string> extra;
    std::string input;
    // A serial an earlier run loaded into the same log, or none.
    const char* loadedBefore = nullptr;
    // Each board's outcome and the serial its record keeps (null: none).
    std::vector<std::pair<std::string, nlohmann::json>> boards;
    // Texts of the messages each board's outcome event carries, board by
    // board (empty: not looked at).
    std::vector<std::string> messages = {};
};

class StationExeSerials : public ::testing::TestWithParam<StationSerialCase> {};

TEST_P(StationExeSerials, AreTakenOrRefusedBeforeAnythingIsSent) {
    const StationSerialCase& row = GetParam();
    TempFolder folder;
    folder.WriteFile("Velmora8.hex", JoinLines(FirmwareLines));
    std::string earlierEnd;
    if (row.loadedBefore != nullptr) {
        folder.WriteFile("earlier.txt", std::string(row.loadedBefore) + "\r\n");
        const LoaderRun earlier = LoaderProcess(folder.directory(),
                                                {"--port", "COM1", "--repeat", "--ask-serial",
                                                 "--count", "1", "--log", "loads.log"},
                                                "earlier.txt")
                                      .Finish();
        ASSERT_EQ(earlier.status, 0) << earlier.out << earlier.err;
        const auto records = BoardRecords(folder.ReadFile("loads.log"));
        ASSERT_EQ(records.size(), 1u);
        earlierEnd = records[0].value("ended", "");
    }
    folder.WriteFile("input.txt", row.input);
    std::vector<std::string> arguments{"--port",       "COM1",    "--repeat",
                                       "--ask-serial", "--count", std::to_string(row.boards.size()),
                                       "--json",       "--log",   "loads.log"};
    arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
    const int probesBefore = Probes(1);

    const LoaderRun run = LoaderProcess(folder.directory(), arguments, "input.txt").Finish();

    int successes = 0;
    for (const auto& [outcome, serial] : row.boards) successes += outcome == "success" ? 1 : 0;
    EXPECT_EQ(run.status, successes == static_cast<int>(row.boards.size()) ? 0 : 8)
        << run.out << run.err;
    EXPECT_EQ(Probes(1) - probesBefore, successes) << "a refused board is sent nothing";
    const std::string log = folder.ReadFile("loads.log");
    CollectForSchema(log, false);
    auto records = BoardRecords(log);
    if (row.loadedBefore != nullptr && !records.empty()) records.erase(records.begin());
    ASSERT_EQ(records.size(), row.boards.size()) << log;
    const auto outcomes = EventsNamed(run.out, "outcome");
    ASSERT_EQ(outcomes.size(), row.boards.size()) << run.out;
    for (std::size_t i = 0; i < row.boards.size(); ++i) {
        EXPECT_EQ(records[i]["outcome"], row.boards[i].first) << i;
        EXPECT_EQ(records[i]["serial"], row.boards[i].second) << i;
        EXPECT_EQ(records[i]["sequence"], i + 1) << i;
        EXPECT_EQ(outcomes[i]["outcome"], row.boards[i].first) << i;
        if (i < row.messages.size()) {
            std::string message = row.messages[i];
            // The earlier run's end, which only the run knows.
            if (const auto at = message.find("<ended>"); at != std::string::npos)
                message.replace(at, 7, earlierEnd);
            EXPECT_EQ(outcomes[i]["messages"], nlohmann::json::array({message})) << i;
        }
    }
}

const std::string SixtyFour(64, 'A');

INSTANTIATE_TEST_SUITE_P(
    Win32, StationExeSerials,
    ::testing::Values(
        StationSerialCase{
            {"TwiceInTheRun"},
            {},
            "SN-1\r\nSN-1\r\nSN-2\r\n",
            nullptr,
            {{"success", "SN-1"}, {"serial-already-loaded", "SN-1"}, {"success", "SN-2"}}},
        StationSerialCase{{"TwiceWithAllowReload"},
                          {"--allow-reload"},
                          "SN-1\r\nSN-1\r\n",
                          nullptr,
                          {{"success", "SN-1"}, {"success", "SN-1"}}},
        StationSerialCase{{"LoadedInAnEarlierRunOfTheLog"},
                          {},
                          "SN-004711\r\n",
                          "SN-004711",
                          {{"serial-already-loaded", "SN-004711"}},
                          {"Seriennummer SN-004711 wurde bereits geladen (<ended>, COM1)!"}},
        StationSerialCase{
            {"EmptyLinesAskAgain"}, {}, "\r\n\r\nSN-1\r\n", nullptr, {{"success", "SN-1"}}},
        StationSerialCase{{"SixtyFourCharactersTaken"},
                          {},
                          SixtyFour + "\r\n",
                          nullptr,
                          {{"success", SixtyFour}}},
        StationSerialCase{{"SixtyFiveCharactersRefusedUnstored"},
                          {},
                          SixtyFour + "B\r\nSN-2\r\n",
                          nullptr,
                          {{"serial-refused", nullptr}, {"success", "SN-2"}},
                          {"Seriennummer abgelehnt: l\xC3\xA4nger als 64 Zeichen"}},
        StationSerialCase{{"ControlCharacterRefusedUnstored"},
                          {},
                          "SN\x1b"
                          "1\r\nSN-2\r\n",
                          nullptr,
                          {{"serial-refused", nullptr}, {"success", "SN-2"}},
                          {"Seriennummer abgelehnt: enth\xC3\xA4lt Steuerzeichen"}},
        // The pattern must match the whole serial, neither its start nor its end alone.
        StationSerialCase{{"NotTheWholePattern"},
                          {"--serial-pattern", "SN-[0-9]{4}"},
                          "SN-12345\r\nXSN-1234\r\nSN-1234\r\n",
                          nullptr,
                          {{"serial-refused", "SN-12345"},
                           {"serial-refused", "XSN-1234"},
                           {"success", "SN-1234"}},
                          {"Seriennummer abgelehnt: passt nicht zum Muster SN-[0-9]{4}"}}),
    CaseName());

// The exe's standard input as the console of the test program, whose keys
// the test writes into it as a barcode reader types them.
class ConsoleKeys {
public:
    ConsoleKeys() {
        if (!ConsoleThatTakesCtrlC()) return;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        input_ =
            CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, OPEN_EXISTING, 0, nullptr);
        if (input_ == INVALID_HANDLE_VALUE) input_ = nullptr;
        if (input_ != nullptr) FlushConsoleInputBuffer(input_);
    }
    ~ConsoleKeys() {
        if (input_ == nullptr) return;
        FlushConsoleInputBuffer(input_);
        CloseHandle(input_);
    }
    ConsoleKeys(const ConsoleKeys&) = delete;
    ConsoleKeys& operator=(const ConsoleKeys&) = delete;
    HANDLE handle() const { return input_; }

    // Each character a key pressed and let go; CR is Enter.
    bool Type(const std::string& text) const {
        std::vector<INPUT_RECORD> keys;
        for (const char c : text) {
            INPUT_RECORD key{};
            key.EventType = KEY_EVENT;
            key.Event.KeyEvent.wRepeatCount = 1;
            key.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(c);
            key.Event.KeyEvent.wVirtualKeyCode =
                c == '\r' ? VK_RETURN : static_cast<WORD>(VkKeyScanA(c) & 0xFF);
            key.Event.KeyEvent.bKeyDown = TRUE;
            keys.push_back(key);
            key.Event.KeyEvent.bKeyDown = FALSE;
            keys.push_back(key);
        }
        DWORD written = 0;
        return WriteConsoleInputW(input_, keys.data(), static_cast<DWORD>(keys.size()), &written) !=
                   0 &&
               written == keys.size();
    }

private:
    HANDLE input_ = nullptr;
};

// Serials typed on the console while a board loads, or together with the
// line that armed it, belong to no board: each is discarded with an event
// of the board under way, and never arms the next; the next serial typed
// once the station waits does.
TEST(StationExeConsole, ASerialTypedDuringALoadIsDiscarded) {
    TempFolder folder;
    folder.WriteFile("long.hex", LongFirmware(30));
    const BoardPlays slow(1, "--reply-delay 20");
    const ConsoleKeys keys;
    ASSERT_NE(keys.handle(), nullptr) << "no console to type on";
    const int probesBefore = Probes(1);
    const std::filesystem::path out = std::filesystem::path(folder.directory()) / "out.txt";

    LoaderProcess loader(folder.directory(),
                         {"--port", "COM1", "--file", "long.hex", "--repeat", "--ask-serial",
                          "--count", "2", "--json", "--log", "loads.log"},
                         nullptr, keys.handle());
    ASSERT_TRUE(Within(30s, [&] { return Occurrences(out, "\"event\":\"waiting\"") >= 1; }))
        << ReadWhole(out);
    ASSERT_TRUE(keys.Type("SN-1\rSN-EARLY\r"));
    ASSERT_TRUE(Within(30s, [&] { return Occurrences(out, "\"lines_sent\":3,") >= 1; }))
        << ReadWhole(out);
    ASSERT_TRUE(keys.Type("SN-2\r"));
    ASSERT_TRUE(Within(30s, [&] { return Occurrences(out, "\"event\":\"waiting\"") >= 2; }))
        << ReadWhole(out);
    // Long enough for a kept line to have armed the second board.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(keys.Type("SN-3\r"));
    const LoaderRun run = loader.Finish();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Probes(1) - probesBefore, 2);
    const auto discarded = EventsNamed(run.out, "discarded");
    ASSERT_EQ(discarded.size(), 2u) << run.out;
    EXPECT_EQ(discarded[0]["text"], "SN-EARLY");
    EXPECT_EQ(discarded[1]["text"], "SN-2");
    for (const auto& event : discarded) EXPECT_EQ(event["sequence"], 1);
    const auto records = BoardRecords(folder.ReadFile("loads.log"));
    CollectForSchema(folder.ReadFile("loads.log"), false);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["serial"], "SN-1");
    EXPECT_EQ(records[1]["serial"], "SN-3");
}

// What a console screen buffer shows, row by row, and whether the cells
// that show text are in the colours given.
class ConsoleScreen {
public:
    ConsoleScreen() {
        if (!ConsoleThatTakesCtrlC()) return;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (screen_ == INVALID_HANDLE_VALUE) screen_ = nullptr;
    }
    ~ConsoleScreen() {
        if (screen_ != nullptr) CloseHandle(screen_);
    }
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;
    HANDLE handle() const { return screen_; }

    // The rows, each without its trailing blanks, as UTF-16 turned into
    // bytes where they are ASCII ('?' otherwise).
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(screen_, &info)) return rows;
        for (SHORT y = 0; y < info.dwSize.Y; ++y) {
            std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen_, cells.data(), info.dwSize.X, {0, y}, &read);
            std::string row;
            for (DWORD x = 0; x < read; ++x)
                row += cells[x] < 0x80 ? static_cast<char>(cells[x]) : '?';
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        return rows;
    }

    // The attributes of the cells from the start of text in the row that
    // holds it, as long as the text is; empty when no row holds it.
    std::vector<WORD> AttributesOf(const std::string& text) const {
        const std::vector<std::string> rows = Rows();
        for (std::size_t y = 0; y < rows.size(); ++y) {
            const auto x = rows[y].find(text);
            if (x == std::string::npos) continue;
            std::vector<WORD> cells(text.size());
            DWORD read = 0;
            ReadConsoleOutputAttribute(screen_, cells.data(), static_cast<DWORD>(cells.size()),
                                       {static_cast<SHORT>(x), static_cast<SHORT>(y)}, &read);
            cells.resize(read);
            return cells;
        }
        return {};
    }

private:
    HANDLE screen_ = nullptr;
};

std::string Joined(const std::vector<std::string>& rows) {
    std::string whole;
    for (const std::string& row : rows) whole += row + "\n";
    return whole;
}

// Each board's end as a banner the operator reads from afar, on a console
// only: the word and the serial, for a failure its reason; green or red
// unless NO_COLOR is set; and as text to a file neither banner nor any
// escape sequence.
struct BannerCase : NamedCase {
    bool console;
    const char* noColour;  // NO_COLOR for the run; nullptr: unset
    bool colour;
};

class StationExeBanner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(StationExeBanner, ShowsEachBoardsEnd) {
    const BannerCase& row = GetParam();
    TempFolder folder;
    folder.WriteFile("Velmora8.hex", JoinLines(FirmwareLines));
    folder.WriteFile("input.txt", "SN-004711\r\nXX-1\r\n");
    std::optional<ConsoleScreen> screen;
    if (row.console) {
        screen.emplace();
        ASSERT_NE(screen->handle(), nullptr) << "no console screen to show the run on";
    }
    // What the test program was given, put back after the start.
    const char* before = std::getenv("NO_COLOR");
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    SetEnvironmentVariableA("NO_COLOR", row.noColour);
    LoaderProcess loader(folder.directory(),
                         {"--port", "COM1", "--repeat", "--ask-serial", "--count", "2",
                          "--serial-pattern", "SN-[0-9]+", "--bell"},
                         "input.txt", nullptr, row.console ? screen->handle() : nullptr);
    SetEnvironmentVariableA("NO_COLOR", saved ? saved->c_str() : nullptr);
    const LoaderRun run = loader.Finish();

    EXPECT_EQ(run.status, 8) << run.out << run.err;
    const std::string loaded = "GELADEN  SN-004711";
    const std::string failed = "FEHLER   XX-1  Seriennummer ung";
    if (!row.console) {
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\a'), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(loaded), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("FEHLER   "), std::string::npos) << run.out;
        return;
    }
    const std::string shown = Joined(screen->Rows());
    EXPECT_NE(shown.find(loaded), std::string::npos) << shown;
    EXPECT_NE(shown.find(failed), std::string::npos) << shown;
    // The colour as the console shows it: Windows' takes the sequences as
    // colours of the cells; Wine's takes the mode for them but shows them as
    // characters, just as they were sent.
    const auto inColour = [&](const std::string& text, const char* sequence, WORD background) {
        if (shown.find(sequence + text) != std::string::npos) return true;
        const std::vector<WORD> cells = screen->AttributesOf(text);
        return !cells.empty() && std::all_of(cells.begin(), cells.end(), [&](WORD cell) {
            return (cell & (BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE)) == background;
        });
    };
    EXPECT_EQ(inColour(loaded, "\x1b[1;97;42m", BACKGROUND_GREEN), row.colour) << shown;
    EXPECT_EQ(inColour("FEHLER   XX-1", "\x1b[1;97;41m", BACKGROUND_RED), row.colour) << shown;
    if (!row.colour) {
        EXPECT_EQ(shown.find("[1;97;4"), std::string::npos) << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, StationExeBanner,
                         ::testing::Values(BannerCase{{"OnAConsoleInColour"}, true, nullptr, true},
                                           BannerCase{{"OnAConsoleNoColorSet"}, true, "1", false},
                                           BannerCase{{"ToAFile"}, false, nullptr, false},
                                           BannerCase{{"ToAFileNoColorSet"}, false, "1", false}),
                         CaseName());

}  // namespace
