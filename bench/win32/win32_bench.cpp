// Figures of the Win32 main window under Wine, each printed beside a floor
// measured in the same run on the same simulated boards:
//  - the processor share of a probe wait that gets no answer, the program
//    and the wineserver that serves its calls together, beside a bare loop
//    that only waits for the one-second tick;
//  - the processor share of the idle main window, with the system timer left
//    alone and held at 1 ms, beside the same bare loop;
//  - how late the window's 5 ms pause ends, beside a bare loop that spins on
//    the performance counter to its deadline;
//  - the time per line of a download through the main window with a board
//    that replies at once, beside a bare Win32 loop that writes a line,
//    spins on the driver's queue until the reply is there, reads it, writes
//    the acknowledgement and spins 5 ms to its deadline.
// Run it through scripts/test-windows.sh --bench, which starts the boards
// and names the wineserver's process in VELMORA8_WINESERVER_PID.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "pause.h"
#include "port_setting.h"
#include "qv27main.h"
#include "serial_link.h"
#include "test_platform.h"
#include "window_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ProbeSeconds = 20;
constexpr int Lines = 400;
constexpr int Rounds = 5;
constexpr double CpuLimitPercent = 0.5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The main window shown as the program shows it at its start; a figure
// taken with another window active says so.
void ShowMainWindow(FormsUnderTest& forms) {
    if (!forms.ShowMainWindow()) std::printf("  (the main window did not become the active one)\n");
}

double FileTimeSeconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e7;
}

double OwnCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

// The wineserver's processor time from the host's /proc, through drive Z:;
// 0 when the script did not name it.
double ServerCpuSeconds() {
    const char* pid = std::getenv("VELMORA8_WINESERVER_PID");
    if (pid == nullptr || *pid == '\0') return 0;
    std::ifstream in(std::string("Z:\\proc\\") + pid + "\\stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // utime and stime are fields 14 and 15; after the name, 12 and 13.
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) ticks += std::atof(field.c_str());
    }
    return ticks / 100.0;  // USER_HZ
}

struct CpuShare {
    double program;
    double server;
};

template <typename Body>
CpuShare MeasureCpu(Body body) {
    const double ownBefore = OwnCpuSeconds();
    const double serverBefore = ServerCpuSeconds();
    const auto start = Clock::now();
    body();
    const double wall = Seconds(Clock::now() - start);
    return {(OwnCpuSeconds() - ownBefore) / wall * 100,
            (ServerCpuSeconds() - serverBefore) / wall * 100};
}

void CALLBACK CancelDownload(HWND, UINT, UINT_PTR, DWORD) { RequestCancel(); }

// The floor of a wait: nothing but the one-second tick's message.
void BareTickWait(int seconds) {
    const UINT_PTR timer = SetTimer(nullptr, 0, 1000, nullptr);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    KillTimer(nullptr, timer);
}

void ProbeFigures() {
    BoardFixture board;
    board.WriteFile(FirmwareFileName, JoinLines(HexLines(1)));
    board.WriteFile("Velmora8.cfg", "1\r\n");
    BoardOptions silent;
    silent.answerProbe = false;
    board.StartBoard(1, silent);

    const CpuShare floor = MeasureCpu([] { BareTickWait(ProbeSeconds); });

    // No box comes: a cancel while probing shows none, and a watcher's
    // timer would wake the wait on its own.
    FormsUnderTest forms;
    ShowMainWindow(forms);
    const UINT_PTR stop = SetTimer(nullptr, 0, ProbeSeconds * 1000, CancelDownload);
    const CpuShare wait = MeasureCpu([] { Form1->Button1Click(); });
    KillTimer(nullptr, stop);

    std::printf("probe wait without answer, %d s:\n", ProbeSeconds);
    std::printf("  ZANDRIVOLT wait  %6.3f %% of a core (program %.3f, wineserver %.3f)\n",
                wait.program + wait.server, wait.program, wait.server);
    std::printf("  floor, tick only %6.3f %% of a core (program %.3f, wineserver %.3f)\n",
                floor.program + floor.server, floor.program, floor.server);
    std::printf("  limit            %6.3f %% of a core: %s\n", CpuLimitPercent,
                wait.program + wait.server <= CpuLimitPercent ? "kept" : "EXCEEDED");
}

// The main window open with no download, its message loop waiting for the
// tick, for seconds; with fine set, while the system timer is held at 1 ms,
// as it was for the whole run before it was held only around a download.
CpuShare IdleWindow(int seconds, bool fine) {
    FormsUnderTest forms;
    ShowMainWindow(forms);
    std::optional<FinePauses> held;
    if (fine) held.emplace();
    return MeasureCpu([seconds] {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            PumpPending();
        }
    });
}

void IdleFigures() {
    BoardFixture folder;
    const CpuShare floor = MeasureCpu([] { BareTickWait(ProbeSeconds); });
    const CpuShare idle = IdleWindow(ProbeSeconds, false);
    const CpuShare held = IdleWindow(ProbeSeconds, true);
    std::printf("idle main window, %d s:\n", ProbeSeconds);
    std::printf("  timer left alone %6.3f %% of a core (program %.3f, wineserver %.3f)\n",
                idle.program + idle.server, idle.program, idle.server);
    std::printf("  timer held 1 ms  %6.3f %% of a core (program %.3f, wineserver %.3f)\n",
                held.program + held.server, held.program, held.server);
    std::printf("  floor, tick only %6.3f %% of a core (program %.3f, wineserver %.3f)\n",
                floor.program + floor.server, floor.program, floor.server);
}

long long PerformanceCount() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

long long PerformanceFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// The floor of a pause: nothing but spinning on the performance counter
// until milliseconds have passed.
void SpinMilliseconds(int milliseconds) {
    const long long end = PerformanceCount() + PerformanceFrequency() * milliseconds / 1000;
    while (PerformanceCount() < end) {
    }
}

constexpr int Pauses = 400;

// How late each of Pauses pauses of 5 ms ended, in microseconds: the median
// and the latest.
template <typename Pause>
std::pair<double, double> Lateness(Pause pause) {
    const FinePauses finePauses;
    std::vector<double> late;
    for (int i = 0; i < Pauses; ++i) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(PauseAfterAcknowledgeMs);
        pause(deadline);
        late.push_back(std::chrono::duration<double, std::micro>(Clock::now() - deadline).count());
    }
    const double latest = *std::max_element(late.begin(), late.end());
    std::sort(late.begin(), late.end());
    return {late[late.size() / 2], latest};
}

void PauseFigures() {
    const auto floor = Lateness([](Clock::time_point deadline) {
        while (Clock::now() < deadline) {
        }
    });
    const auto pause = Lateness([](Clock::time_point deadline) { PauseUntil(deadline); });
    std::printf("pause of %d ms, %d times, late by:\n", PauseAfterAcknowledgeMs, Pauses);
    std::printf("  ZANDRIVOLT pause median %7.1f us, latest %7.1f us\n", pause.first, pause.second);
    std::printf("  floor, bare spin median %7.1f us, latest %7.1f us\n", floor.first, floor.second);
}

// The floor of a download: per line what the wire protocol asks and no
// more, spinning on the driver's queue between looks and to the pause's end.
double BareLoopMsPerLine(const std::vector<std::string>& lines) {
    HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) return -1;
    DCB settings{};
    settings.DCBlength = sizeof settings;
    GetCommState(port, &settings);
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    SetCommState(port, &settings);
    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    const auto queued = [port] {
        DWORD errors = 0;
        COMSTAT status{};
        ClearCommError(port, &errors, &status);
        return status.cbInQue;
    };
    const auto send = [port](const std::string& text) {
        DWORD written = 0;
        WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    };
    unsigned char buffer[50];
    DWORD got = 0;
    send("?");
    while (queued() == 0) {
    }
    Sleep(50);
    PurgeComm(port, PURGE_RXCLEAR);
    const FinePauses finePauses;
    const auto start = Clock::now();
    for (const std::string& line : lines) {
        send(line);
        DWORD n = 0;
        while ((n = queued()) == 0) {
        }
        ReadFile(port, buffer, n < 50 ? n : 50, &got, nullptr);
        send("!");
        // The pause ends at its deadline: a sleep of 5 ms ends up to a
        // millisecond later under Wine, which is no part of the floor.
        SpinMilliseconds(PauseAfterAcknowledgeMs);
    }
    const double ms = Seconds(Clock::now() - start) * 1000 / static_cast<double>(lines.size());
    CloseHandle(port);
    return ms;
}

double BareRound(const std::vector<std::string>& lines) {
    BoardFixture board;
    board.StartBoard(1);
    return BareLoopMsPerLine(lines);
}

double WindowRound(const std::vector<std::string>& lines, int& acknowledged) {
    BoardFixture board;
    board.WriteFile(FirmwareFileName, JoinLines(lines));
    board.WriteFile("Velmora8.cfg", "1\r\n");
    board.StartBoard(1);
    FormsUnderTest forms;
    ShowMainWindow(forms);
    // The answerer looks for the success box every 10 ms; running from the
    // start, its timer's messages would be handled in the download's
    // message processing of every second line, which is no cost of the
    // window's. So it starts with the last line.
    std::optional<DialogAnswerer> answerer;
    StatusHistory status;
    Clock::time_point first{}, last{};
    const std::wstring firstLine = Shown(lines.front());
    const std::wstring lastLine = Shown(lines.back());
    status.onText = [&](const std::wstring& text) {
        if (text == firstLine) first = Clock::now();
        if (text == lastLine) {
            last = Clock::now();
            answerer.emplace();
        }
    };
    Form1->Button1Click();
    acknowledged = board.Acknowledgements();
    return Seconds(last - first) * 1000 / static_cast<double>(lines.size() - 1);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Floor and window take turns, so that a machine busy with something else
// for a while weighs on both alike; each round's ratio, and the median.
void LineFigures() {
    const auto lines = HexLines(Lines);
    std::printf("download of %d lines, board replying at once, %d rounds:\n", Lines, Rounds);
    std::vector<double> ratios;
    for (int round = 1; round <= Rounds; ++round) {
        const double bare = BareRound(lines);
        int acknowledged = 0;
        const double tool = WindowRound(lines, acknowledged);
        ratios.push_back(bare > 0 ? tool / bare : 0.0);
        std::printf(
            "  round %d: ZANDRIVOLT window %5.2f ms a line (%d acknowledged), "
            "floor, bare loop %5.2f ms, ratio %.3f\n",
            round, tool, acknowledged, bare, ratios.back());
    }
    std::printf("  median ratio %.3f\n", Median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    // --lines: the pause and the download's figures only.
    if (argc > 1 && std::string(argv[1]) == "--lines") {
        PauseFigures();
        LineFigures();
        return 0;
    }
    PauseFigures();
    ProbeFigures();
    IdleFigures();
    LineFigures();
    return 0;
}
