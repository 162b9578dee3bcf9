#include "outcome.h"

#include <array>
#include <utility>

namespace {

struct Entry {
    Outcome outcome;
    int exitStatus;
    const char* name;
};

// The one table of exit statuses; --help and the README list the same.
constexpr std::array<Entry, 12> Table{{
    {Outcome::Success, ExitSuccess, "success"},
    {Outcome::PortCannotBeOpened, ExitPortCannotBeOpened, "port-cannot-be-opened"},
    {Outcome::ProbeUnanswered, 3, "no-answer"},
    {Outcome::LineUnanswered, 4, "no-reply"},
    {Outcome::FileCannotBeOpened, 5, "file-cannot-be-opened"},
    {Outcome::InvalidFirmware, 6, "invalid-firmware"},
    {Outcome::PortWentAway, 7, "port-went-away"},
    {Outcome::Lost, ExitSeveralFailed, "lost"},
    {Outcome::LogCannotBeWritten, ExitLogCannotBeWritten, "log-cannot-be-written"},
    {Outcome::Cancelled, ExitCancelled, "cancelled"},
    {Outcome::LineRefused, ExitLineRefused, "line-refused"},
    // A board the factory's own check refused counts as one not loaded.
    {Outcome::RefusedByHook, ExitSeveralFailed, "refused-by-hook"},
}};

const Entry& Find(Outcome outcome) {
    for (const Entry& entry : Table) {
        if (entry.outcome == outcome) return entry;
    }
    return Table[0];
}

}  // namespace

int ExitStatus(Outcome outcome) { return Find(outcome).exitStatus; }

const char* OutcomeName(Outcome outcome) { return Find(outcome).name; }
