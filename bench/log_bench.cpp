// What a board's record costs: the loader's append (the lock, the read of
// the last line for the chain's link, one write, fdatasync) beside its
// floor, the bare write of the same bytes with fdatasync, which the disk
// demands of any program that keeps a record through a power cut; beside
// them the same write without the sync (what the append cost before it
// synced) and the check made before each board (open, statvfs, close).
// Every figure is the median of many records in a log of a thousand.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "report/log_append.h"
#include "temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LogRecords = 1000;
constexpr int Measured = 300;

// A record of the size a board's record has (about 700 bytes).
std::string RecordText(int n) {
    return "{\"schema\":1,\"time\":\"2026-03-02T08:15:56.131Z\",\"port\":\"/dev/ttyUSB0\","
           "\"device\":\"/dev/ttyUSB0\",\"tags\":{\"station\":\"3\"},\"run_id\":\"3f2b8c1e-"
           "7d4a-4c2e-9b1f-0e6d5a4c3b21\",\"sequence\":" +
           std::to_string(n) +
           ",\"version\":\"1.01\",\"host\":\"line3-pc\",\"file\":\"Velmora8.hex\",\"size\":45056,"
           "\"sha256\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\","
           "\"lines_total\":1024,\"lines_sent\":1024,\"outcome\":\"success\",\"exit\":0,"
           "\"started\":\"2026-03-02T08:15:02.004Z\",\"ended\":\"2026-03-02T08:15:56.120Z\","
           "\"seconds\":54.116,\"serial\":\"SN-004711\",\"messages\":[\"Daten\\u00fcbertragung "
           "erfolgreich beendet!\"]}\n";
}

double MedianMs(const std::function<bool(int)>& once) {
    std::vector<double> times;
    for (int i = 0; i < Measured; ++i) {
        const auto begin = Clock::now();
        if (!once(i)) return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool BareWrite(const std::string& path, const std::string& bytes, bool sync) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (sync) ok = ok && fdatasync(fd) == 0;
    return close(fd) == 0 && ok;
}

void RecordBesideTheBareSyncedWrite(benchmark::State& state) {
    for (auto _ : state) {
        TempFolder folder;
        for (int i = 0; i < LogRecords; ++i) {
            if (!AppendWhole("loads.log", RecordText(i))) state.SkipWithError("append failed");
        }
        const double record =
            MedianMs([](int i) { return AppendWhole("loads.log", RecordText(LogRecords + i)); });
        const double floor =
            MedianMs([](int i) { return BareWrite("bare.log", RecordText(LogRecords + i), true); });
        const double unsynced = MedianMs(
            [](int i) { return BareWrite("unsynced.log", RecordText(LogRecords + i), false); });
        const double check = MedianMs([](int) { return CheckLog("loads.log") == LogFault::None; });
        if (record < 0 || floor < 0 || unsynced < 0 || check < 0)
            state.SkipWithError("a write failed");
        state.counters["record_ms"] = record;
        state.counters["floor_synced_write_ms"] = floor;
        state.counters["record_over_floor"] = record / floor;
        state.counters["unsynced_write_ms"] = unsynced;
        state.counters["check_before_board_ms"] = check;
    }
}

BENCHMARK(RecordBesideTheBareSyncedWrite)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
