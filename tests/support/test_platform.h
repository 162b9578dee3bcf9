// The platform a test hands to the download: it records every status text and
// dialog in order, answers each dialog at once, and stands in for the
// one-second timer. A tick is due whenever the download blocks and no byte
// arrives within TickMs of real time, so a three-minute probe time-out passes
// in well under a second while a board that answers is never short of time.
// It records what the download tells a front end (phases, lines handed to the
// link, replies, a port gone) and answers what it asks with the Platform's
// defaults unless a test gives its own answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download.h"
#include "platform.h"

// Puts the engine's module state back to how a fresh process has it, but
// with PortNumber 1: the tests' boards are on COM1.
void ResetEngineForTest();

// The texts of the events TestPlatform records.
std::string StatusEvent(std::string_view text);
std::string ErrorEvent(std::string_view text);
std::string InformationEvent(std::string_view text);

// What a download that found the board showed while sending these lines, and
// the same followed by its success report.
std::vector<std::string> ShownEvents(const std::vector<std::string>& lines);
std::vector<std::string> SucceededEvents(const std::vector<std::string>& lines);

class TestPlatform : public Platform {
public:
    // How long one simulated second lasts when nothing arrives.
    int TickMs = 2;

    // Everything the download showed, as "status: <text>", "error: <text>",
    // "information: <text>" and "box <caption>: <text>".
    std::vector<std::string> Events;
    // The status field's text.
    std::string Status;
    // The download's LastOutcome() as each dialog opened, in order.
    std::vector<DownloadOutcome> DialogOutcomes;
    int Ticks = 0;
    int Passes = 0;

    // Each phase the download told, in order.
    std::vector<DownloadPhase> Phases;
    // Each line handed to the link, and the first byte of each reply, in order.
    std::vector<std::string> LinesHanded;
    std::string Replies;
    // How often the download asked ProbeWaitTicks and ProbeAgain, and how
    // often it told PortWentAway.
    int ProbeWaitAsks = 0;
    int ProbeAgainAsks = 0;
    int PortLosses = 0;

    // When set, the answers to what the download asks in place of the defaults.
    std::optional<std::int32_t> ProbeTicks;
    std::function<bool(TestPlatform&)> OnProbeAgain;
    std::function<bool(TestPlatform&, unsigned char reply)> OnReply;
    // Called when the download tells of a phase, or of its port gone.
    std::function<void(TestPlatform&, DownloadPhase)> OnPhase;
    std::function<void(TestPlatform&)> OnPortWentAway;

    // Called on every ProcessMessages, the place where a window's click
    // handlers would run; a test cancels from here.
    std::function<void(TestPlatform&)> OnProcessMessages;
    // Called when a dialog opens, before the download goes on.
    std::function<void(TestPlatform&, std::string_view text, TMsgDlgType kind)> OnDialog;

    // Forgets what the last download showed and told, for the next one.
    void StartRun();

    void SetStatusText(std::string_view text) override;
    void MessageDlg(std::string_view text, TMsgDlgType kind) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view caption) override;

    void PhaseChanged(DownloadPhase phase) override;
    std::int32_t ProbeWaitTicks() override;
    bool ProbeAgain() override;
    void LineHandedToLink(std::string_view line) override;
    bool AcceptReply(unsigned char reply) override;
    void PortWentAway() override;
};
