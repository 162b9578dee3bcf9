// velmora8-load against simulated boards with instant replies on real
// pseudo-terminals, each figure beside its floor measured in the same run:
// one board against a bare loop that does only what the line demands (write
// the line, wait for the reply, write the acknowledgement, pause 5 ms), also
// with the byte trace of --verbose on; eight boards at once against one board
// alone; and a station's gap from a board's outcome to the next board's probe
// once that board is armed (its adapter plugged in), and from a scanned
// serial to its board's probe, each against the bare open of a port and
// write of the probe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_fixture.h"
#include "pseudo_terminal.h"
#include "sim_board.h"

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

// The loader started on these arguments, its standard output on `outFd`
// (/dev/null when -1) and its standard error on /dev/null; -1 when it did
// not start.
pid_t SpawnLoader(const std::vector<std::string>& arguments, int outFd = -1, int inFd = -1) {
    std::vector<std::string> all{VELMORA8_LOAD_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (inFd >= 0) posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for the loader's end; true when it exited with 0.
bool ExitedWithZero(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The loader from its start to its end, output discarded; false unless it
// exited with 0.
bool RunLoader(const std::vector<std::string>& arguments, double& seconds) {
    const auto begin = Clock::now();
    const pid_t pid = SpawnLoader(arguments);
    if (pid < 0) return false;
    const bool succeeded = ExitedWithZero(pid);
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return succeeded;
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

void VerboseBesideTheBareLoop(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench({}, 1, LoaderLines);
        // The trace goes where the loader's standard error goes; here
        // /dev/null, so the figure is the loader's cost of tracing, not a
        // terminal's of drawing it.
        const std::vector<std::string> arguments{"--port", bench.slave(), "--file",
                                                 bench.firmwarePath(), "--verbose"};
        const auto [floor, loader] =
            MediansInTurns([&] { return BareLoopSeconds(bench); },
                           [&] { return LoaderSeconds(state, bench, arguments, 1); });
        state.counters["floor_ms_per_line"] = 1000 * floor / LoaderLines;
        state.counters["verbose_ms_per_line"] = 1000 * loader / LoaderLines;
        state.counters["verbose_over_floor"] = loader / floor;
    }
}

// A board on a pty of its own that notes when its first probe came.
struct ProbedBoard {
    PseudoTerminal pty;
    std::atomic<bool> probed{false};
    Clock::time_point probeAt{};
    SimBoard board{pty.masterFd(), BoardOptions{}, {}, [this](const SimBoard::Progress& progress) {
                       if (progress.event == SimBoard::Progress::Event::SessionStarted && !probed) {
                           probeAt = Clock::now();
                           probed = true;
                       }
                   }};
    bool WaitForProbe() const {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!probed) {
            if (Clock::now() >= deadline) return false;
            poll(nullptr, 0, 1);
        }
        return true;
    }
};

// The floor of the gap: what the hardware needs of any program, the port
// opened and the probe written, until the board has it.
double BareProbeSeconds() {
    ProbedBoard next;
    const auto begin = Clock::now();
    const int fd = open(next.pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || write(fd, "?", 1) != 1 || !next.WaitForProbe()) {
        if (fd >= 0) close(fd);
        return -1;
    }
    const double seconds = std::chrono::duration<double>(next.probeAt - begin).count();
    close(fd);
    return seconds;
}

// A station of two boards on a link (as /dev/serial/by-id names the adapter
// plugged in): once the first board's outcome is out and the station waits,
// the link is pointed at the second board; the gap is from there to the
// second board's probe. Returns -1 when the station did not do its work.
double StationGapSeconds(Bench& bench, const std::vector<std::string>& extra = {}) {
    const std::filesystem::path link = std::filesystem::current_path() / "station-port";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(bench.slave(), link);
    ProbedBoard next;
    // Both ends close on exec: the loader keeps only the copy on its
    // standard output, so the read below ends when the loader does.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> arguments{"--port",   link.string(), "--file", bench.firmwarePath(),
                                       "--repeat", "--count",     "2",      "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const pid_t pid = SpawnLoader(arguments, out[1]);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return -1;
    }
    std::string seen;
    char buffer[4096];
    bool waiting = false;
    while (!waiting) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
        waiting = seen.find("\"event\":\"waiting\"") != std::string::npos;
    }
    double gap = -1;
    if (waiting) {
        std::filesystem::remove(link);
        const auto armed = Clock::now();
        std::filesystem::create_symlink(next.pty.slavePath(), link);
        if (next.WaitForProbe()) gap = std::chrono::duration<double>(next.probeAt - armed).count();
    }
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    return ExitedWithZero(pid) ? gap : -1;
}

// Reads the loader's output until the event has come count times in all;
// false when the output ended first.
bool ReadUntil(int fd, std::string& seen, const std::string& event, int count) {
    char buffer[4096];
    const std::string wanted = "\"event\":\"" + event + "\"";
    for (;;) {
        int found = 0;
        for (std::size_t at = seen.find(wanted); at != std::string::npos;
             at = seen.find(wanted, at + 1))
            ++found;
        if (found >= count) return true;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
}

// A station with --ask-serial: once the first board is loaded and the
// station waits, the second board's serial is scanned (a line on its
// input); the figure is from there to the second board's probe.
double StationScanSeconds(Bench& bench) {
    const std::filesystem::path link = std::filesystem::current_path() / "station-port";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(bench.slave(), link);
    ProbedBoard next;
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    const pid_t pid = SpawnLoader({"--port", link.string(), "--file", bench.firmwarePath(),
                                   "--repeat", "--ask-serial", "--count", "2", "--json"},
                                  out[1], in[0]);
    close(out[1]);
    close(in[0]);
    if (pid < 0) {
        close(out[0]);
        close(in[1]);
        return -1;
    }
    std::string seen;
    double gap = -1;
    if (ReadUntil(out[0], seen, "waiting", 1) && write(in[1], "SN-1\n", 5) == 5 &&
        ReadUntil(out[0], seen, "waiting", 2)) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(next.pty.slavePath(), link);
        const auto scanned = Clock::now();
        if (write(in[1], "SN-2\n", 5) == 5 && next.WaitForProbe()) {
            gap = std::chrono::duration<double>(next.probeAt - scanned).count();
        }
    }
    char buffer[4096];
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    close(in[1]);
    return ExitedWithZero(pid) ? gap : -1;
}

// The CPU seconds a station with --ask-serial takes for a scanned line of
// 1 MiB without a line end until the input's end (a barcode reader run wild,
// a file piped in by mistake); -1 when it did not end.
double LongLineCpuSeconds(Bench& bench) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    const pid_t pid = SpawnLoader({"--port", bench.slave(), "--file", bench.firmwarePath(),
                                   "--repeat", "--ask-serial", "--json"},
                                  -1, in[0]);
    close(in[0]);
    if (pid < 0) {
        close(in[1]);
        return -1;
    }
    const std::string line(std::size_t{1} << 20, 'X');
    for (std::size_t at = 0; at < line.size();) {
        const ssize_t put = write(in[1], line.data() + at, line.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
    }
    close(in[1]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (!WIFEXITED(status)) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Its floor: the same MiB through a pipe and looked at once for a line end,
// in this process's CPU seconds.
double BarePipeCpuSeconds() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::thread writer([&] {
        const std::string line(std::size_t{1} << 20, 'X');
        for (std::size_t at = 0; at < line.size();) {
            const ssize_t put = write(ends[1], line.data() + at, line.size() - at);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        close(ends[1]);
    });
    char buffer[256];
    std::size_t ends_seen = 0;
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
        ends_seen += std::count(buffer, buffer + got, '\n');
    }
    writer.join();
    close(ends[0]);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    benchmark::DoNotOptimize(ends_seen);
    const auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    return seconds(after) - seconds(before);
}

// A round's figure; the benchmark fails when that round did not do its work
// (-1), since one failed round of three still leaves a median that looks sound.
double RoundSeconds(benchmark::State& state, double seconds, const char* failure) {
    if (seconds < 0) state.SkipWithError(failure);
    return seconds;
}

// A station's figure beside the bare probe, the two measured in turns on
// one simulated board; counted as floor_ms, figureMs and ratio.
template <class Measure>
void StationFigureBesideTheBareProbe(benchmark::State& state, const char* figureMs,
                                     const char* ratio, const char* failure, Measure measure) {
    for (auto _ : state) {
        Bench bench({}, 1, 20);
        const auto [floor, figure] = MediansInTurns(
            [&] {
                return RoundSeconds(state, BareProbeSeconds(),
                                    "the bare probe did not reach the board");
            },
            [&] { return RoundSeconds(state, measure(bench), failure); });
        state.counters["floor_ms"] = 1000 * floor;
        state.counters[figureMs] = 1000 * figure;
        state.counters[ratio] = figure / floor;
    }
}

void StationGapBesideTheBareProbe(benchmark::State& state) {
    StationFigureBesideTheBareProbe(state, "gap_ms", "gap_over_floor",
                                    "the station did not load both boards",
                                    [](Bench& bench) { return StationGapSeconds(bench); });
}

// The same with a log: each board's record appended and synced before its
// outcome, the log checked again before the next board is touched.
void StationGapWithALogBesideTheBareProbe(benchmark::State& state) {
    StationFigureBesideTheBareProbe(
        state, "gap_ms", "gap_over_floor", "the station did not load both boards",
        [](Bench& bench) {
            // In the bench's own folder, where it made the firmware.
            const std::string log = (std::filesystem::current_path() / "station.log").string();
            return StationGapSeconds(bench, {"--log", log});
        });
}

void StationScanBesideTheBareProbe(benchmark::State& state) {
    StationFigureBesideTheBareProbe(state, "scan_to_probe_ms", "scan_over_floor",
                                    "the station did not load both scanned boards",
                                    [](Bench& bench) { return StationScanSeconds(bench); });
}

void LongScannedLineBesideTheBarePipe(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench({}, 1, 20);
        const double floor = BarePipeCpuSeconds();
        const double cpu =
            RoundSeconds(state, LongLineCpuSeconds(bench), "the station did not end");
        state.counters["floor_cpu_ms"] = 1000 * floor;
        state.counters["loader_cpu_ms"] = 1000 * cpu;
        state.counters["cpu_over_floor"] = floor > 0 ? cpu / floor : 0;
    }
}

BENCHMARK(OneBoardBesideTheBareLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(EightBoardsBesideOne)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(VerboseBesideTheBareLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(StationGapBesideTheBareProbe)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StationGapWithALogBesideTheBareProbe)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StationScanBesideTheBareProbe)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(LongScannedLineBesideTheBarePipe)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
