// velmora8-load against simulated boards with instant replies on real
// pseudo-terminals, each figure beside its floor measured in the same run:
// one board against a bare loop that does only what the line demands (write
// the line, wait for the reply, write the acknowledgement, pause 5 ms), and
// eight boards at once against one board alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_loop.h"
#include "download.h"
#include "pause.h"
#include "platform.h"
#include "pseudo_terminal.h"
#include "serial_link.h"
#include "sim_board.h"

#ifndef VELMORA8_LOAD_PROGRAM
#error "VELMORA8_LOAD_PROGRAM names the program to measure"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DataLines = 999;  // and the end-of-file record: 1000 lines
constexpr int Lines = DataLines + 1;
constexpr int Boards = 8;
// Each figure and its floor are taken in turns this many times, and the
// medians compared: the machines are shared, and a neighbour's build can
// slow a single run by a few percent.
constexpr int Rounds = 3;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Only OpenPort is asked of it, for the floor's port.
class QuietPlatform : public Platform {
public:
    void SetStatusText(std::string_view) override {}
    void MessageDlg(std::string_view, TMsgDlgType) override {}
    void ProcessMessages() override {}
    void Sleep(int milliseconds) override { PauseMilliseconds(milliseconds); }
    void WaitForActivity(PortHandleType) override { WaitForPortInput(1000); }
    void ErrorBox(std::string_view, std::string_view) override {
        throw std::runtime_error("the floor's port cannot be opened");
    }
};

std::string Record(unsigned address) {
    unsigned sum = 16 + (address >> 8 & 0xFF) + (address & 0xFF);
    char text[64];
    int at = std::snprintf(text, sizeof text, ":10%04X00", address & 0xFFFF);
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned byte = (address + i) & 0xFF;
        sum += byte;
        at += std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%02X", byte);
    }
    std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%02X",
                  (0x100 - (sum & 0xFF)) & 0xFF);
    return text;
}

// A folder with the firmware file, and boards on pseudo-terminals of their own.
class Bench {
public:
    explicit Bench(int boards) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora8-loader-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::ofstream out(file(), std::ios::binary);
        for (int i = 0; i < DataLines; ++i) {
            lines_.push_back(Record(static_cast<unsigned>(i) * 16));
            out << lines_.back() << "\r\n";
        }
        lines_.emplace_back(":00000001FF");
        out << lines_.back() << "\r\n";
        for (int i = 0; i < boards; ++i) {
            ptys_.push_back(std::make_unique<PseudoTerminal>());
            boards_.push_back(std::make_unique<SimBoard>(ptys_.back()->masterFd(), BoardOptions{}));
        }
    }
    ~Bench() {
        boards_.clear();
        ptys_.clear();
        std::filesystem::remove_all(folder_);
    }
    std::string file() const { return (folder_ / "Velmora8.hex").string(); }
    const std::vector<std::string>& lines() const { return lines_; }
    std::string port(int i) const { return ptys_[static_cast<std::size_t>(i)]->slavePath(); }
    SimBoard& board(int i) { return *boards_[static_cast<std::size_t>(i)]; }

private:
    std::filesystem::path folder_;
    std::vector<std::string> lines_;
    std::vector<std::unique_ptr<PseudoTerminal>> ptys_;
    std::vector<std::unique_ptr<SimBoard>> boards_;
};

// The floor on board 0's port, opened by the engine's own OpenPort so that
// the line settings are the loader's.
double BareLoopSeconds(Bench& bench) {
    QuietPlatform platform;
    PortDeviceName = bench.port(0);
    OpenPort(platform);
    const int fd = PortHandle;
    unsigned char reply[64];
    pollfd entry{fd, POLLIN, 0};
    const auto begin = Clock::now();
    if (write(fd, "?", 1) != 1) throw std::runtime_error("write");
    if (poll(&entry, 1, 5000) != 1 || read(fd, reply, sizeof reply) <= 0)
        throw std::runtime_error("no answer");
    SendLinesBare(fd, bench.lines());
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    ClosePort();
    PortDeviceName.clear();
    return seconds;
}

// The loader from its start to its end, output discarded; false unless it
// exited with 0.
bool RunLoader(const std::vector<std::string>& arguments, double& seconds) {
    std::vector<std::string> all{VELMORA8_LOAD_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto begin = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool EveryBoardGotEverything(Bench& bench, int boards) {
    for (int i = 0; i < boards; ++i) {
        if (!bench.board(i).WaitForAcknowledgements(Lines, std::chrono::seconds(5))) return false;
    }
    return true;
}

// Runs measure and floor in turns, Rounds times; their medians.
template <typename Measure, typename Floor>
void InTurns(Measure measure, Floor floor, double& measured, double& floorMedian) {
    std::vector<double> measures;
    std::vector<double> floors;
    for (int round = 0; round < Rounds; ++round) {
        floors.push_back(floor());
        measures.push_back(measure());
    }
    measured = Median(measures);
    floorMedian = Median(floors);
}

void OneBoardBesideTheBareLoop(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench(1);
        double loader = 0;
        double floor = 0;
        InTurns(
            [&] {
                double seconds = 0;
                if (!RunLoader({"--port", bench.port(0), "--file", bench.file()}, seconds) ||
                    !EveryBoardGotEverything(bench, 1)) {
                    state.SkipWithError("the loader did not succeed");
                }
                return seconds;
            },
            [&] { return BareLoopSeconds(bench); }, loader, floor);
        state.counters["floor_s"] = floor;
        state.counters["loader_s"] = loader;
        state.counters["floor_lines_per_s"] = Lines / floor;
        state.counters["loader_lines_per_s"] = Lines / loader;
        state.counters["loader_over_floor"] = loader / floor;
    }
}

void EightBoardsBesideOne(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench(Boards);
        std::vector<std::string> eightArguments{"--file", bench.file()};
        for (int i = 0; i < Boards; ++i)
            eightArguments.insert(eightArguments.end(), {"--port", bench.port(i)});
        double eight = 0;
        double one = 0;
        InTurns(
            [&] {
                double seconds = 0;
                if (!RunLoader(eightArguments, seconds) ||
                    !EveryBoardGotEverything(bench, Boards)) {
                    state.SkipWithError("eight boards did not all succeed");
                }
                return seconds;
            },
            [&] {
                double seconds = 0;
                if (!RunLoader({"--port", bench.port(0), "--file", bench.file()}, seconds)) {
                    state.SkipWithError("one board did not succeed");
                }
                return seconds;
            },
            eight, one);
        state.counters["one_board_s"] = one;
        state.counters["eight_boards_s"] = eight;
        state.counters["eight_over_one"] = eight / one;
    }
}

BENCHMARK(OneBoardBesideTheBareLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(EightBoardsBesideOne)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
