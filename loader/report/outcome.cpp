#include "report/outcome.h"

#include <array>
#include <utility>

namespace {

struct Entry {
    Outcome outcome;
    int exitStatus;
    const char* name;
    const char* text;  // German, code page 1252
};

// The one table of exit statuses; --help and the README list the same.
// A station's refusals of a serial have no status of their own: they count as
// failed boards, and the station ends with 8.
constexpr std::array<Entry, 14> Table{{
    {Outcome::Success, ExitSuccess, "success", "Geladen"},
    {Outcome::PortCannotBeOpened, ExitPortCannotBeOpened, "port-cannot-be-opened",
     "Schnittstelle kann nicht ge\xF6"
     "ffnet werden!"},
    {Outcome::ProbeUnanswered, 3, "no-answer", "Baugruppe antwortet nicht!"},
    {Outcome::LineUnanswered, 4, "no-reply", "Zeile ohne Antwort!"},
    {Outcome::FileCannotBeOpened, 5, "file-cannot-be-opened",
     "Datei kann nicht ge\xF6"
     "ffnet werden!"},
    {Outcome::InvalidFirmware, 6, "invalid-firmware", "Firmware-Datei fehlerhaft!"},
    {Outcome::PortWentAway, 7, "port-went-away", "Verbindung unterbrochen!"},
    {Outcome::Lost, ExitSeveralFailed, "lost", "Station beendet, Ausgang unbekannt!"},
    {Outcome::LogCannotBeWritten, ExitLogCannotBeWritten, "log-cannot-be-written",
     "Protokoll kann nicht geschrieben werden!"},
    {Outcome::Cancelled, ExitCancelled, "cancelled", "Abgebrochen!"},
    {Outcome::LineRefused, ExitLineRefused, "line-refused", "Zeile abgelehnt!"},
    // A board the factory's own check refused counts as one not loaded.
    {Outcome::RefusedByHook, ExitSeveralFailed, "refused-by-hook",
     "Von der Pr\xFC"
     "fung abgelehnt!"},
    {Outcome::SerialAlreadyLoaded, ExitSeveralFailed, "serial-already-loaded",
     "Seriennummer bereits geladen!"},
    {Outcome::SerialRefused, ExitSeveralFailed, "serial-refused",
     "Seriennummer ung\xFC"
     "ltig!"},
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

const char* OutcomeText(const std::string& name) {
    for (const Entry& entry : Table) {
        if (name == entry.name) return entry.text;
    }
    return nullptr;
}
