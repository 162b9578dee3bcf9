// Everything the board waits for goes through Pump, a ppoll on the master and
// on the stop event, which also takes whatever the host has sent meanwhile
// into the queue. Each queued byte carries the time it is through the wire:
// at once, or, at 9600 baud, one frame after the byte before it or after it
// became available, whichever is later. Deadlines are absolute, so the
// pacing does not drift with the time the board spends between bytes.
#include "paced_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "pause.h"
#include "posix_descriptor.h"

namespace {

// One frame of a 9600 baud line: start bit, 8 data bits, stop bit.
constexpr std::chrono::nanoseconds FrameTime(10'000'000'000LL / 9600);

// How long the board stops watching the master after it reported a hang-up
// (no slave open anywhere): poll would report it again at once, for ever.
constexpr std::chrono::milliseconds HangUpBackOff(50);

timespec RelativeTimeout(std::chrono::steady_clock::duration remaining) {
    if (remaining < std::chrono::steady_clock::duration::zero())
        remaining = std::chrono::steady_clock::duration::zero();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(remaining - seconds).count());
    return timeout;
}

}  // namespace

PacedPump::PacedPump(int masterFd, ReceivedListener received)
    : master_(masterFd), received_(std::move(received)) {
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0) throw SystemError("fcntl(F_GETFL) on the master", errno);
    if ((flags & O_NONBLOCK) == 0 && fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        throw SystemError("fcntl(O_NONBLOCK) on the master", errno);
    stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent_ < 0) throw SystemError("eventfd", errno);
}

PacedPump::~PacedPump() { CloseDescriptor(stopEvent_); }

void PacedPump::Stop() {
    stopping_.store(true);
    const std::uint64_t one = 1;
    ssize_t written;
    do {
        written = write(stopEvent_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    // A failed write can only be a counter already near overflow, which is
    // readable anyway; the flag above stops the paced loops in any case.
}

PacedPump::Next PacedPump::NextByte(unsigned char& byte, const Clock::time_point* deadline) {
    for (;;) {
        if (stopping_.load()) return Next::Stopped;
        const auto now = Clock::now();
        if (!inbound_.empty()) {
            const Inbound front = inbound_.front();
            if (front.due <= now) {
                inbound_.pop_front();
                byte = front.byte;
                return Next::Byte;
            }
            // The byte is still on the wire: a frame time at most per byte
            // ahead, too short to be worth a poll.
            if (deadline != nullptr && *deadline < front.due) {
                PauseUntil(*deadline);
                return Next::Quiet;
            }
            PauseUntil(front.due);
            continue;
        }
        if (deadline != nullptr && now >= *deadline) return Next::Quiet;
        if (!Pump(deadline)) return Next::Stopped;
    }
}

bool PacedPump::Pump(const Clock::time_point* until) {
    const auto now = Clock::now();
    const bool watchMaster = now >= masterQuietUntil_;
    pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {master_, POLLIN, 0}};
    const nfds_t count = watchMaster ? 2 : 1;

    const timespec* timeout = nullptr;
    timespec relative{};
    Clock::time_point wake = Clock::time_point::max();
    if (until != nullptr) wake = *until;
    if (!watchMaster) wake = std::min(wake, masterQuietUntil_);
    if (wake != Clock::time_point::max()) {
        relative = RelativeTimeout(wake - now);
        timeout = &relative;
    }

    const int ready = ppoll(fds, count, timeout, nullptr);
    if (ready < 0) {
        // EINTR: a signal for the process, handled elsewhere; the caller
        // loops. ENOMEM and the like: wait a little and try again.
        if (errno != EINTR) masterQuietUntil_ = Clock::now() + HangUpBackOff;
        return !stopping_.load();
    }
    if (fds[0].revents != 0 || stopping_.load()) return false;
    if (watchMaster && fds[1].revents != 0) {
        if ((fds[1].revents & POLLIN) != 0)
            TakeAvailable();
        else  // POLLHUP, POLLERR or POLLNVAL with nothing to read
            masterQuietUntil_ = Clock::now() + HangUpBackOff;
    }
    return true;
}

void PacedPump::TakeAvailable() {
    unsigned char buffer[512];
    for (;;) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            // EIO: every slave descriptor closed. Nothing will come until
            // someone opens the slave again; poll would say so at once.
            masterQuietUntil_ = Clock::now() + HangUpBackOff;
            return;
        }
        const auto now = Clock::now();
        for (ssize_t i = 0; i < got; ++i) {
            const auto due = paced_ ? std::max(now, wireFree_) + FrameTime : now;
            wireFree_ = due;
            inbound_.push_back({buffer[i], due});
        }
        if (received_)
            received_(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    }
}

bool PacedPump::Pause(int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    while (Clock::now() < deadline) {
        if (!Pump(&deadline)) return false;
    }
    return !stopping_.load();
}

bool PacedPump::WriteAll(const std::string& bytes) {
    if (!paced_) return WriteChunk(bytes);
    auto due = Clock::now();
    for (char c : bytes) {
        due += FrameTime;
        PauseUntil(due);
        if (!WriteChunk(std::string(1, c))) return false;
    }
    return !stopping_.load();
}

bool PacedPump::WriteChunk(const std::string& bytes) {
    std::size_t done = 0;
    const auto giveUp = Clock::now() + WriteStall;
    while (done < bytes.size()) {
        if (stopping_.load()) return false;
        const ssize_t written = write(master_, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < giveUp) {
            pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {master_, POLLOUT, 0}};
            const timespec timeout = RelativeTimeout(std::chrono::milliseconds(10));
            if (ppoll(fds, 2, &timeout, nullptr) > 0 && fds[0].revents != 0) return false;
            continue;  // a failed ppoll (EINTR) just means trying the write again
        }
        // EIO (nobody holds the slave) or a queue the host never drains:
        // the reply is lost on the line, as it would be on a real cable.
        return true;
    }
    return true;
}
