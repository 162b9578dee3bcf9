// The board runs one thread over the master descriptor. Everything it waits
// for goes through Pump, a ppoll on the master and on a stop event, which
// also takes whatever the host has sent meanwhile into a queue. Each queued
// byte carries the time it is through the simulated wire: at once, or, at
// 9600 baud, one frame after the byte before it or after it became
// available, whichever is later. Deadlines are absolute, so the pacing does
// not drift with the time the board spends between bytes.
#include "sim_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr unsigned char ProbeCommand = '?';
constexpr unsigned char LineAcknowledge = '!';
constexpr unsigned char RecordMark = ':';
// ":" LL AAAA TT and the checksum CC around the LL data bytes.
constexpr std::size_t RecordOverhead = 11;

// One frame of a 9600 baud line: start bit, 8 data bits, stop bit.
constexpr std::chrono::nanoseconds FrameTime(10'000'000'000LL / 9600);

// How long the board stops watching the master after it reported a hang-up
// (no slave open anywhere): poll would report it again at once, for ever.
constexpr std::chrono::milliseconds HangUpBackOff(50);

// How long a write may wait for room in the pty's queue before the board
// drops the reply, as a board does whose host does not read.
constexpr std::chrono::milliseconds WriteStall(500);

std::runtime_error SystemError(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

void CloseDescriptor(int fd) {
    // Linux releases the descriptor even when close reports an error, so
    // there is nothing to retry.
    if (fd >= 0) (void)close(fd);
}

void SleepUntil(std::chrono::steady_clock::time_point when) {
    // steady_clock is CLOCK_MONOTONIC here.
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
    int result;
    do {
        result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    } while (result == EINTR);
    // The only other failure is an invalid deadline, which a steady_clock
    // time point cannot be; the board then simply goes on at once.
}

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

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

SimBoard::SimBoard(int masterFd, BoardOptions options)
    : SimBoard(masterFd, std::move(options), OptionsProvider(), ProgressListener()) {}

SimBoard::SimBoard(int masterFd, BoardOptions options, OptionsProvider optionsForSession,
                   ProgressListener listener)
    : master_(masterFd),
      baseOptions_(std::move(options)),
      optionsForSession_(std::move(optionsForSession)),
      listener_(std::move(listener)),
      options_(baseOptions_) {
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0) throw SystemError("fcntl(F_GETFL) on the master", errno);
    if ((flags & O_NONBLOCK) == 0 && fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        throw SystemError("fcntl(O_NONBLOCK) on the master", errno);
    stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent_ < 0) throw SystemError("eventfd", errno);
    try {
        thread_ = std::thread(&SimBoard::Run, this);
    } catch (...) {
        CloseDescriptor(stopEvent_);
        throw;
    }
}

SimBoard::~SimBoard() {
    Stop();
    CloseDescriptor(stopEvent_);
}

void SimBoard::Stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    const std::uint64_t one = 1;
    ssize_t written;
    do {
        written = write(stopEvent_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    // A failed write can only be a counter already near overflow, which is
    // readable anyway; the flag above stops the paced loops in any case.
    thread_.join();
}

std::vector<std::string> SimBoard::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int SimBoard::Probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
}

int SimBoard::Acknowledgements() const {
    std::lock_guard lock(mutex_);
    return acknowledgements_;
}

int SimBoard::MissingAcknowledgements() const {
    std::lock_guard lock(mutex_);
    return missingAcknowledgements_;
}

std::string SimBoard::RawReceived() const {
    std::lock_guard lock(mutex_);
    return raw_;
}

bool SimBoard::WaitForAcknowledgements(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return acknowledgements_ >= count; });
}

bool SimBoard::WaitForLines(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return static_cast<int>(lines_.size()) >= count; });
}

void SimBoard::Notify(Progress::Event event, const std::string& line) {
    Progress progress;
    progress.event = event;
    progress.line = line;
    {
        std::lock_guard lock(mutex_);
        progress.probes = probes_;
        progress.acknowledgements = acknowledgements_;
        progress.missingAcknowledgements = missingAcknowledgements_;
    }
    changed_.notify_all();
    if (listener_) listener_(progress);
}

void SimBoard::Run() {
    // Before the first probe the board listens for the probe alone; once in
    // a session, only a new probe or Stop ends it.
    unsigned char byte = 0;
    do {
        if (NextByte(byte, nullptr) == Next::Stopped) return;
    } while (byte != ProbeCommand);
    do {
        StartSession();
    } while (RunSession() == SessionEnd::NewProbe);
}

void SimBoard::StartSession() {
    BoardOptions next = baseOptions_;
    if (optionsForSession_) {
        try {
            next = optionsForSession_();
        } catch (const std::exception&) {
            // A provider that cannot say (an unreadable file) leaves the
            // board as it was started; the thread must not die of it.
        }
    }
    options_ = std::move(next);
    lineNumber_ = 0;
    random_.seed(options_.chunkSeed);
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
        ++probes_;
        acknowledgements_ = 0;
        missingAcknowledgements_ = 0;
    }
    Notify(Progress::Event::SessionStarted);
}

SimBoard::SessionEnd SimBoard::RunSession() {
    if (options_.answerProbe && Probes() >= options_.answerFromProbe) {
        if (!Pause(options_.replyDelayMs)) return SessionEnd::Stopped;
        if (!WriteAll(options_.probeReply + options_.extraBytes)) return SessionEnd::Stopped;
    }
    int carried = -1;  // a byte that came where an acknowledgement was due
    for (;;) {
        unsigned char first = 0;
        if (carried >= 0) {
            first = static_cast<unsigned char>(carried);
            carried = -1;
        } else if (NextByte(first, nullptr) == Next::Stopped) {
            return SessionEnd::Stopped;
        }
        if (first == ProbeCommand) return SessionEnd::NewProbe;

        std::string line;
        if (!ReadLine(first, line)) return SessionEnd::Stopped;
        ++lineNumber_;
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        Notify(Progress::Event::Line, line);
        if (options_.silentFromLine > 0 && lineNumber_ >= options_.silentFromLine) continue;

        if (!Pause(options_.replyDelayMs)) return SessionEnd::Stopped;
        if (!SendReply()) return SessionEnd::Stopped;

        unsigned char next = 0;
        if (NextByte(next, nullptr) == Next::Stopped) return SessionEnd::Stopped;
        {
            std::lock_guard lock(mutex_);
            if (next == LineAcknowledge)
                ++acknowledgements_;
            else
                ++missingAcknowledgements_;
        }
        if (next != LineAcknowledge) carried = next;
        Notify(next == LineAcknowledge ? Progress::Event::Acknowledgement
                                       : Progress::Event::MissingAcknowledgement);
    }
}

bool SimBoard::ReadLine(unsigned char first, std::string& line) {
    line.assign(1, static_cast<char>(first));
    const auto gap = std::chrono::milliseconds(std::max(0, options_.quietGapMs));
    unsigned char byte = 0;
    if (first == RecordMark) {
        // The length digits are waited for no longer than the quiet gap; a
        // line that stops after its ":" is no record either.
        int length = 0;
        bool isRecord = true;
        for (int digit = 0; digit < 2 && isRecord; ++digit) {
            const auto deadline = Clock::now() + gap;
            const Next got = NextByte(byte, &deadline);
            if (got == Next::Stopped) return false;
            if (got == Next::Quiet) return true;
            line.push_back(static_cast<char>(byte));
            const int value = HexDigit(byte);
            isRecord = value >= 0;
            length = length * 16 + value;
        }
        if (isRecord) {
            const std::size_t total = RecordOverhead + 2 * static_cast<std::size_t>(length);
            while (line.size() < total) {
                if (NextByte(byte, nullptr) == Next::Stopped) return false;
                line.push_back(static_cast<char>(byte));
            }
            return true;
        }
    }
    for (;;) {
        const auto deadline = Clock::now() + gap;
        const Next got = NextByte(byte, &deadline);
        if (got == Next::Stopped) return false;
        if (got == Next::Quiet) return true;
        line.push_back(static_cast<char>(byte));
    }
}

SimBoard::Next SimBoard::NextByte(unsigned char& byte, const Clock::time_point* deadline) {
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
                SleepUntil(*deadline);
                return Next::Quiet;
            }
            SleepUntil(front.due);
            continue;
        }
        if (deadline != nullptr && now >= *deadline) return Next::Quiet;
        if (!Pump(deadline)) return Next::Stopped;
    }
}

bool SimBoard::Pump(const Clock::time_point* until) {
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

void SimBoard::TakeAvailable() {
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
            const auto due = options_.pace9600 ? std::max(now, wireFree_) + FrameTime : now;
            wireFree_ = due;
            inbound_.push_back({buffer[i], due});
        }
        std::lock_guard lock(mutex_);
        raw_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    }
}

bool SimBoard::Pause(int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    while (Clock::now() < deadline) {
        if (!Pump(&deadline)) return false;
    }
    return !stopping_.load();
}

bool SimBoard::SendReply() {
    const std::string& reply = options_.lineReply;
    switch (ReplyModeFor(options_, lineNumber_)) {
        case ReplyMode::Flood:
            return Flood();
        case ReplyMode::RandomChunks:
            return WriteInRandomChunks(reply + options_.extraBytes);
        case ReplyMode::Split: {
            if (reply.empty()) break;  // nothing to split
            const std::string rest = reply.substr(1) + options_.extraBytes;
            if (!WriteAll(reply.substr(0, 1))) return false;
            if (rest.empty()) return !stopping_.load();
            return Pause(options_.splitGapMs) && WriteAll(rest);
        }
        case ReplyMode::Plain:
            break;
    }
    return WriteAll(reply + options_.extraBytes);
}

bool SimBoard::Flood() {
    const std::string block(4096, 'K');
    std::size_t sent = 0;
    while (sent < options_.floodBytes) {
        const auto started = Clock::now();
        const std::size_t size = std::min(block.size(), options_.floodBytes - sent);
        // The tests weigh the host's memory in this very process: whole
        // blocks go out as they are, without a copy each.
        const bool written =
            size == block.size() ? WriteChunk(block) : WriteChunk(block.substr(0, size));
        if (!written) return false;
        sent += size;
        // WriteChunk gives up on a host that takes nothing; so does the flood.
        if (Clock::now() - started >= WriteStall) break;
    }
    return !stopping_.load();
}

bool SimBoard::WriteInRandomChunks(const std::string& bytes) {
    std::uniform_int_distribution<int> delay(0, std::max(0, options_.chunkDelayMaxMs));
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uniform_int_distribution<std::size_t> size(1, bytes.size() - at);
        const std::size_t count = size(random_);
        if (!Pause(delay(random_))) return false;
        if (!WriteAll(bytes.substr(at, count))) return false;
        at += count;
    }
    return !stopping_.load();
}

bool SimBoard::WriteAll(const std::string& bytes) {
    if (!options_.pace9600) return WriteChunk(bytes);
    auto due = Clock::now();
    for (char c : bytes) {
        due += FrameTime;
        SleepUntil(due);
        if (!WriteChunk(std::string(1, c))) return false;
    }
    return !stopping_.load();
}

bool SimBoard::WriteChunk(const std::string& bytes) {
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
