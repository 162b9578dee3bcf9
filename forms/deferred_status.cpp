/*
 * Keeps one waiting text and its time; Take empties the slot, so MsUntilLate then returns nothing.
 */
#include "deferred_status.h"

#include <utility>

void DeferredStatus::Set(std::string_view text, Clock::time_point now) {
    pending_.emplace(text);
    setAt_ = now;
}

std::optional<std::string> DeferredStatus::Take() { return std::exchange(pending_, std::nullopt); }

std::optional<int> DeferredStatus::MsUntilLate(Clock::time_point now) const {
    if (!pending_) return std::nullopt;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - setAt_).count();
    // After 12 ms this gives 30 - 12 = 18; from 30 ms on, 0.
    return waited >= LateShowMs ? 0 : static_cast<int>(LateShowMs - waited);
}
