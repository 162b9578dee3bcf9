// velmora8-load against simulated boards with instant replies on real
// pseudo-terminals, each figure beside its floor measured in the same run:
// one board against a bare loop that does only what the line demands (write
// the line, wait for the reply, write the acknowledgement, pause 5 ms), and
// eight boards at once against one board alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_fixture.h"

#ifndef VELMORA8_LOAD_PROGRAM
#error "VELMORA8_LOAD_PROGRAM names the program to measure"
#endif

extern char** environ;

namespace {

constexpr int LoaderLines = 1000;  // 999 data records and the end-of-file record
constexpr int Boards = 8;
// Each figure and its floor are taken in turns this many times, and the
// medians compared: the machines are shared, and a neighbour's build can
// slow a single run by a few percent.
constexpr int Rounds = 3;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The two figures taken in turns, Rounds times; their medians.
std::pair<double, double> MediansInTurns(const std::function<double()>& first,
                                         const std::function<double()>& second) {
    std::vector<double> firsts;
    std::vector<double> seconds;
    for (int round = 0; round < Rounds; ++round) {
        firsts.push_back(first());
        seconds.push_back(second());
    }
    return {Median(firsts), Median(seconds)};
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

// The loader's run on these arguments in seconds; the benchmark fails unless
// it exited with 0 and each of the first `boards` boards took every line.
double LoaderSeconds(benchmark::State& state, Bench& bench,
                     const std::vector<std::string>& arguments, int boards) {
    double seconds = 0;
    bool succeeded = RunLoader(arguments, seconds);
    for (int i = 0; succeeded && i < boards; ++i) {
        succeeded = bench.board(i).WaitForAcknowledgements(LoaderLines, std::chrono::seconds(5));
    }
    if (!succeeded) state.SkipWithError("the loader did not succeed");
    return seconds;
}

void OneBoardBesideTheBareLoop(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench({}, 1, LoaderLines);
        const std::vector<std::string> arguments{"--port", bench.slave(), "--file",
                                                 bench.firmwarePath()};
        const auto [floor, loader] =
            MediansInTurns([&] { return BareLoopSeconds(bench); },
                           [&] { return LoaderSeconds(state, bench, arguments, 1); });
        state.counters["floor_s"] = floor;
        state.counters["loader_s"] = loader;
        state.counters["floor_lines_per_s"] = LoaderLines / floor;
        state.counters["loader_lines_per_s"] = LoaderLines / loader;
        state.counters["loader_over_floor"] = loader / floor;
    }
}

void EightBoardsBesideOne(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench({}, Boards, LoaderLines);
        const std::vector<std::string> oneArguments{"--port", bench.slave(), "--file",
                                                    bench.firmwarePath()};
        std::vector<std::string> eightArguments{"--file", bench.firmwarePath()};
        for (int i = 0; i < Boards; ++i)
            eightArguments.insert(eightArguments.end(), {"--port", bench.slave(i)});
        const auto [one, eight] =
            MediansInTurns([&] { return LoaderSeconds(state, bench, oneArguments, 1); },
                           [&] { return LoaderSeconds(state, bench, eightArguments, Boards); });
        state.counters["one_board_s"] = one;
        state.counters["eight_boards_s"] = eight;
        state.counters["eight_over_one"] = eight / one;
    }
}

BENCHMARK(OneBoardBesideTheBareLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(EightBoardsBesideOne)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
