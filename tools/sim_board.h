// A simulated Velmora8 on the master side of a pseudo-terminal. It answers the
// probe "?" with 'S', takes each line that follows, answers it with one reply
// and expects the acknowledgement "!" before the next line. It tells where a
// line ends the way a board that parses hex records does, from the record's
// length field (":LLAAAATT" + LL data bytes + checksum, all as hex digits),
// and, for lines that are no hex record, from a quiet gap on the line. A "?"
// where a line would start begins a new session: the board forgets what it
// received and answers the probe again. Options (board_options.h) inject the
// faults that the tests need. The board runs on a thread of its own, over a
// master descriptor its owner provides (pseudo_terminal.h), through a
// PacedPump (paced_pump.h) that gives it the bytes at the pace of the line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board_options.h"
#include "paced_pump.h"

// What a board answers to a line it refuses (--nak-line).
inline constexpr char NakReply = '\x15';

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

    // What has just happened, and the counts of the current session after
    // it, as the progress listener is told.
    struct Progress {
        enum class Event { SessionStarted, Line, Acknowledgement, MissingAcknowledgement };
        Event event = Event::SessionStarted;
        std::string line;  // the line received, for Event::Line
        int probes = 0;
        int acknowledgements = 0;
        int missingAcknowledgements = 0;
    };
    // Asked at every probe for the options of the session it opens.
    using OptionsProvider = std::function<BoardOptions()>;
    // Told after every session start, line, acknowledgement and missing
    // acknowledgement, with what changed, so that a record of the lines can
    // grow by one line at a time. Both run on the board's thread, with no lock held, so
    // they may call the accessors above.
    using ProgressListener = std::function<void(const Progress&)>;

    // A board whose options may change from session to session (the
    // operator's board reads them from a file at each probe). Until the first
    // probe, and whenever optionsForSession is empty, options hold.
    SimBoard(int masterFd, BoardOptions options, OptionsProvider optionsForSession,
             ProgressListener listener);

private:
    using Clock = PacedPump::Clock;
    using Next = PacedPump::Next;
    enum class SessionEnd { NewProbe, Stopped };

    void Run();
    void StartSession();
    SessionEnd RunSession();
    bool ReadLine(unsigned char first, std::string& line);  // false when stopped
    bool Flood();
    bool WriteInRandomChunks(const std::string& bytes);
    // What the board answers to line lineNumber (1-based), before extraBytes.
    std::string ReplyFor(int lineNumber) const;
    bool SendReply();
    void Notify(Progress::Event event, const std::string& line = {});

    const BoardOptions baseOptions_;
    const OptionsProvider optionsForSession_;
    const ProgressListener listener_;

    // Owned by the board's thread.
    BoardOptions options_;
    int lineNumber_ = 0;
    std::mt19937 random_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    int probes_ = 0;
    int acknowledgements_ = 0;
    int missingAcknowledgements_ = 0;
    std::string raw_;

    PacedPump pump_;
    std::thread thread_;  // last: starts once everything above is built
};
