// The board's end of the wire, over the master descriptor of a pty: what the
// host sends is read into a queue, each byte due once it is through the
// (simulated) wire, and what the board sends is written out, both at once or
// at the pace of a 9600 baud line. Every wait also watches a stop event, so
// that Stop, from any thread, ends it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

class PacedPump {
public:
    using Clock = std::chrono::steady_clock;
    // How long a write may wait for room in the pty's queue before the
    // bytes are dropped, as a board does whose host does not read.
    static constexpr std::chrono::milliseconds WriteStall{500};

    // Told every chunk read from the master, in order, on the reading thread.
    using ReceivedListener = std::function<void(const char* bytes, std::size_t count)>;

    // masterFd stays owned by the caller and must outlive the pump; it is
    // made non-blocking.
    PacedPump(int masterFd, ReceivedListener received);
    ~PacedPump();
    PacedPump(const PacedPump&) = delete;
    PacedPump& operator=(const PacedPump&) = delete;

    // Ends every wait, now and from now on. Any thread.
    void Stop();
    bool Stopped() const { return stopping_.load(); }

    // At 9600 baud or at once, for the bytes read and written from now on.
    void SetPaced(bool pace9600) { paced_ = pace9600; }

    enum class Next { Byte, Quiet, Stopped };
    // The next byte through the wire; Quiet when none is through by deadline
    // (none: wait for ever).
    Next NextByte(unsigned char& byte, const Clock::time_point* deadline);
    // Waits that long while taking what the host sends; false once stopped.
    bool Pause(int milliseconds);
    // Writes bytes at the pace set; false once stopped. Bytes the host does
    // not take within WriteStall, or that nobody can take (no slave open),
    // are lost, as on a cable.
    bool WriteAll(const std::string& bytes);
    // Writes bytes as fast as the pty takes them, whatever the pace.
    bool WriteChunk(const std::string& bytes);

private:
    struct Inbound {
        unsigned char byte;
        Clock::time_point due;  // when the byte is through the wire
    };
    bool Pump(const Clock::time_point* until);
    void TakeAvailable();

    const int master_;
    const ReceivedListener received_;
    int stopEvent_ = -1;  // an eventfd; readable once Stop has been called
    std::atomic<bool> stopping_{false};

    // Owned by the reading thread.
    bool paced_ = false;
    std::deque<Inbound> inbound_;
    Clock::time_point wireFree_{};
    Clock::time_point masterQuietUntil_{};  // back-off after a hang-up
};
