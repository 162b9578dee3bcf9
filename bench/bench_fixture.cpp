/*
 * Sets up a timed run and takes the two figures that are compared. Bench writes the firmware file
 * and keeps the same records, without their line ends, for the bare loop to send. Both
 * measurements go through the engine's one PortNumber and PortHandle, so they must run one after
 * the other while the Bench lives. RealTimePlatform drives the countdown from the clock whenever
 * its ProcessMessages is called.
 */
#include "bench_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "download.h"
#include "pause.h"
#include "port_setting.h"
#include "serial_link.h"
#include "texts.h"

void RealTimePlatform::ProcessMessages() {
    const auto now = Clock::now();
    // Makes up for ticks missed between calls: a first call 2.5 s after the start ticks twice and
    // leaves the next tick at 3 s.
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

void RealTimePlatform::WaitForActivity(PortHandleType port) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - Clock::now());
    // The cast drops the fraction, so 1 ms is added: with 0.4 ms left the wait is 1 ms, not 0, and
    // does not end just short of the tick.
    WaitForPortInput(port, static_cast<int>(left.count()) + 1);
}

namespace {

// A data record of 16 bytes at this address, its checksum right: 43
// characters, as most lines of a real firmware file.
std::string DataRecord(unsigned address) {
    // The sum covers the length and both address bytes; the record type 00 adds nothing.
    unsigned sum = 16 + (address >> 8 & 0xFF) + (address & 0xFF);
    char text[64];
    int at = std::snprintf(text, sizeof text, ":10%04X00", address & 0xFFFF);
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned byte = (address + i) & 0xFF;
        sum += byte;
        at += std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%02X", byte);
    }
    // The checksum brings the sum of all bytes to 0 modulo 256: at address 0 the sum is 0x88,
    // which gives 78. The outer mask turns 0x100 into 00.
    std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%02X",
                  (0x100 - (sum & 0xFF)) & 0xFF);
    return text;
}

}  // namespace

Bench::Bench(const BoardOptions& options, int boards, int lines) {
    std::ofstream out(FirmwareFileName, std::ios::binary);
    // Stops one short to leave room for the end-of-file record.
    for (int i = 0; i + 1 < lines; ++i) {
        lines_.push_back(DataRecord(static_cast<unsigned>(i) * 16));
        out << lines_.back() << "\r\n";
    }
    lines_.emplace_back(":00000001FF");
    out << lines_.back() << "\r\n";
    for (int i = 0; i < boards; ++i) {
        ptys_.push_back(std::make_unique<PseudoTerminal>());
        // The board works on its terminal's master descriptor, so the terminal comes first here
        // and goes last in the destructor.
        boards_.push_back(std::make_unique<SimBoard>(ptys_.back()->masterFd(), options));
    }
    ptys_.front()->LinkAs(folder_.directory(), "COM1");
    PortNumber = 1;
}

Bench::~Bench() {
    ClosePort();
    boards_.clear();
    ptys_.clear();
}

std::string Bench::firmwarePath() const {
    return (std::filesystem::path(folder_.directory()) / FirmwareFileName).string();
}

double BareLoopSeconds(Bench& bench) {
    RealTimePlatform platform;
    OpenPort(platform);
    const int fd = PortHandle;
    unsigned char reply[64];
    // Probes before the clock starts and takes the answer off the port, so that it cannot pass for
    // the first line's reply.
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
    // The time is already taken, so waiting for the last acknowledgements to arrive does not
    // count.
    if (!bench.board().WaitForAcknowledgements(static_cast<int>(bench.lines().size()),
                                               std::chrono::seconds(5))) {
        state.SkipWithError("the board did not get every acknowledgement");
    }
    return total;
}
