/*
 * Counts reply bytes and gathers their waits, then condenses them into a median, a slow-adapter
 * verdict and two JSON fields. AddReply fills the evidence, and MedianMs serves both SlowReplies
 * and ReplyMsField. The reading functions sort copies, so waitsMs keeps the order of the lines.
 */
#include "report/reply_evidence.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

constexpr long long BitsPerByte = 10;  // a start bit, 8 data bits, a stop bit
constexpr long long Baud = 9600;

// Milliseconds to the microsecond: the figures are for people and logs.
double Rounded(double ms) { return std::round(ms * 1000.0) / 1000.0; }

// The UTF-8 of code point value (below 0x100).
std::string CodePoint(unsigned value) {
    if (value < 0x80) return std::string(1, static_cast<char>(value));
    // Two-byte form for 0x80 and above, so that the JSON key stays valid UTF-8: 0xE9 becomes C3
    // A9.
    return {static_cast<char>(0xC0 | (value >> 6)), static_cast<char>(0x80 | (value & 0x3F))};
}

}  // namespace

std::chrono::microseconds WireTime(std::size_t bytes) {
    // Multiplied before dividing, so that the fraction is cut just once: 1 byte gives 1041 µs, 24
    // bytes exactly 25000.
    return std::chrono::microseconds(static_cast<long long>(bytes) * BitsPerByte * 1000000 / Baud);
}

void AddReply(ReplyEvidence& evidence, unsigned char reply, double waitMs) {
    ++evidence.counts[reply];
    // A reply that seems to come before the line's end counts as no wait, not as a negative one.
    evidence.waitsMs.push_back(std::max(0.0, waitMs));
}

double MedianMs(const std::vector<double>& waitsMs) {
    if (waitsMs.empty()) return 0;
    std::vector<double> sorted = waitsMs;
    const std::size_t middle = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle),
                     sorted.end());
    const double upper = sorted[middle];
    if (sorted.size() % 2 == 1) return upper;
    // nth_element leaves the smaller values in front of the middle, so their largest is the lower
    // neighbour: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
    const double lower =
        *std::max_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

bool SlowReplies(const ReplyEvidence& evidence) {
    return static_cast<int>(evidence.waitsMs.size()) >= SlowReplyLines &&
           MedianMs(evidence.waitsMs) > SlowReplyMedianMs;
}

Event RepliesField(const ReplyEvidence& evidence) {
    Event replies = Event::object();
    for (unsigned value = 0; value < evidence.counts.size(); ++value) {
        if (evidence.counts[value] > 0) replies[CodePoint(value)] = evidence.counts[value];
    }
    return replies;
}

Event ReplyMsField(const ReplyEvidence& evidence) {
    if (evidence.waitsMs.empty()) return nullptr;
    std::vector<double> sorted = evidence.waitsMs;
    std::sort(sorted.begin(), sorted.end());
    // The nearest rank: the smallest wait that at least 95 in 100 do not pass.
    const auto rank =
        static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
    // Ranks count from 1, indexes from 0: with 10 waits the rank is 10 and p95 is the largest, at
    // index 9.
    return {{"median", Rounded(MedianMs(sorted))},
            {"p95", Rounded(sorted[std::max<std::size_t>(rank, 1) - 1])},
            {"max", Rounded(sorted.back())}};
}
