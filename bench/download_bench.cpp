// Throughput of the download and the processor time of its waits, against the
// simulated board on a real pseudo-terminal. Each figure stands beside its
// floor, measured in the same run on the same machine: a bare loop that does
// only what the line itself demands (write, wait for the reply byte, write
// the acknowledgement, pause 5 ms). The machines this runs on are shared, so
// the ratio to the floor says more than the absolute numbers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "bench_fixture.h"
#include "download.h"
#include "pause.h"
#include "serial_link.h"

namespace {

constexpr double SecondsPerByteAt9600 = 10.0 / 9600.0;

void Report(benchmark::State& state, double engine, double floor, double wire) {
    state.counters["engine_s"] = engine;
    state.counters["floor_s"] = floor;
    state.counters["engine_lines_per_s"] = Lines / engine;
    state.counters["floor_lines_per_s"] = Lines / floor;
    state.counters["engine_over_floor"] = engine / floor;
    if (wire > 0) {
        state.counters["wire_limit_s"] = wire;
        state.counters["engine_over_wire"] = engine / wire;
        state.counters["floor_over_wire"] = floor / wire;
    } else {
        state.counters["ceiling_lines_per_s"] = 1000.0 / PauseAfterAcknowledgeMs;
    }
}

// What the pauses alone cost: the ceiling this machine's timers allow.
double PausesOnlySeconds() {
    const auto start = Clock::now();
    for (int i = 0; i < Lines; ++i) PauseMilliseconds(PauseAfterAcknowledgeMs);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void InstantReplies(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench({});
        const double pauses = PausesOnlySeconds();
        const double floor = BareLoopSeconds(bench);
        const double engine = DownloadSeconds(bench, state);
        Report(state, engine, floor, 0);
        state.counters["pauses_only_lines_per_s"] = Lines / pauses;
    }
}

void PacedAt9600Baud(benchmark::State& state) {
    BoardOptions paced;
    paced.pace9600 = true;
    for (auto _ : state) {
        Bench bench(paced);
        // Every byte of a line, its reply and its acknowledgement at 10 bits a
        // byte, and the pause after each line.
        double wire = 0;
        for (const auto& line : bench.lines()) {
            wire += static_cast<double>(line.size() + 2) * SecondsPerByteAt9600 +
                    PauseAfterAcknowledgeMs / 1000.0;
        }
        const double floor = BareLoopSeconds(bench);
        const double engine = DownloadSeconds(bench, state);
        Report(state, engine, floor, wire);
    }
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void ProbeWaitWithoutAnswer(benchmark::State& state) {
    constexpr double WaitSeconds = 10;
    BoardOptions silent;
    silent.answerProbe = false;
    for (auto _ : state) {
        Bench bench(silent);
        // Floor: a thread that only sleeps on the port for the same time.
        RealTimePlatform idle;
        OpenPort(idle);
        double cpu = ThreadCpuSeconds();
        const auto floorStart = Clock::now();
        while (Clock::now() - floorStart < std::chrono::duration<double>(WaitSeconds)) {
            WaitForPortInput(PortHandle, 1000);
        }
        const double floorCpu = ThreadCpuSeconds() - cpu;
        ClosePort();

        RealTimePlatform platform;
        platform.cancelAfterSeconds = WaitSeconds;
        cpu = ThreadCpuSeconds();
        const auto start = Clock::now();
        Button1Click(platform);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double used = ThreadCpuSeconds() - cpu;
        state.counters["wait_s"] = wall;
        state.counters["engine_cpu_s"] = used;
        state.counters["engine_core_fraction"] = used / wall;
        state.counters["floor_cpu_s"] = floorCpu;
        state.counters["floor_core_fraction"] = floorCpu / WaitSeconds;
    }
}

BENCHMARK(InstantReplies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(PacedAt9600Baud)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(ProbeWaitWithoutAnswer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
