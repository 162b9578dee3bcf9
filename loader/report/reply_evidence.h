// The board's answers to the lines of one download, kept as evidence: how
// many replies of each byte value came, and how long each reply took from
// the line's last byte on the wire to the reply's arrival. A line's last
// byte leaves the port no sooner than its write returns and no sooner than
// the line's own time on a 9600-baud wire (10 bits a byte) after it was
// handed over, so that the wait is the board's and the adapter's alone, not
// the line's transmission. Plain values, filled by the loader's platform as
// the replies come and read once the board is done.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/events.h"

// Beyond this median wait over at least SlowReplyLines replies the adapter
// is taken to hold the replies back (a USB adapter's latency timer).
inline constexpr double SlowReplyMedianMs = 8.0;
inline constexpr int SlowReplyLines = 20;

struct ReplyEvidence {
    std::array<int, 256> counts{};  // replies by the value of their first byte
    std::vector<double> waitsMs;    // each reply's wait, in the order of the lines
};

// How long bytes take on the board's line: 9600 baud, 8N1, 10 bits a byte.
std::chrono::microseconds WireTime(std::size_t bytes);

void AddReply(ReplyEvidence& evidence, unsigned char reply, double waitMs);

// The median of the waits (the mean of the middle two of an even count); 0
// for none.
double MedianMs(const std::vector<double>& waitsMs);

// True when the waits say the adapter holds the replies back.
bool SlowReplies(const ReplyEvidence& evidence);

// {"K": 1024, "\u0015": 1}: each byte value that came, as the character of
// that code point (U+0000 to U+00FF), with its count.
Event RepliesField(const ReplyEvidence& evidence);
// {"median": m, "p95": p, "max": x} in milliseconds (p95 by the nearest
// rank), or null when no reply came.
Event ReplyMsField(const ReplyEvidence& evidence);
