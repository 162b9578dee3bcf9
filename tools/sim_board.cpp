// The board's protocol and its reply modes, over a PacedPump that carries the
// bytes both ways at the pace of the line; one thread runs both.
#include "sim_board.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Recognised only where a line could begin or before the first session; inside a line the same
// byte is data.
constexpr unsigned char ProbeCommand = '?';
constexpr unsigned char LineAcknowledge = '!';
constexpr unsigned char RecordMark = ':';
// ":" LL AAAA TT and the checksum CC around the LL data bytes.
constexpr std::size_t RecordOverhead = 11;

}  // namespace

SimBoard::SimBoard(int masterFd, BoardOptions options)
    : SimBoard(masterFd, std::move(options), OptionsProvider(), ProgressListener()) {}

// The thread starts within the initializer list, so whatever Run touches must be constructed
// earlier, which means declared before thread_ in the class.
SimBoard::SimBoard(int masterFd, BoardOptions options, OptionsProvider optionsForSession,
                   ProgressListener listener)
    : baseOptions_(std::move(options)),
      optionsForSession_(std::move(optionsForSession)),
      listener_(std::move(listener)),
      options_(baseOptions_),
      pump_(masterFd,
            [this](const char* bytes, std::size_t count) {
                // Runs on the board's thread inside the pump's waits, so that thread must never
                // hold mutex_ while it calls into pump_.
                std::lock_guard lock(mutex_);
                // Bytes land here when read from the pty, at 9600 baud possibly before they are
                // due, so raw_ can run ahead of lines_. A new session does not clear it.
                raw_.append(bytes, count);
            }),
      thread_(&SimBoard::Run, this) {}

SimBoard::~SimBoard() { Stop(); }

// The pump is stopped before the join because the thread may be in a wait without deadline. A
// later call finds nothing to join. The listener must not call this: it runs on the thread being
// joined.
void SimBoard::Stop() {
    if (!thread_.joinable()) return;
    pump_.Stop();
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

// False on timeout. The count starts again at 0 with each probe, so it covers the current session
// only.
bool SimBoard::WaitForAcknowledgements(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return acknowledgements_ >= count; });
}

bool SimBoard::WaitForLines(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return static_cast<int>(lines_.size()) >= count; });
}

// Callers must have released mutex_, which is taken here for the counts. The listener runs after
// it is released, so it may call the getters.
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
    pump_.SetPaced(options_.pace9600);
    unsigned char byte = 0;
    // Anything ahead of the first probe is dropped: of "AB?" only the '?' has an effect.
    do {
        if (pump_.NextByte(byte, nullptr) == Next::Stopped) return;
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
    // Replaced only here, between sessions, so one set of options holds for a whole session.
    options_ = std::move(next);
    // Bytes already queued keep the due times they were given under the earlier pace.
    pump_.SetPaced(options_.pace9600);
    lineNumber_ = 0;
    // Seeding per session makes the same seed and replies give the same chunk sizes and pauses
    // again.
    random_.seed(options_.chunkSeed);
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
        // Not reset like the others, since answerFromProbe counts from the board's start.
        ++probes_;
        acknowledgements_ = 0;
        missingAcknowledgements_ = 0;
    }
    Notify(Progress::Event::SessionStarted);
}

SimBoard::SessionEnd SimBoard::RunSession() {
    // StartSession has already counted this probe: with answerFromProbe 3, probes 1 and 2 go
    // unanswered and the third is answered. Lines are taken either way.
    if (options_.answerProbe && Probes() >= options_.answerFromProbe) {
        if (!pump_.Pause(options_.replyDelayMs)) return SessionEnd::Stopped;
        if (!pump_.WriteAll(options_.probeReply + options_.extraBytes)) return SessionEnd::Stopped;
    }
    int carried = -1;  // a byte that came where an acknowledgement was due
    for (;;) {
        unsigned char first = 0;
        // An int, so that -1 stays distinct from every byte value, a carried zero byte included.
        if (carried >= 0) {
            first = static_cast<unsigned char>(carried);
            carried = -1;
        } else if (pump_.NextByte(first, nullptr) == Next::Stopped) {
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
        // No reply means no acknowledgement is due either, so the next byte opens a new line.
        if (options_.silentFromLine > 0 && lineNumber_ >= options_.silentFromLine) continue;

        if (!pump_.Pause(options_.replyDelayMs)) return SessionEnd::Stopped;
        if (!SendReply()) return SessionEnd::Stopped;

        unsigned char next = 0;
        // One byte is awaited without a deadline, whatever the reply's length, even an empty one.
        // If the host sends ':' instead of '!', it counts as missing and is carried over as the
        // start of the next line, so no byte is lost.
        if (pump_.NextByte(next, nullptr) == Next::Stopped) return SessionEnd::Stopped;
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

// Returns false only when stopped; a line cut short by quiet still counts as a line.
bool SimBoard::ReadLine(unsigned char first, std::string& line) {
    line.assign(1, static_cast<char>(first));
    const auto gap = std::chrono::milliseconds(std::max(0, options_.quietGapMs));
    unsigned char byte = 0;
    if (first == RecordMark) {
        // The length digits are waited for no longer than the quiet gap; a
        // line that stops after its ":" is no record either.
        bool isRecord = true;
        for (int digit = 0; digit < 2 && isRecord; ++digit) {
            const auto deadline = Clock::now() + gap;
            const Next got = pump_.NextByte(byte, &deadline);
            if (got == Next::Stopped) return false;
            if (got == Next::Quiet) return true;
            line.push_back(static_cast<char>(byte));
            // A character that is no hex digit stays in the line, which then ends by quiet time
            // like any other.
            isRecord = std::isxdigit(byte) != 0;
        }
        if (isRecord) {
            unsigned length = 0;
            std::from_chars(line.data() + 1, line.data() + 3, length, 16);
            // For ":02" this gives 11 + 2 * 2 = 15 characters, the ':' included; "FF" gives 521.
            // Line-end characters are not counted.
            const std::size_t total = RecordOverhead + 2 * static_cast<std::size_t>(length);
            while (line.size() < total) {
                // No deadline here: a record may pause for any time between bytes, and a '?'
                // within it is taken as data.
                if (pump_.NextByte(byte, nullptr) == Next::Stopped) return false;
                line.push_back(static_cast<char>(byte));
            }
            return true;
        }
    }
    for (;;) {
        // Renewed for each byte, so the gap is measured from the last one and not from the line's
        // start.
        const auto deadline = Clock::now() + gap;
        const Next got = pump_.NextByte(byte, &deadline);
        if (got == Next::Stopped) return false;
        if (got == Next::Quiet) return true;
        line.push_back(static_cast<char>(byte));
    }
}

std::string SimBoard::ReplyFor(int lineNumber) const {
    if (options_.nakLine > 0 && lineNumber == options_.nakLine) return std::string(1, NakReply);
    const std::string& reply = options_.lineReply;
    // The check for an empty reply also keeps the modulo below from dividing by zero.
    if (!options_.cycleReply || reply.empty()) return reply;
    return reply.substr(static_cast<std::size_t>(lineNumber - 1) % reply.size(), 1);
}

bool SimBoard::SendReply() {
    const std::string reply = ReplyFor(lineNumber_);
    switch (ReplyModeFor(options_, lineNumber_)) {
        case ReplyMode::Flood:
            // The flood replaces everything: neither the reply, a NAK included, nor extraBytes
            // goes out.
            return Flood();
        case ReplyMode::RandomChunks:
            return WriteInRandomChunks(reply + options_.extraBytes);
        case ReplyMode::Split: {
            if (reply.empty()) break;  // nothing to split
            const std::string rest = reply.substr(1) + options_.extraBytes;
            if (!pump_.WriteAll(reply.substr(0, 1))) return false;
            // A reply "K" without extraBytes ends here with no pause; "KL" with extraBytes "x"
            // goes out as "K", then "Lx".
            if (rest.empty()) return !pump_.Stopped();
            return pump_.Pause(options_.splitGapMs) && pump_.WriteAll(rest);
        }
        case ReplyMode::Plain:
            break;
    }
    return pump_.WriteAll(reply + options_.extraBytes);
}

bool SimBoard::Flood() {
    const std::string block(4096, 'K');
    std::size_t sent = 0;
    while (sent < options_.floodBytes) {
        const auto started = Clock::now();
        // The last block is cut to fit: 10000 bytes go out as 4096, 4096 and 1808.
        const std::size_t size = std::min(block.size(), options_.floodBytes - sent);
        // The tests weigh the host's memory in this very process: whole
        // blocks go out as they are, without a copy each.
        const bool written = size == block.size() ? pump_.WriteChunk(block)
                                                  : pump_.WriteChunk(block.substr(0, size));
        if (!written) return false;
        sent += size;
        // WriteChunk gives up on a host that takes nothing; so does the flood.
        if (Clock::now() - started >= PacedPump::WriteStall) break;
    }
    return !pump_.Stopped();
}

bool SimBoard::WriteInRandomChunks(const std::string& bytes) {
    // The lower bound of 0 keeps the range valid when the maximum is negative.
    std::uniform_int_distribution<int> delay(0, std::max(0, options_.chunkDelayMaxMs));
    std::size_t at = 0;
    while (at < bytes.size()) {
        // The range shrinks to what is left, so the chunks add up exactly: after 2 of 3 bytes, the
        // last draw can only be 1.
        std::uniform_int_distribution<std::size_t> size(1, bytes.size() - at);
        const std::size_t count = size(random_);
        if (!pump_.Pause(delay(random_))) return false;
        if (!pump_.WriteAll(bytes.substr(at, count))) return false;
        at += count;
    }
    return !pump_.Stopped();
}
