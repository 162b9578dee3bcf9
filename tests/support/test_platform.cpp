/*
 * Turns the calls a download makes into lists and counters that a test can compare, and runs the
 * test's hook where one is set. Status texts, dialogs and error boxes share the one Events list,
 * which keeps their order among each other. The free functions build the status, error and
 * information strings for both the recorded and the expected side, so the two cannot differ in
 * format.
 */
#include "test_platform.h"

#include "download.h"
#include "engine_state.h"
#include "pause.h"
#include "port_setting.h"
#include "serial_link.h"
#include "texts.h"

void ResetEngineForTest() {
    ResetEngine();
    PortNumber = 1;
}

std::string StatusEvent(std::string_view text) { return "status: " + std::string(text); }
std::string ErrorEvent(std::string_view text) { return "error: " + std::string(text); }
std::string InformationEvent(std::string_view text) { return "information: " + std::string(text); }

std::vector<std::string> ShownEvents(const std::vector<std::string>& lines) {
    std::vector<std::string> events{StatusEvent(texts::SearchingController)};
    for (const auto& line : lines) events.push_back(StatusEvent(line));
    return events;
}

std::vector<std::string> SucceededEvents(const std::vector<std::string>& lines) {
    std::vector<std::string> events = ShownEvents(lines);
    events.push_back(StatusEvent(texts::DownloadFinished));
    events.push_back(InformationEvent(texts::TransferSucceeded));
    return events;
}

// Clears the records only: Status, TickMs, ProbeTicks and the hooks keep their values for the next
// download.
void TestPlatform::StartRun() {
    Events.clear();
    DialogOutcomes.clear();
    Passes = 0;
    Ticks = 0;
    Phases.clear();
    LinesHanded.clear();
    Replies.clear();
    ProbeWaitAsks = 0;
    ProbeAgainAsks = 0;
    PortLosses = 0;
}

void TestPlatform::SetStatusText(std::string_view text) {
    Status = text;
    Events.push_back(StatusEvent(text));
}

void TestPlatform::MessageDlg(std::string_view text, TMsgDlgType kind) {
    Events.push_back(kind == mtError ? ErrorEvent(text) : InformationEvent(text));
    // Noted before OnDialog runs, so nothing the hook does can alter the outcome recorded for this
    // dialog.
    DialogOutcomes.push_back(LastOutcome());
    if (OnDialog) OnDialog(*this, text, kind);
}

void TestPlatform::ProcessMessages() {
    ++Passes;
    if (OnProcessMessages) OnProcessMessages(*this);
}

void TestPlatform::Sleep(int milliseconds) { PauseMilliseconds(milliseconds); }

// The link's own wait watches the port the download hands over.
void TestPlatform::WaitForActivity(PortHandleType port) {
    // Input ends the wait without a tick. At 2 ms a tick, 180 silent waits make three simulated
    // minutes in about 0.36 s.
    if (!WaitForPortInput(port, TickMs)) {
        ++Ticks;
        CountdownTick();
    }
}

void TestPlatform::ErrorBox(std::string_view text, std::string_view caption) {
    Events.push_back("box " + std::string(caption) + ": " + std::string(text));
}

void TestPlatform::PhaseChanged(DownloadPhase phase) {
    Phases.push_back(phase);
    if (OnPhase) OnPhase(*this, phase);
}

std::int32_t TestPlatform::ProbeWaitTicks() {
    ++ProbeWaitAsks;
    // Tests whether a value is set, not the value itself, so a ProbeTicks of 0 is still used as
    // the answer.
    return ProbeTicks ? *ProbeTicks : Platform::ProbeWaitTicks();
}

bool TestPlatform::ProbeAgain() {
    ++ProbeAgainAsks;
    return OnProbeAgain ? OnProbeAgain(*this) : Platform::ProbeAgain();
}

void TestPlatform::LineHandedToLink(std::string_view line) { LinesHanded.emplace_back(line); }

bool TestPlatform::AcceptReply(unsigned char reply) {
    // Recorded before the answer is known, so Replies holds the refused replies too.
    Replies.push_back(static_cast<char>(reply));
    return OnReply ? OnReply(*this, reply) : Platform::AcceptReply(reply);
}

void TestPlatform::PortWentAway() {
    ++PortLosses;
    if (OnPortWentAway) OnPortWentAway(*this);
}
