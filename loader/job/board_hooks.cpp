/*
 * Runs the two configured programs around a board, giving both the same kind of variables and the
 * same time limit. RefusedBeforeBoard turns a run that did not succeed into an outcome in the
 * report, which keeps the download from starting. RunAfterBoard gets the report as const, so a
 * failure there can only add a message and an event. An empty option means no program is run.
 */
#include "job/board_hooks.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>

#include "os/hooks.h"
#include "report/display_text.h"
#include "report/loader_messages.h"
#include "report/loader_texts.h"
#include "texts.h"

namespace {

// What a hook is told of the board, in variables only: "VELMORA8_TAG_" and
// the tag's key in capitals, any character but a letter or a digit as '_'.
std::map<std::string, std::string> HookEnvironment(const BoardContext& context,
                                                   const FirmwareAhead& firmware) {
    std::map<std::string, std::string> variables{
        {"VELMORA8_SERIAL", context.serial.value_or("")},
        {"VELMORA8_PORT", context.port},
        {"VELMORA8_DEVICE", context.device},
        {"VELMORA8_SHA256", firmware.sha256},
        {"VELMORA8_RUN_ID", context.runId},
        {"VELMORA8_SEQUENCE", std::to_string(context.sequence)},
    };
    for (const auto& [key, value] : context.tags) {
        std::string name = "VELMORA8_TAG_";
        for (const char c : key) {
            const auto byte = static_cast<unsigned char>(c);
            // The unsigned cast keeps isalnum and toupper defined for bytes above 0x7F, and the
            // 0x80 test turns those into '_' whatever the locale says. The key "lot-no" becomes
            // VELMORA8_TAG_LOT_NO.
            name += std::isalnum(byte) && byte < 0x80 ? static_cast<char>(std::toupper(byte)) : '_';
        }
        variables[name] = value;
    }
    return variables;
}

std::chrono::milliseconds HookLimit(const LoaderOptions& options) {
    // The smaller limit wins: hookSeconds can shorten the wait but not stretch it past
    // HookTimeLimit.
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(options.hookSeconds),
                                               HookTimeLimit);
}

}  // namespace

bool RefusedBeforeBoard(const LoaderOptions& options, const FirmwareAhead& firmware,
                        BoardReport& report, std::vector<std::string>& messages) {
    if (options.beforeBoard.empty()) return false;
    const HookResult hook = RunHook(options.beforeBoard, HookEnvironment(report.context, firmware),
                                    "", HookLimit(options));
    if (hook.Succeeded()) return false;
    // A cancel is not the program's verdict, so it is told apart first and leaves hookOutput and
    // hookExit untouched.
    if (hook.end == HookResult::End::Cancelled) {
        report.outcome = Outcome::Cancelled;
        messages.push_back(DisplayText(texts::DownloadCancelled));
        return true;
    }
    report.outcome = Outcome::RefusedByHook;
    report.hookOutput = hook.firstLine;
    // Only a program that exited has a status to record; after another kind of end hookExit is
    // left as it was.
    if (hook.end == HookResult::End::Exited) report.hookExit = hook.status;
    messages.push_back(HookEndText(loader_texts::HookRefused, hook, options.hookSeconds));
    if (!hook.firstLine.empty()) messages.push_back(hook.firstLine);
    return true;
}

void RunAfterBoard(const LoaderOptions& options, const FirmwareAhead& firmware,
                   const BoardReport& report, const std::string& record, const EventSink& sink,
                   std::vector<std::string>& messages) {
    if (options.afterBoard.empty()) return;
    const HookResult hook = RunHook(options.afterBoard, HookEnvironment(report.context, firmware),
                                    record, HookLimit(options));
    if (hook.Succeeded()) return;
    const std::string text = HookEndText(loader_texts::AfterHookFailed, hook, options.hookSeconds);
    messages.push_back(text);
    sink(Stamped(
        {{"event", "hook"},
         {"hook", "after-board"},
         {"exit", hook.end == HookResult::End::Exited ? Event(hook.status) : Event(nullptr)},
         {"output", hook.firstLine},
         {"text", text}},
        report.context));
}
