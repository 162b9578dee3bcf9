// velmora8-load --report over 100,000 records, beside jq counting the same
// outcomes in the same file and beside the floor: reading the file and
// finding its line ends, all any report must do. Prints wall and CPU time of
// each (median of three runs) and checks that the report and jq agree on
// every outcome's count.
//   velmora8_report_bench [RECORDS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Both figures are in seconds, so the same struct holds a child program's run and the in-process
// floor.
struct Timing {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Eight of the twelve entries are success and the other four appear once each. The order matters
// little, because WriteRecords steps through the table by sevens.
const char* const Outcomes[] = {"success", "success", "success",   "success",
                                "success", "success", "no-reply",  "no-answer",
                                "success", "success", "cancelled", "port-went-away"};

// Records as a station writes them: outcomes, serials tried again, tags, hours.
void WriteRecords(const std::string& path, int count) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i) {
        // 7 and 12 share no factor, so any twelve records in a row visit every entry once: i = 0,
        // 1, 2, 3 picks entries 0, 7, 2, 9. The default 100,000 records make 8,333 full rounds
        // plus those four, giving 66,667 success, 8,334 no-answer and 8,333 of each other outcome.
        const std::string outcome = Outcomes[(i * 7) % 12];
        char started[32];
        // Time moves on by 30 records a minute, 1,800 an hour and 43,200 a day, so the stamps keep
        // rising. Record i = 99999 falls on day 4 at 07:33:39.963.
        std::snprintf(started, sizeof started, "2026-03-%02dT%02d:%02d:%02d.%03dZ", 2 + i / 43200,
                      (i / 1800) % 24, (i / 30) % 60, i % 60, (i * 37) % 1000);
        // A braced list of pairs that each start with a string becomes a JSON object, which holds
        // for the record and for its tags. Every tenth record takes the serial before its own, so
        // i = 10 repeats SN-100009 from i = 9.
        Json record = {
            {"schema", 1},
            {"time", started},
            {"port", "auto"},
            {"device", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
            {"tags", {{"station", std::to_string(i % 4)}, {"order", "A-1207"}}},
            {"run_id", "3f2b8c1e-7d4a-4c2e-9b1f-0e6d5a4c3b21"},
            {"sequence", i + 1},
            {"version", "1.01"},
            {"host", i % 3 ? "line3-pc" : "line4-pc"},
            {"file", "Velmora8.hex"},
            {"size", 45056},
            {"sha256", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
            {"lines_total", 1024},
            {"lines_sent", outcome == "success" ? 1024 : 16},
            {"outcome", outcome},
            {"exit", outcome == "success" ? 0 : 4},
            {"started", started},
            {"ended", started},
            {"seconds", 54.0 + (i % 17) * 0.25},
            {"serial", "SN-" + std::to_string(100000 + i - (i % 10 == 0 ? 1 : 0))}};
        if (outcome == "no-reply") record["line"] = 17 + i % 5;
        if (outcome == "no-reply") record["exit"] = 4;
        if (outcome == "no-answer") record["exit"] = 3;
        if (outcome == "cancelled") record["exit"] = 130;
        if (outcome == "port-went-away") record["exit"] = 7;
        // dump() without an indent keeps a record on one line, so line ends in the file equal
        // records.
        out << record.dump() << '\n';
    }
}

// Runs argv with its output into outPath; the child's wall and CPU time.
Timing RunProgram(const std::vector<std::string>& argv, const std::string& outPath) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only the child's streams are redirected; the parent's stdout stays free for the table.
        if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(127);
        if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers the
        // child inherited from the parent.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so earlier runs don't add to it. A failed fork, a
    // signal or a nonzero exit status ends the whole benchmark.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    Timing timing;
    // Wall time includes the fork and the program's start, not just its work on the file.
    timing.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    timing.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                        usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    return timing;
}

// The floor: the file read and its lines found, in this process.
Timing CountLines(const std::string& path, long& lines) {
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<char> buffer(1 << 16);
    // Reset here because main passes the same variable on every run.
    lines = 0;
    std::size_t got = 0;
    while (file && (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        const char* at = buffer.data();
        const char* end = at + got;
        // Once the last line end in the chunk is passed, memchr finds nothing in the remainder,
        // even one of length 0, and the loop ends.
        while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at)))) {
            ++lines;
            ++at;
        }
    }
    if (file) std::fclose(file);
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

// Takes a copy, so sorting leaves the caller's order alone. Wall time picks the run and its CPU
// time comes along, so that figure is not a median of its own. The list must not be empty.
Timing Median(std::vector<Timing> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Timing& a, const Timing& b) { return a.wallSeconds < b.wallSeconds; });
    return runs[runs.size() / 2];
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The process id keeps benchmarks running at the same time out of each other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("velmora8-report-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string log = (folder / "loads.log").string();
    const std::string reportOut = (folder / "report.json").string();
    const std::string jqOut = (folder / "jq.json").string();
    WriteRecords(log, count);
    const auto bytes = std::filesystem::file_size(log);

    std::vector<Timing> floor;
    std::vector<Timing> report;
    std::vector<Timing> jq;
    long lines = 0;
    // The three take turns within a round, so a slow spell of the machine tends to weigh on all of
    // them.
    for (int run = 0; run < 3; ++run) {
        floor.push_back(CountLines(log, lines));
        report.push_back(RunProgram({VELMORA8_LOAD_PROGRAM, "--report", log, "--json"}, reportOut));
        // With -n, inputs feeds the records to reduce one by one. A missing count is null, and
        // null + 1 is 1, so no outcome needs a starting value.
        jq.push_back(RunProgram(
            {"jq", "-c", "-n", "reduce inputs as $r ({}; .[$r.outcome] += 1)", log}, jqOut));
    }
    // Each run overwrites its output file, so the counts compared are those of the third run.
    const Json byReport = Json::parse(Slurp(reportOut))["by_outcome"];
    const Json byJq = Json::parse(Slurp(jqOut));
    std::filesystem::remove_all(folder);

    const Timing f = Median(floor);
    const Timing r = Median(report);
    const Timing j = Median(jq);
    std::printf("%d records, %.1f MB, %ld lines\n", count, bytes / 1e6, lines);
    std::printf("%-34s %8s %8s %8s\n", "", "wall s", "CPU s", "x floor");
    std::printf("%-34s %8.3f %8.3f %8.1f\n", "floor: read, find line ends", f.wallSeconds,
                f.cpuSeconds, 1.0);
    std::printf("%-34s %8.3f %8.3f %8.1f\n", "velmora8-load --report --json", r.wallSeconds,
                r.cpuSeconds, r.wallSeconds / f.wallSeconds);
    std::printf("%-34s %8.3f %8.3f %8.1f\n", "jq: outcome counts only", j.wallSeconds, j.cpuSeconds,
                j.wallSeconds / f.wallSeconds);
    std::printf("report / jq: %.2f; outcome counts %s\n", r.wallSeconds / j.wallSeconds,
                byReport == byJq ? "agree" : "DIFFER");
    // The exit status carries the comparison too, so a calling script can notice a mismatch.
    return byReport == byJq ? 0 : 1;
}
