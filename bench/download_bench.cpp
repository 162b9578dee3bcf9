// Throughput of the download and the processor time of its waits, against the
// simulated board on a real pseudo-terminal. Each figure stands beside its
// floor, measured in the same run on the same machine: a bare loop that does
// only what the line itself demands (write, wait for the reply byte, write
// the acknowledgement, pause 5 ms). The machines this runs on are shared, so
// the ratio to the floor says more than the absolute numbers.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "download.h"
#include "pause.h"
#include "platform.h"
#include "port_setting.h"
#include "pseudo_terminal.h"
#include "serial_link.h"
#include "sim_board.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Lines = 2000;
constexpr int LineLength = 43;
constexpr double SecondsPerByteAt9600 = 10.0 / 9600.0;

// A front end whose one-second tick runs on real time, as the main window's
// timer does.
class RealTimePlatform : public Platform {
public:
    double cancelAfterSeconds = 0;  // 0: never

    void SetStatusText(std::string_view) override {}
    void MessageDlg(std::string_view text, TMsgDlgType) override { lastDialog = text; }
    void ProcessMessages() override {
        const auto now = Clock::now();
        while (now >= nextTick_) {
            CountdownTick();
            nextTick_ += std::chrono::seconds(1);
        }
        if (cancelAfterSeconds > 0 &&
            now - start_ >= std::chrono::duration<double>(cancelAfterSeconds)) {
            RequestCancel();
        }
    }
    void Sleep(int milliseconds) override { PauseMilliseconds(milliseconds); }
    void WaitForActivity(PortHandleType) override {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - Clock::now());
        WaitForPortInput(static_cast<int>(left.count()) + 1);
    }
    void ErrorBox(std::string_view text, std::string_view) override { lastDialog = text; }

    std::string lastDialog;

private:
    Clock::time_point start_ = Clock::now();
    Clock::time_point nextTick_ = start_ + std::chrono::seconds(1);
};

// A folder with the firmware file and a board behind COM1 in it.
class Bench {
public:
    explicit Bench(const BoardOptions& options) {
        previous_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() / ("velmora8-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        std::ofstream out(FirmwareFileName, std::ios::binary);
        for (int i = 0; i < Lines; ++i) {
            char line[LineLength + 1];
            std::snprintf(line, sizeof line, ":10%04X00%032X", (i * 16) & 0xFFFF, i);
            lines_.emplace_back(line, LineLength - 2);
            lines_.back() += "FF";
            out << lines_.back() << "\r\n";
        }
        pty_.LinkAs(folder_.string(), "COM1");
        board_ = std::make_unique<SimBoard>(pty_.masterFd(), options);
        PortNumber = 1;
    }
    ~Bench() {
        ClosePort();
        board_.reset();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    const std::vector<std::string>& lines() const { return lines_; }
    SimBoard& board() { return *board_; }
    const std::string& slave() const { return pty_.slavePath(); }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
    std::vector<std::string> lines_;
    PseudoTerminal pty_;
    std::unique_ptr<SimBoard> board_;
};

// The floor: what the line demands and nothing else, on a port set up by the
// engine's own OpenPort (so the line settings are the same).
double BareLoopSeconds(Bench& bench) {
    RealTimePlatform platform;
    OpenPort(platform);
    const int fd = PortHandle;
    unsigned char reply[64];
    if (write(fd, "?", 1) != 1) throw std::runtime_error("write");
    pollfd entry{fd, POLLIN, 0};
    while (poll(&entry, 1, 5000) == 1 && read(fd, reply, sizeof reply) <= 0) {
    }
    const auto begin = Clock::now();
    for (const auto& line : bench.lines()) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("write");
        }
        if (poll(&entry, 1, 5000) != 1 || read(fd, reply, sizeof reply) <= 0) {
            throw std::runtime_error("no reply");
        }
        if (write(fd, "!", 1) != 1) throw std::runtime_error("write");
        PauseMilliseconds(PauseAfterAcknowledgeMs);
    }
    ClosePort();
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// The whole download through the engine; the time from the first line to the
// last acknowledgement (the probe is not part of the lines' throughput).
double DownloadSeconds(Bench& bench, benchmark::State& state) {
    RealTimePlatform platform;
    const auto start = Clock::now();
    Button1Click(platform);
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    if (platform.lastDialog !=
        "Daten\xFC"
        "bertragung erfolgreich beendet!") {
        state.SkipWithError("the download did not succeed");
    }
    if (!bench.board().WaitForAcknowledgements(Lines, std::chrono::seconds(5))) {
        state.SkipWithError("the board did not get every acknowledgement");
    }
    return total;
}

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
        const double wire =
            Lines * ((LineLength + 2) * SecondsPerByteAt9600 + PauseAfterAcknowledgeMs / 1000.0);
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
            WaitForPortInput(1000);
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
