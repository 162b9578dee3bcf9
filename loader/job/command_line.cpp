/*
 * Turns argv into final options in a fixed order: parse, merge the job if one is named, complete,
 * then refuse options meant only for a child process unless a parent started it.
 */
#include "job/command_line.h"

#include "job/firmware_image.h"
#include "job/job.h"
#include "os/child_process.h"

namespace {

// The first of the child's options given without its parent, or nullptr.
const char* ChildOptionWithoutParent(const LoaderOptions& options, bool parentPipe) {
    const bool given = options.fromParent || !options.runId.empty() || !options.autoDevice.empty();
    if (!given) return nullptr;
    // A run id or device alone is not enough: the parent's pipe and a from-parent value from -1 to
    // LargestFirmwareBytes must be there too.
    const bool sound = options.fromParent && *options.fromParent >= -1 &&
                       *options.fromParent <= static_cast<long long>(LargestFirmwareBytes) &&
                       parentPipe;
    if (sound) return nullptr;
    if (options.fromParent) return "--from-parent";
    // Without from-parent, one of the other two was given, so an empty run id leaves only the
    // device.
    return options.runId.empty() ? "--auto-device" : "--run-id";
}

}  // namespace

ParsedOptions TakeCommandLine(int argc, char** argv) {
    ParsedOptions parsed = ParseOptions(argc, argv);
    if (!parsed.exitNow && !parsed.options.job.empty()) {
        if (auto contradiction = TakeJob(parsed.options, parsed.given))
            parsed.Refuse(std::move(*contradiction));
    }
    CompleteOptions(parsed);
    if (parsed.exitNow) return parsed;
    if (const char* hidden = ChildOptionWithoutParent(parsed.options, InputIsParentPipe()))
        parsed.Refuse({UsageFault::ChildOptionByHand, hidden, {}});
    return parsed;
}
