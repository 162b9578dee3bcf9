/*
 * Puts the operator's messages together from fixed code page 1252 pieces and the values they are
 * about. The pieces go through DisplayText and the names from outside through Escaped. The two
 * must not be swapped: DisplayText would read a UTF-8 name as code page 1252 and garble it, and
 * would not escape its control characters. The functions only return text; printing is left to the
 * caller.
 */
#include "report/loader_messages.h"

#include <algorithm>
#include <cstdio>

#include "report/display_text.h"
#include "report/loader_texts.h"
#include "report/log_texts.h"
#include "texts.h"

namespace {

// DisplayText trims line ends at the edges but no spaces, so the spaces next to the name have to
// be part of before and after.
std::string Around(const char* before, const std::string& name, const char* after) {
    return DisplayText(before) + Escaped(name) + DisplayText(after);
}

}  // namespace

std::string FileCannotBeOpenedText(const std::string& file) {
    return Around(loader_texts::FileBefore, file, loader_texts::FileCannotBeOpenedAfter);
}

std::string InvalidLineText(const std::string& file) {
    return Around(loader_texts::InvalidLineBefore, file, loader_texts::InvalidLineAfter);
}

std::string FileTooLargeText(const std::string& file, std::uint64_t size, std::uint64_t limit) {
    return DisplayText(loader_texts::FileBefore) + Escaped(file) +
           DisplayText(loader_texts::FileTooLarge) + std::to_string(size) + " / " +
           std::to_string(limit) + " Bytes";
}

std::string NotReleasedText(const std::string& file, const std::string& sha256,
                            const std::string& expectedSha256) {
    return DisplayText(loader_texts::FileBefore) + Escaped(file) +
           DisplayText(loader_texts::NotReleasedAfter) + Fingerprint(sha256) +
           DisplayText(loader_texts::NotReleasedExpected) + Fingerprint(expectedSha256) +
           DisplayText(loader_texts::NotReleasedEnd);
}

// A string shorter than 12 characters comes back whole, an empty one as empty.
std::string Fingerprint(const std::string& sha256) { return sha256.substr(0, 12); }

std::string LogCannotBeWrittenText(const std::string& log) {
    return Around(loader_texts::LogBefore, log, loader_texts::LogCannotBeWrittenAfter);
}

std::vector<std::string> LogRefusedTexts(const std::string& log, LogFault fault) {
    std::vector<std::string> texts{LogCannotBeWrittenText(log)};
    // Other faults add no reason, so the caller gets one text or two, with the one naming the log
    // first.
    if (fault == LogFault::Link) texts.push_back(DisplayText(log_texts::IsALink));
    if (fault == LogFault::TooLittleSpace) texts.push_back(DisplayText(log_texts::TooLittleSpace));
    return texts;
}

std::string PortCannotBeOpenedText(const std::string& port) {
    return Around(texts::PortErrorBefore, port, texts::PortErrorAfter);
}

std::string SamePortTwiceText(const std::string& port) {
    return "--port " + Escaped(port) + ": " + DisplayText(loader_texts::SamePortTwice);
}

std::string PortWentAwayText(const std::string& port) {
    return Around(loader_texts::PortWentAwayBefore, port, loader_texts::PortWentAwayAfter);
}

std::string LineRefusedText(int line, unsigned char reply) {
    // Room for two digits and the terminating zero, which is enough because reply is a single
    // byte.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", reply);
    return DisplayText(loader_texts::LineLabel) + std::to_string(line) +
           DisplayText(loader_texts::LineRefusedAfter) + hex +
           DisplayText(loader_texts::LineRefusedEnd);
}

std::string SlowRepliesText(double medianMs, std::optional<int> latencyTimerMs) {
    // German figures: a decimal comma.
    char median[32];
    // One decimal: 16.04 is printed as 16.0 and shown as 16,0.
    std::snprintf(median, sizeof median, "%.1f", medianMs);
    std::string figure = median;
    std::replace(figure.begin(), figure.end(), '.', ',');
    std::string text = DisplayText(loader_texts::SlowRepliesBefore) + figure +
                       DisplayText(loader_texts::SlowRepliesAfter);
    // The piece begins with its own space, so it follows the sentence before it directly.
    if (latencyTimerMs) {
        text += DisplayText(loader_texts::LatencyTimerBefore) + std::to_string(*latencyTimerMs) +
                " ms.";
    }
    return text;
}

std::string HookEndText(const char* what, const HookResult& hook, int seconds) {
    // seconds is used only for a hook that timed out; hook.status is the signal's number for a
    // killed one and the exit status otherwise.
    switch (hook.end) {
        case HookResult::End::TimedOut:
            return DisplayText(what) + " (" + DisplayText(loader_texts::HookTimedOut) +
                   std::to_string(seconds) + " s).";
        case HookResult::End::NotStarted:
            // The cause comes first here and what follows it, without a status, since no program
            // ran that could have given one.
            return DisplayText(loader_texts::HookNotStarted) + ": " + DisplayText(what);
        case HookResult::End::Killed:
            return DisplayText(what) + " (Signal " + std::to_string(hook.status) + ").";
        case HookResult::End::Exited:
        case HookResult::End::Cancelled:
            // A cancelled hook is worded like one that exited, with its status. With no default
            // case, a compiler that checks switches over enums can point out an End value that is
            // not handled.
            break;
    }
    return DisplayText(what) + " (" + DisplayText(loader_texts::HookStatus) +
           std::to_string(hook.status) + ").";
}
