// A simulated Velmora8 on the master side of a pseudo-terminal. It answers the
// probe "?" with 'S', takes each line that follows, answers it with one reply
// and expects the acknowledgement "!" before the next line. It tells where a
// line ends the way a board that parses hex records does, from the record's
// length field (":LLAAAATT" + LL data bytes + checksum, all as hex digits),
// and, for lines that are no hex record, from a quiet gap on the line. A "?"
// where a line would start begins a new session: the board forgets what it
// received and answers the probe again. Options inject the faults that the
// tests need. The board runs on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct BoardOptions {
    // Answer the probe at all.
    bool answerProbe = true;
    // What the board writes, in one chunk, in answer to the probe. "XS" is a
    // first chunk that does not start with 'S'.
    std::string probeReply = "S";
    // What the board writes, in one chunk, as the reply to each line. A
    // reply starting with a zero byte is "\0K" (mind std::string's length).
    std::string lineReply = "K";
    // Write the line reply in two chunks: its first byte, then, after
    // splitGapMs, the rest (a reply of one byte is then sent as that byte
    // twice, the second piece landing in the next line's wait).
    bool splitReply = false;
    int splitGapMs = 20;
    // From this line on (1-based), no reply at all; 0 never.
    int silentFromLine = 0;
    // Bytes the board writes right after each reply and after the probe
    // answer (in the same chunk), as noise on the line.
    std::string extraBytes;
    // Pause before each reply and before the probe answer.
    int replyDelayMs = 0;
    // Take and give bytes at the pace of a 9600 baud line, 10 bits a byte
    // (about 1.04 ms a byte), instead of at once.
    bool pace9600 = false;
    // Quiet time that ends a line that is no hex record.
    int quietGapMs = 30;
    // In place of the reply to this line (1-based), floodBytes bytes of 'K'
    // as fast as the line takes them: a board run wild. 0 never. The board
    // stops flooding when the host has taken nothing for a while.
    int floodAtLine = 0;
    std::size_t floodBytes = std::size_t{1} << 20;
    // When not 0, every reply goes out in chunks of random size, each after
    // a random pause of up to chunkDelayMaxMs, drawn from this seed.
    unsigned chunkSeed = 0;
    int chunkDelayMaxMs = 3;
};

// One pseudo-terminal pair: this end is the master, the program under test
// opens the slave. Closing the master is the cable pulled.
class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::runtime_error when no pty can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Makes directory/linkName (say "COM1") a symbolic link to the slave,
    // replacing an entry of that name.
    void LinkAs(const std::string& directory, const std::string& linkName) const;
    // Closes the master: the device vanishes for whoever holds the slave.
    void CloseMaster();

private:
    int master_ = -1;
    int keepSlave_ = -1;  // keeps the slave from hanging up between opens
    std::string slavePath_;
};

class SimBoard {
public:
    // Starts the board on masterFd, which stays owned by the caller and must
    // outlive the board.
    SimBoard(int masterFd, BoardOptions options);
    ~SimBoard();  // stops the board
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    void Stop();

    // What the board received in the current session.
    std::vector<std::string> Lines() const;
    int Probes() const;
    int Acknowledgements() const;
    // Bytes that arrived where an acknowledgement was due and were none.
    int MissingAcknowledgements() const;
    // Every byte the board has read, in order, over all sessions.
    std::string RawReceived() const;

    // Waits until the board has taken at least that many acknowledgements
    // (or that many lines) in the current session; false on time-out.
    bool WaitForAcknowledgements(int count, std::chrono::milliseconds timeout) const;
    bool WaitForLines(int count, std::chrono::milliseconds timeout) const;

    // The state of the current session, as the progress listener sees it.
    struct Progress {
        std::vector<std::string> lines;
        int probes = 0;
        int acknowledgements = 0;
        int missingAcknowledgements = 0;
    };
    // Asked at every probe for the options of the session it opens.
    using OptionsProvider = std::function<BoardOptions()>;
    // Told after every session start, line, acknowledgement and missing
    // acknowledgement. Both run on the board's thread, with no lock held, so
    // they may call the accessors above.
    using ProgressListener = std::function<void(const Progress&)>;

    // A board whose options may change from session to session (the
    // operator's board reads them from a file at each probe). Until the first
    // probe, and whenever optionsForSession is empty, options hold.
    SimBoard(int masterFd, BoardOptions options, OptionsProvider optionsForSession,
             ProgressListener listener);

private:
    using Clock = std::chrono::steady_clock;
    struct Inbound {
        unsigned char byte;
        Clock::time_point due;  // when the byte is through the (simulated) wire
    };
    enum class Next { Byte, Quiet, Stopped };
    enum class SessionEnd { NewProbe, Stopped };

    void Run();
    void StartSession();
    SessionEnd RunSession();
    bool ReadLine(unsigned char first, std::string& line);  // false when stopped
    Next NextByte(unsigned char& byte, const Clock::time_point* deadline);
    bool Pump(const Clock::time_point* until);
    void TakeAvailable();
    bool Pause(int milliseconds);
    bool WriteChunk(const std::string& bytes);
    bool WriteAll(const std::string& bytes);
    bool Flood();
    bool WriteInRandomChunks(const std::string& bytes);
    void Notify();

    const int master_;
    const BoardOptions baseOptions_;
    const OptionsProvider optionsForSession_;
    const ProgressListener listener_;
    int stopEvent_ = -1;  // an eventfd; readable once Stop has been called
    std::atomic<bool> stopping_{false};

    // Owned by the board's thread.
    BoardOptions options_;
    std::deque<Inbound> inbound_;
    Clock::time_point wireFree_{};
    Clock::time_point masterQuietUntil_{};  // back-off after a hang-up
    int lineNumber_ = 0;
    std::mt19937 random_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    int probes_ = 0;
    int acknowledgements_ = 0;
    int missingAcknowledgements_ = 0;
    std::string raw_;

    std::thread thread_;  // last: starts once everything above is built
};
