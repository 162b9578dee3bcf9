// What the benchmark programs share: a folder holding a firmware file of
// Lines records with simulated boards beside it, the first behind COM1, a front end whose
// one-second tick runs on real time, and the floor every figure is set
// against, a bare loop that does only what each line demands.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "pseudo_terminal.h"
#include "sim_board.h"
#include "temp_folder.h"

using Clock = std::chrono::steady_clock;

inline constexpr int Lines = 2000;

// A front end whose one-second tick runs on real time, as the main window's
// timer does.
class RealTimePlatform : public Platform {
public:
    double cancelAfterSeconds = 0;  // 0: never

    void SetStatusText(std::string_view) override {}
    void MessageDlg(std::string_view text, TMsgDlgType) override { lastDialog = text; }
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view) override { lastDialog = text; }

    std::string lastDialog;

private:
    Clock::time_point start_ = Clock::now();
    Clock::time_point nextTick_ = start_ + std::chrono::seconds(1);
};

// A folder with a firmware file of valid records (the last the end-of-file
// record) and simulated boards on pseudo-terminals of their own, the first
// behind COM1; the folder is the current directory for the bench's life.
class Bench {
public:
    explicit Bench(const BoardOptions& options, int boards = 1, int lines = Lines);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    std::string firmwarePath() const;
    SimBoard& board(int i = 0) { return *boards_.at(static_cast<std::size_t>(i)); }
    const std::string& slave(int i = 0) const {
        return ptys_.at(static_cast<std::size_t>(i))->slavePath();
    }

private:
    TempFolder folder_;
    std::vector<std::string> lines_;
    std::vector<std::unique_ptr<PseudoTerminal>> ptys_;
    std::vector<std::unique_ptr<SimBoard>> boards_;
};

// The floor on the first board: the bench's lines written, each reply read, each acknowledged
// and followed by the pause, on a port set up by the engine's own OpenPort
// (so the line settings are the same). Seconds from the first line to the
// last pause; throws std::runtime_error when the board fails to answer.
double BareLoopSeconds(Bench& bench);

// The whole download through the engine alone, with the real-time platform:
// seconds from the click to the end. Marks the run as failed when the
// download did not succeed or the board missed an acknowledgement.
double DownloadSeconds(Bench& bench, benchmark::State& state);
