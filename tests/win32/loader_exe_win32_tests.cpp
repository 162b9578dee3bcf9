// velmora8-load.exe as an operator starts it, against the boards behind COM1
// and COM2: one row per run, with its exit status, what it writes and what
// the boards took from it (the whole file, or not even the probe).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_folders_win32.h"
#include "sha256.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The path of the exe under test, as the test script names it.
constexpr char LoaderVariable[] = "VELMORA8_LOADER";

const std::vector<std::string> FirmwareLines = {
    ":10000000000102030405060708090A0B0C0D0E0F78", ":10001000101112131415161718191A1B1C1D1E1F68",
    ":10002000202122232425262728292A2B2C2D2E2F58", ":10003000303132333435363738393A3B3C3D3E3F48",
    ":10004000404142434445464748494A4B4C4D4E4F38", ":00000001FF"};

std::string Joined(const char* end, const std::string& changedThird = {}) {
    std::string text;
    for (std::size_t i = 0; i < FirmwareLines.size(); ++i)
        text += (i == 2 && !changedThird.empty() ? changedThird : FirmwareLines[i]) + end;
    return text;
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Probes(int port) { return std::atoi(ReadWhole(BoardFolder(port) / "probes").c_str()); }

// The board's record of its session, once it holds the whole file (it
// follows the board a moment later), or as it is when the patience ends.
std::string RecordOnceWhole(int port, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    std::string record;
    do {
        record = ReadWhole(BoardFolder(port) / "record");
        if (record == expected) break;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return record;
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

// Runs the exe in folder with arguments, its output into files there.
LoaderRun RunLoader(const std::string& folder, const std::vector<std::string>& arguments) {
    const char* exe = std::getenv(LoaderVariable);
    if (exe == nullptr) throw std::runtime_error("VELMORA8_LOADER names no exe");
    std::string command = Quoted(exe);
    for (const std::string& argument : arguments) command += " " + Quoted(argument);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string outPath = folder + "\\out.txt";
    const std::string errPath = folder + "\\err.txt";
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    CloseHandle(out);
    CloseHandle(err);
    LoaderRun run;
    if (!started) return run;
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.status = static_cast<int>(code);
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    return run;
}

struct LoaderCase {
    const char* name = "";
    std::vector<std::string> arguments = {};
    int status = 0;
    std::vector<int> loaded = {};            // ports whose board took the whole file
    bool nothingSent = false;                // COM1's board heard not even the probe
    std::vector<std::string> inOut = {};     // texts the output holds
    std::vector<std::string> outLines = {};  // lines of the output that start so
    std::vector<std::string> inErr = {};     // texts the error output holds
    std::vector<std::string> inLog = {};     // texts loads.log holds
    int logRecordsOfFile = 0;                // records in loads.log naming the file's hash
    const char* boardOptions = nullptr;      // COM1's board for this run
    const char* lastOutLineHas = nullptr;    // a text the last line of the output holds
};

class LoaderExe : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderExe, EndsAsTheRowSays) {
    const LoaderCase& row = GetParam();
    TempFolder folder;
    folder.WriteFile("Velmora8.hex", Joined("\r\n"));
    folder.WriteFile("damaged.hex", Joined("\r\n", ":10002000202122232425262728292A2B2C2D2E2F00"));
    std::filesystem::create_directories(std::filesystem::path(folder.directory()) / "logs");
    const std::filesystem::path options = BoardFolder(1) / "options";
    if (row.boardOptions != nullptr) {
        std::ofstream(options) << row.boardOptions << "\n";
    }
    const int probesBefore = Probes(1);

    const LoaderRun run = RunLoader(folder.directory(), row.arguments);
    std::filesystem::remove(options);

    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    for (int port : row.loaded)
        EXPECT_EQ(RecordOnceWhole(port, Joined("\n")), Joined("\n")) << "COM" << port;
    if (row.nothingSent) {
        EXPECT_EQ(Probes(1), probesBefore) << "COM1 was probed";
    }
    for (const std::string& text : row.inOut)
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    if (row.lastOutLineHas != nullptr) {
        std::string last = run.out.substr(0, run.out.find_last_not_of("\r\n") + 1);
        last = last.substr(last.find_last_of('\n') + 1);
        EXPECT_NE(last.find(row.lastOutLineHas), std::string::npos) << run.out;
    }
    for (const std::string& start : row.outLines)
        EXPECT_TRUE(HasLineStarting(run.out, start)) << start << "\n" << run.out;
    for (const std::string& text : row.inErr)
        EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    const std::string log = folder.ReadFile("loads.log");
    for (const std::string& text : row.inLog)
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    if (row.logRecordsOfFile > 0) {
        const std::string hash = "\"sha256\":\"" + Sha256Hex(Joined("\r\n")) + "\"";
        int count = 0;
        for (auto at = log.find(hash); at != std::string::npos; at = log.find(hash, at + 1))
            ++count;
        EXPECT_EQ(count, row.logRecordsOfFile) << log;
    }
}

const std::string FileHash = Sha256Hex(Joined("\r\n"));

INSTANTIATE_TEST_SUITE_P(
    Runs, LoaderExe,
    ::testing::Values(
        LoaderCase{.name = "OneBoard", .arguments = {"--port", "COM1"}, .status = 0, .loaded = {1}},
        LoaderCase{.name = "JsonEvents",
                   .arguments = {"--port", "COM2", "--json"},
                   .status = 0,
                   .loaded = {2},
                   .inOut = {"\"event\":\"searching\""},
                   .lastOutLineHas = "\"outcome\":\"success\""},
        LoaderCase{.name = "FailedCheckSendsNothing",
                   .arguments = {"--port", "COM1", "--file", "damaged.hex"},
                   .status = 6,
                   .nothingSent = true,
                   .inErr = {"Zeile 3"}},
        LoaderCase{.name = "NoFileIsNamed",
                   .arguments = {"--port", "COM1", "--file", "missing.hex"},
                   .status = 5,
                   .inErr = {"Datei missing.hex kann nicht"}},
        // Refused before anything is sent: the board hears not even the probe.
        LoaderCase{
            .name = "EmptyPort", .arguments = {"--port", ""}, .status = 1, .nothingSent = true},
        LoaderCase{.name = "TheSamePortTwice",
                   .arguments = {"--port", "COM1", "--port", "\\\\.\\com1"},
                   .status = 1,
                   .nothingSent = true},
        LoaderCase{.name = "AFolderAsTheLog",
                   .arguments = {"--port", "COM1", "--log", "logs"},
                   .status = 9,
                   .nothingSent = true,
                   .inErr = {"Protokolldatei logs kann nicht geschrieben werden!"}},
        LoaderCase{.name = "FailedCheckHasItsRecord",
                   .arguments = {"--port", "COM1", "--file", "damaged.hex", "--log", "loads.log"},
                   .status = 6,
                   .nothingSent = true,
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
                   .nothingSent = true},
        LoaderCase{.name = "TwoBoardsAndTheirLog",
                   .arguments = {"--port", "COM1", "--port", "COM2", "--log", "loads.log"},
                   .status = 0,
                   .loaded = {1, 2},
                   .logRecordsOfFile = 2},
        LoaderCase{.name = "DeviceList", .arguments = {"--list"}, .status = 0, .inOut = {"COM1"}},
        LoaderCase{.name = "DeviceListAsJson",
                   .arguments = {"--list", "--json"},
                   .status = 0,
                   .outLines = {"["}},
        // The check alone: the file's figures, no port opened.
        LoaderCase{.name = "CheckOnly",
                   .arguments = {"--check-only"},
                   .status = 0,
                   .nothingSent = true,
                   .outLines = {"lines: 6", "data records: 5", "highest address: 0x004F",
                                "sha256: " + FileHash}},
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
    [](const ::testing::TestParamInfo<LoaderCase>& row) { return std::string(row.param.name); });

}  // namespace
