#include "bench_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "download.h"
#include "pause.h"
#include "port_setting.h"
#include "serial_link.h"
#include "texts.h"

void RealTimePlatform::ProcessMessages() {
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

void RealTimePlatform::Sleep(int milliseconds) { PauseMilliseconds(milliseconds); }

void RealTimePlatform::WaitForActivity(PortHandleType) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - Clock::now());
    WaitForPortInput(static_cast<int>(left.count()) + 1);
}

Bench::Bench(const BoardOptions& options) {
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

Bench::~Bench() {
    ClosePort();
    board_.reset();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
}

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

double DownloadSeconds(Bench& bench, benchmark::State& state) {
    RealTimePlatform platform;
    const auto start = Clock::now();
    Button1Click(platform);
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    if (platform.lastDialog != texts::TransferSucceeded) {
        state.SkipWithError("the download did not succeed");
    }
    if (!bench.board().WaitForAcknowledgements(Lines, std::chrono::seconds(5))) {
        state.SkipWithError("the board did not get every acknowledgement");
    }
    return total;
}
